// Fuzz target: dependency programs (run-time edits let clients hand in
// their own) through the evaluator and the watch-list compiler, and
// DEVMODEs from outside through the padded copy every merge reads.
#include <algorithm>
#include <cstring>
#include <vector>

#include "uicore.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    uicore::HeapStart();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    constexpr DWORD L = 5084, PS = 2120, SS = 2868;
    std::vector<BYTE> current(L, 0x11), saved(L, 0x22);

    // The program: the input's words, the rest of the bounded read zero.
    std::vector<LONG> program(uicore::kMaxProgramWords, 0);
    std::memcpy(program.data(), data, std::min(size, program.size() * sizeof(LONG)));
    uicore::EvalBlocks blocks{current.data(), size & 1 ? saved.data() : nullptr, L, PS, SS};
    uicore::RunProgram(program.data(), blocks, 3, 1);

    LONG *list = nullptr;
    uicore::CompileDependencyList(program.data(), &list, 64, TRUE);
    uicore::CompileDependencyList(program.data(), &list, 64, FALSE);
    uicore::MemFree(list);

    // A DEVMODE of `size` bytes, whatever it claims.
    if (size >= 72) {
        std::vector<BYTE> dm(data, data + size);
        BYTE *copy = uicore::CopyDevmodeIn(reinterpret_cast<const DEVMODEW *>(dm.data()), DWORD(size), L);
        if (copy) {
            auto c = reinterpret_cast<const DEVMODEW *>(copy);
            DWORD claimed = uicore::DeclaredSize(c);
            // Whatever it now claims lies inside the copy.
            if (claimed > (size > L ? size : L))
                __builtin_trap();
            uicore::MemFree(copy);
        }
    }
    return 0;
}
