// The watermark add-on's exports and descriptor.  Its areas match those
// of the kernel-mode part in the module row before it, so both halves lay
// the settings block out alike from the first call on.
#include "plat/module.h"
#include "plat/types.h"
#include "watermark_area.h"
#include "editor.h"
#include "wmprint.h"

namespace {

// Slot 12: reserved, called by no module.
LONG Reserved(LONG_PTR, LONG_PTR, LONG_PTR, LONG_PTR, LONG_PTR, LONG_PTR, LONG_PTR) { return 0; }

constexpr _ADDONDESC kDescriptor = [] {
    _ADDONDESC d = WatermarkDescriptor();
    d.pfnReserved12 = Reserved;
    d.AddOnAddPropertyPages = WatermarkAddPages;
    d.AddOnDocumentEvent = WatermarkDocumentEvent;
    d.AddOnCommand = WatermarkCommand;
    return d;
}();

const char kModuleLine[] = "Module: ";
const char kVersionLine[] = "Version: OV 910 common libraries 1.00.12, Watermark  Mode Core: ER 1.3.6.0, "
                            "Time Stamp: " __DATE__ " " __TIME__;
const char *const kModuleInfo[8] = {kModuleLine, kVersionLine, "", "", "", "", "", ""};

}  // namespace

const _ADDONDESC *WatermarkAddOnDescriptor() { return &kDescriptor; }

PLAT_EXPORT BOOL DllInitialize(HMODULE module, DWORD reason, void *) {
    if (reason == DLL_PROCESS_ATTACH) g_watermarkInstance = module;
    if (reason == DLL_PROCESS_DETACH) UnregisterWatermarkPositionControl();
    return TRUE;
}

PLAT_EXPORT const _ADDONDESC *GetFuncTable() { return &kDescriptor; }

PLAT_EXPORT const char *const *ModuleInfo() { return kModuleInfo; }

PLAT_ORDINALS(PLAT_ORDINAL(3, ModuleInfo));
