/*
 * Numbers window messages by the order in which names are first registered: a name's index in
 * g_names plus kFirstMessage is its number, so entries are never removed or reordered.
 */
#include <mutex>
#include <string>
#include <vector>

#include "plat/base.h"
#include "plat/user.h"

namespace {

constexpr UINT kFirstMessage = 0xC000;
constexpr UINT kLastMessage = 0xFFFF;

std::mutex g_lock;
std::vector<std::u16string> g_names;  // index + kFirstMessage is the number

}  // namespace

extern "C" UINT RegisterWindowMessageW(LPCWSTR name) {
    if (name == nullptr || name[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> hold(g_lock);
    for (size_t i = 0; i < g_names.size(); ++i)
        if (plat::wicmp(g_names[i].c_str(), name) == 0) return kFirstMessage + static_cast<UINT>(i);
    // The last free index is 0x3FFF, which gives 0xFFFF; with 0x4000 names stored the range is
    // full.
    if (g_names.size() > kLastMessage - kFirstMessage) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    g_names.emplace_back(name);
    return kFirstMessage + static_cast<UINT>(g_names.size() - 1);
}
