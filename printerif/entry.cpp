// The printer interface library's entry points: its load and unload, the
// calls the spooler and applications make (handed to the UI core with the
// printer model's control block), the printer event, and the helpers the
// document events share.

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "model_env.h"
#include "pcl/drvesc.h"
#include "plat/base.h"
#include "plat/compstui.h"
#include "plat/dialog.h"
#include "plat/module.h"
#include "plat/spooler.h"
#include "plat/user.h"
#include "joboptions.h"
#include "printerif.h"
#include "settings_fields.h"
#include "settings_ids.h"
#include "uicore/functable.h"

namespace printerif {

namespace {

// Forwards the spooler's and applications' calls to the UI core: an entry point looks up the
// printer model's control block, then calls through that block's function table, and answers with
// a fixed value when either is absent. The rest serves the document events. Names, port and
// control block are cached per printer handle, and strings given to GDI are kept per device
// context, each map under its own lock and emptied entry by entry through its Forget function.
// DllInitialize has to run first, because it stores the module handle that the folder lookup uses
// and sets up the model environment.
HMODULE g_instance = nullptr;

// Strings a start-document event handed to GDI, kept until their DC goes.
std::mutex g_keptLock;
// GDI is given a bare pointer into these strings. A map node does not move when other DCs are
// added or removed, so the pointer holds until the same DC is given a new text or is forgotten.
std::map<HDC, std::u16string> g_kept;

// Null for a null block as well as for a block without a table, so one test of the result covers
// both.
const _UI_FUNC_TABLE *Ui(const _MCB *mcb) { return mcb ? mcb->lpUIFuncTable : nullptr; }

constexpr int kTrueTypeRoom = 32;

struct FontList {
    HDC dc;
    std::vector<_TT_FONT_ENTRY> entries;
};

// Every face of a family that is TrueType adds an entry.
int FaceProc(const LOGFONTW *lf, const TEXTMETRICW *tm, DWORD, LPARAM p) {
    // Both callbacks get the list through the LPARAM. They return 1 even for a face they skip,
    // because 0 would end the enumeration and lose the fonts that follow.
    auto *list = reinterpret_cast<FontList *>(p);
    if (!(tm->tmPitchAndFamily & TMPF_TRUETYPE)) return 1;
    // Room grows in steps of 32: with 32 entries filled, the next face reserves 64, then 96.
    if (list->entries.capacity() == list->entries.size()) list->entries.reserve(list->entries.size() + kTrueTypeRoom);
    _TT_FONT_ENTRY e{};
    plat::wcopy(reinterpret_cast<WCHAR *>(e.szFaceName), 32, lf->lfFaceName);
    e.wWeight = static_cast<uint16_t>(lf->lfWeight);
    e.bCharSet = lf->lfCharSet;
    e.bPitchAndFamily = lf->lfPitchAndFamily;
    e.bFlags = static_cast<uint8_t>((lf->lfItalic ? TT_FONT_ITALIC : 0) | (lf->lfUnderline ? TT_FONT_UNDERLINE : 0) |
                                    (lf->lfStrikeOut ? TT_FONT_STRIKEOUT : 0));
    list->entries.push_back(e);
    return 1;
}

// The outer enumeration names each family once. This asks again by family name, so that FaceProc
// sees its separate styles, such as regular and italic, and adds them to the same list.
int FamilyProc(const LOGFONTW *lf, const TEXTMETRICW *, DWORD, LPARAM p) {
    auto *list = reinterpret_cast<FontList *>(p);
    EnumFontFamiliesW(list->dc, lf->lfFaceName, FaceProc, p);
    return 1;
}

}  // namespace

HMODULE Instance() { return g_instance; }

std::u16string OwnFolder() {
    // Needs the handle stored at process attach: with a null handle, Windows would report the path
    // of the host program instead of this library's.
    WCHAR path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(g_instance, path, MAX_PATH);
    // A return equal to the buffer size means the path was cut off, so it counts as a failure, not
    // as a folder.
    if (n == 0 || n >= MAX_PATH) return {};
    std::u16string dir(path, n);
    size_t cut = dir.find_last_of(u"\\/");
    return cut == std::u16string::npos ? std::u16string() : dir.substr(0, cut + 1);
}

void OpenHelp(HWND window, UINT command, DWORD context) {
    const std::u16string file = OwnFolder() + u"R38en.HLP";
    WinHelpW(window, file.c_str(), command, context);
}

std::vector<BYTE> DevmodeOfDc(HDC dc) {
    // Two calls to the driver: the first asks for the size, the second fills a buffer of that
    // size. If either fails the result is empty, which callers must read as "no settings".
    int size = ExtEscape(dc, DRVESC_GET_DEVMODE_SIZE, 0, nullptr, 0, nullptr);
    // A settings block is a few kilobytes; anything far beyond is no block.
    if (size <= 0 || size > (1 << 20)) return {};
    std::vector<BYTE> block(static_cast<size_t>(size), 0);
    if (ExtEscape(dc, DRVESC_GET_DEVMODE, 0, nullptr, size, reinterpret_cast<LPSTR>(block.data())) <= 0) return {};
    return block;
}

// The pointer returned leads into the caller's block, so it is good only while that vector lives
// and is not resized. Null means the setting could not be had from this block.
const BYTE *Setting(const _MCB *mcb, const std::vector<BYTE> &block, DWORD id, size_t bytes) {
    if (!mcb || block.empty()) return nullptr;
    auto *data = const_cast<BYTE *>(block.data());
    return ModelSettingBytes(data, mcb->iDevmodeSize, mcb->iSaveDevmodeSize, static_cast<DWORD>(block.size()),
                             ModelGetOffsetUICB(id), bytes);
}

LONG LongSetting(const _MCB *mcb, const std::vector<BYTE> &block, DWORD id, LONG def) {
    const BYTE *p = Setting(mcb, block, id, sizeof(LONG));
    if (!p) return def;
    LONG v;
    // Copied bytewise because a setting's offset in the block need not be aligned for a LONG.
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Reads at a fixed offset, without the model's control block. A field that does not lie wholly
// inside the block gives the default: in a block of 100 bytes, offset 96 is read and offset 97 is
// not.
LONG DevmodeField(const std::vector<BYTE> &block, size_t offset, LONG def) {
    if (offset + sizeof(LONG) > block.size()) return def;
    LONG v;
    std::memcpy(&v, block.data() + offset, sizeof v);
    return v;
}

bool Supports(HDC dc, DWORD escape) {
    // The escape number itself is the input of the query; a driver that does not know it answers
    // 0.
    return ExtEscape(dc, QUERYESCSUPPORT, sizeof escape, reinterpret_cast<LPCSTR>(&escape), 0, nullptr) > 0;
}

namespace {

// What the events of a DC need of its printer, kept from its create
// event to its delete event: every event of a page would otherwise read
// the printer's definition again.
struct PrinterKnown {
    std::u16string name, port;
    _MCB *mcb = nullptr;
};
std::mutex g_printersLock;
// Keyed by handle value, which Windows may hand out again after a close. An entry not removed by
// ForgetPrinter would then answer for a different printer.
std::map<HANDLE, PrinterKnown> g_printers;

bool ReadNames(HANDLE printer, std::u16string &name, std::u16string &port) {
    DWORD needed = 0;
    // The first call is expected to fail and only reports the size needed. That includes the
    // strings, which lie in the same buffer behind the structure.
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_2W)) return false;
    std::vector<BYTE> buf(needed);
    if (!GetPrinterW(printer, 2, buf.data(), needed, &needed)) return false;
    PRINTER_INFO_2W info;
    std::memcpy(&info, buf.data(), sizeof info);
    // The pointers in the copied structure still lead into buf, so the strings must be taken
    // before buf goes.
    name = info.pPrinterName ? info.pPrinterName : u"";
    port = info.pPortName ? info.pPortName : u"";
    return true;
}

const PrinterKnown *Known(HANDLE printer) {
    // Held across the spooler query and the model lookup, so two threads asking for a new handle
    // at once load it only once.
    std::lock_guard lock(g_printersLock);
    auto it = g_printers.find(printer);
    if (it != g_printers.end()) return &it->second;
    PrinterKnown k;
    // A failed read is not cached, so the next event tries again. A null control block is cached,
    // and stays null until ForgetPrinter.
    if (!ReadNames(printer, k.name, k.port)) return nullptr;
    k.mcb = GetModelDataControlBlock(k.name.c_str(), nullptr, printer);
    // Entries stay where they are while others come and go (std::map).
    return &g_printers.emplace(printer, std::move(k)).first->second;
}

}  // namespace

// Copies the strings out, so the caller's names outlive the cache entry.
bool PrinterNames(HANDLE printer, std::u16string &name, std::u16string &port) {
    const PrinterKnown *k = Known(printer);
    if (!k) return false;
    name = k->name;
    port = k->port;
    return true;
}

_MCB *PrinterModel(HANDLE printer) {
    const PrinterKnown *k = Known(printer);
    return k ? k->mcb : nullptr;
}

void ForgetPrinter(HANDLE printer) {
    std::lock_guard lock(g_printersLock);
    g_printers.erase(printer);
}

void SendResidentTrueTypeFonts(HDC dc) {
    // Asked first, so that a driver without this escape costs no font enumeration.
    if (!Supports(dc, DRVESC_SET_RESIDENT_TT_FONTS)) return;
    FontList list{dc, {}};
    list.entries.reserve(kTrueTypeRoom);
    EnumFontFamiliesW(dc, nullptr, FamilyProc, reinterpret_cast<LPARAM>(&list));
    // The entries go as one plain array without a count; the byte length tells how many there are.
    ExtEscape(dc, DRVESC_SET_RESIDENT_TT_FONTS, static_cast<int>(list.entries.size() * sizeof(_TT_FONT_ENTRY)),
              reinterpret_cast<LPCSTR>(list.entries.data()), 0, nullptr);
}

const WCHAR *KeepForDc(HDC dc, const std::u16string &text) {
    std::lock_guard lock(g_keptLock);
    std::u16string &kept = g_kept[dc];
    // Replaces what the DC kept before, which ends the earlier pointer. JFStartDocEvent therefore
    // sends the output name to the driver before it keeps the journal's name for the same DC.
    kept = text;
    return kept.c_str();
}

void ForgetDc(HDC dc) {
    std::lock_guard lock(g_keptLock);
    g_kept.erase(dc);
}

// Writes printer data unless the printer already holds the same bytes:
// 0 unchanged, 1 written, 0 when the write fails.
int MySetDataToRegistry(HANDLE printer, const WCHAR *name, DWORD type, const BYTE *data, DWORD size) {
    DWORD have = 0, t = 0;
    // A call without a buffer gets only the stored size. The data is read and compared only when
    // the sizes agree.
    DWORD rc = GetPrinterDataW(printer, name, &t, nullptr, 0, &have);
    if ((rc == ERROR_MORE_DATA || rc == ERROR_SUCCESS) && have == size) {
        std::vector<BYTE> cur(size);
        if (size == 0 || (GetPrinterDataW(printer, name, &t, cur.data(), size, &have) == ERROR_SUCCESS &&
                          std::memcmp(cur.data(), data, size) == 0))
            return 0;
    }
    return SetPrinterDataW(printer, name, type, data, size) == ERROR_SUCCESS ? 1 : 0;
}

int SetStringToRegistry(HANDLE printer, const WCHAR *name, const WCHAR *text) {
    // The size is in bytes and counts the terminating zero: "abc" is stored as 8 bytes.
    return MySetDataToRegistry(printer, name, REG_SZ, reinterpret_cast<const BYTE *>(text),
                               static_cast<DWORD>((plat::wlen(text) + 1) * sizeof(WCHAR)));
}

}  // namespace printerif

using namespace printerif;

namespace {

const char kModuleLine[] = "Module: Printer interface DLL static library";
const char kVersionLine[] = "Version: OV 910 printer interface 1.00.12, Time Stamp: " __DATE__ " " __TIME__;
const char *const kModuleInfo[] = {kModuleLine, kVersionLine, nullptr};

}  // namespace

PLAT_EXPORT BOOL DllInitialize(HMODULE instance, DWORD reason, void *) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_instance = instance;
        ModelSetEnv(ModelUserEnv());
        ModelUserEnvSetCallbacks(MiniLibDriverCallBack, UserJobFinishCallBack, ReadTrayConfiguration,
                                 StoreTrayConfiguration);
    } else if (reason == DLL_PROCESS_DETACH) {
        FreeModelControlBlocks();
    }
    return TRUE;
}

PLAT_EXPORT LONG DevQueryPrintEx(DEVQUERYPRINT_INFO *info) {
    if (!info || !info->pDevMode) return 0;
    _MCB *mcb = GetModelDataControlBlock(nullptr, info->pDevMode, info->hPrinter);
    // 0 is the refusal here, the same answer as for a missing settings block.
    return mcb && Ui(mcb) ? Ui(mcb)->QueryPrintEx(mcb, info) : 0;
}

PLAT_EXPORT BOOL DrvConvertDevMode(LPWSTR printerName, DEVMODEW *in, DEVMODEW *out, LONG *size, DWORD mode) {
    if (!printerName) return FALSE;
    _MCB *mcb = GetModelDataControlBlock(printerName, nullptr, nullptr);
    return mcb && Ui(mcb) ? Ui(mcb)->DrvConvertDevMode(mcb, printerName, in, out, size, mode) : FALSE;
}

PLAT_EXPORT DWORD DrvDeviceCapabilities(HANDLE printer, LPWSTR device, WORD capability, void *output,
                                        DEVMODEW *devmode) {
    // The failure value is -1, since 0 can be a proper answer to a capability query.
    if (!device) return static_cast<DWORD>(-1);
    _MCB *mcb = GetModelDataControlBlock(device, devmode, printer);
    if (!mcb || !Ui(mcb)) return static_cast<DWORD>(-1);
    return static_cast<DWORD>(Ui(mcb)->StdDeviceCapabilities(mcb, printer, capability, device, output, devmode));
}

PLAT_EXPORT LONG DrvDevicePropertySheets(PROPSHEETUI_INFO *info, LPARAM lParam) {
    // With a property sheet structure the header comes in its lParamInit; without one, lParam
    // itself is the header's address. The original lParam is still passed on unchanged.
    auto *header = reinterpret_cast<DEVICEPROPERTYHEADER *>(info ? info->lParamInit : lParam);
    if (!header) return 0;
    _MCB *mcb = GetModelDataControlBlock(header->pszPrinterName, nullptr, header->hPrinter);
    return mcb && Ui(mcb) ? Ui(mcb)->DrvDevicePropertySheets(mcb, info, lParam) : 0;
}

PLAT_EXPORT LONG DrvDocumentPropertySheets(PROPSHEETUI_INFO *info, LPARAM lParam) {
    auto *header = reinterpret_cast<DOCUMENTPROPERTYHEADER *>(info ? info->lParamInit : lParam);
    if (!header) return 0;
    // The incoming settings go into the model lookup too, unlike for the device sheets, which have
    // none.
    _MCB *mcb = GetModelDataControlBlock(header->pszPrinterName, header->pdmIn, header->hPrinter);
    return mcb && Ui(mcb) ? Ui(mcb)->DrvDocumentPropertySheets(mcb, info, lParam) : 0;
}

PLAT_EXPORT BOOL DrvPrinterEvent(LPWSTR printerName, INT event, DWORD flags, LPARAM lParam) {
    if (!printerName) return FALSE;
    _MCB *mcb = GetModelDataControlBlock(printerName, nullptr, nullptr);
    if (!mcb || !Ui(mcb)) return FALSE;
    BOOL ok = Ui(mcb)->DrvPrinterEvent(mcb, printerName, event, flags, lParam);
    // At initialisation the spooler learns the user-mode driver's file.
    const MODELROOT *root = mcb->lpModelData;
    // Index 14 exists only from 15 modules on, so the count is tested before the array is touched.
    if (event == PRINTER_EVENT_INITIALIZE && root && root->iNumModules > 14 && root->lpModules[14].lpFileName &&
        root->lpModules[14].lpFileName[0]) {
        HANDLE printer = nullptr;
        // Writing printer data needs administrative access to the printer, which a default open
        // does not ask for.
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        if (OpenPrinterW(printerName, &printer, &all)) {
            SetStringToRegistry(printer, u"SPLUserModePrinterDriver", root->lpModules[14].lpFileName);
            ClosePrinter(printer);
        }
    }
    // The UI core's answer alone; a failed open or write above does not change it.
    return ok;
}

PLAT_EXPORT BOOL DrvUpgradePrinter(DWORD level, BYTE *info) {
    // Without upgrade information, or without a model for the printer, there is nothing to do, and
    // that counts as success.
    if (!info) return TRUE;
    auto *upgrade = reinterpret_cast<DRIVER_UPGRADE_INFO_1 *>(info);
    _MCB *mcb = GetModelDataControlBlock(upgrade->pPrinterName, nullptr, nullptr);
    return mcb && Ui(mcb) ? Ui(mcb)->DrvUpgradePrinter(mcb, level, info) : TRUE;
}

PLAT_EXPORT const char *const *ModuleInfo() { return kModuleInfo; }

// DrvDocumentEvent (ordinal 8) lives in docevent.cpp.
PLAT_EXPORT int DrvDocumentEvent(HANDLE printer, HDC dc, int event, ULONG cbIn, PVOID in, ULONG cbOut, PVOID out);

// Callers may bind by number, so an existing number must stay with its function.
PLAT_ORDINALS(PLAT_ORDINAL(1, DllInitialize), PLAT_ORDINAL(2, DevQueryPrintEx), PLAT_ORDINAL(3, DrvConvertDevMode),
              PLAT_ORDINAL(4, DrvDeviceCapabilities), PLAT_ORDINAL(5, DrvDevicePropertySheets),
              PLAT_ORDINAL(6, DrvDocumentPropertySheets), PLAT_ORDINAL(7, DrvPrinterEvent),
              PLAT_ORDINAL(8, DrvDocumentEvent), PLAT_ORDINAL(9, DrvUpgradePrinter),
              PLAT_ORDINAL(2000, ModuleInfo));
