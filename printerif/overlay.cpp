// Page overlays: PCL macros the printer lays under every page of a job.

#include "joboptions.h"
#include "plat/printui.h"

namespace printerif {

int MacroDocumentEventCallBack(HDC, int, _MCB *mcb, HANDLE, const std::u16string &) {
    if (!mcb || !mcb->lpModelData || !mcb->lpModelData->lpNewMacroInfo) return 0;
    return 0;
}

}  // namespace printerif
