// The language library carries the package's texts, dialogs and pictures
// as resources; its code only identifies the library to its callers.
#include "plat/base.h"
#include "plat/module.h"

namespace {

HMODULE g_module = nullptr;

// The identification block that the About box lists with Ctrl and Shift
// held: the module line, the version line, then free notice lines.
const char kModuleLine[] = "Module: Printer interface DLL static library";
const char kVersionLine[] = "Version: OV 910 common libraries 1.00.12, Mini Driver Libraries: ER 3.0.0.1, "
                            "Time Stamp: " __DATE__ " " __TIME__;
const char kNoticeLine[] = "Language resources: Danish texts";
const char kRightsLine[] = "Copyright Tavik Orvane";
const char *const kModuleInfo[8] = {kModuleLine, kVersionLine, kNoticeLine, kRightsLine, "", "", "", ""};

}  // namespace

PLAT_EXPORT BOOL DllInitialize(HMODULE module, DWORD reason, void *) {
    if (reason == DLL_PROCESS_ATTACH) g_module = module;
    return TRUE;
}

PLAT_EXPORT const char *const *ModuleInfo() { return kModuleInfo; }

PLAT_ORDINALS(PLAT_ORDINAL(1, DllInitialize), PLAT_ORDINAL(2000, ModuleInfo));
