// The private heap of a user-mode module: reserved address space,
// committed page by page, under a critical section.
#include "plat/memory.h"
#include "privheap.h"

namespace ph {
namespace {

constexpr size_t kRegionGranule = 0x400000;
constexpr size_t kCommitStep = 0x10000;
constexpr size_t kPage = 4096;

void *reserve(void *, size_t size) { return VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS); }

// Page by page; a failure gives back what this call committed.
bool commit(void *, void *address, size_t length) {
    auto *p = static_cast<uint8_t *>(address);
    for (size_t done = 0; done < length; done += kPage) {
        if (!VirtualAlloc(p + done, kPage, MEM_COMMIT, PAGE_READWRITE)) {
            if (done) VirtualFree(p, done, MEM_DECOMMIT);
            return false;
        }
    }
    return true;
}

void release(void *, void *base, size_t size) {
    VirtualFree(base, size, MEM_DECOMMIT);
    VirtualFree(base, 0, MEM_RELEASE);
}

void enter(void *cs) { EnterCriticalSection(static_cast<CRITICAL_SECTION *>(cs)); }
void leave(void *cs) { LeaveCriticalSection(static_cast<CRITICAL_SECTION *>(cs)); }

}  // namespace

Config UserHeapConfig(CRITICAL_SECTION *lock) {
    Config cfg{};
    cfg.source = Source{reserve, commit, release, nullptr};
    cfg.lock = Lock{enter, leave, lock};
    cfg.grow_step = kCommitStep;
    cfg.reserve_step = kRegionGranule;
    cfg.close_fit = 32;
#ifndef NDEBUG
    cfg.check = true;
#endif
    return cfg;
}

}  // namespace ph
