// The DDI table: which thunk answers which DDI function, hooked only where
// the PCL core fills the slot behind it.
#include "kernel.h"

namespace kernel {

ULONG BuildDdiTable(const _PDL_FUNC_TABLE *table, const FnRow *rows, int nRows, DRVFN *out) {
    ULONG n = 0;
    if (table == nullptr)
        return 0;
    for (int i = 0; i < nRows; ++i) {
        const int slot = rows[i].coreSlot;
        if (slot < 0 || slot >= PDL_FUNC_TABLE_SLOTS || table->slot[slot] == nullptr)
            continue;
        out[n++] = DRVFN{rows[i].ddiIndex, rows[i].thunk};
    }
    return n;
}

}  // namespace kernel
