// The model control block: finding the printer index, building the `_MCB`
// with its add-on areas, the cache, and the default settings block.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "model_internal.h"
#include "userpaper.h"
#include "plat/base.h"

using namespace model;

namespace {

// Turns a printer name or DEVMODE into a row of the device table and hands out that row's control
// block, building it on first use. The build reserves the header and add-on records, loads
// modules, lets each accepted add-on claim space in the settings block, then copies the result
// into one final allocation and fills in the defaults. Memory, module loading, locking and
// dependency evaluation go through the environment held here, so ModelSetEnv must run before a
// block can be built. Blocks found by lookup are shared through the cache, while a block built
// from a caller's own root stays outside it.
std::atomic<const ModelEnv *> g_env{nullptr};

// One `_MCB` per printer index, guarded by the half's cache lock.
_MCB *aLPMCB[NUM_DEVICES] = {};

// A DEVMODE of this driver is at least this long (dmSize + dmDriverExtra):
// it reaches the end of iOffsetSS.
constexpr DWORD kPrivateHeaderEnd = 556;

// Add-on areas are kept 4-byte aligned and the devmode area within what
// dmDriverExtra (16 bits) can describe.
constexpr DWORD kMaxAddOnArea = 0x8000;

// The index a DEVMODE names, when it is one of this driver's: long
// enough, a valid row, and that row's device name.
bool IndexFromDevmode(const BYTE *dm, DWORD cbDevmode, DWORD *index) {
    // The length is tested before any read, because the memcpy calls below reach fields well
    // beyond the public DEVMODE.
    if (dm == nullptr || cbDevmode < kPrivateHeaderEnd)
        return false;
    // Fields are copied out with memcpy because the source is a plain byte buffer with no promised
    // alignment.
    DEVMODEW pub;
    std::memcpy(&pub, dm, sizeof(pub));
    // The DEVMODE's own sizes must agree too, whatever length the caller reports. With dmSize 220,
    // a dmDriverExtra of 336 gives 556 and passes, while 335 gives 555 and is refused.
    if (static_cast<DWORD>(pub.dmSize) + pub.dmDriverExtra < kPrivateHeaderEnd)
        return false;
    LONG i;
    std::memcpy(&i, dm + offsetof(DM_AREA, iPrinterIndex), sizeof(i));
    if (i < 0 || i >= iNumDevices)
        return false;
    // A valid index alone does not prove the DEVMODE belongs to this table. The stored name must
    // also match that row, otherwise the caller goes on to look the printer up by name.
    WCHAR name[32];
    std::memcpy(name, dm + offsetof(DM_AREA, szDeviceName), sizeof(name));
    if (!WEqualN(name, DeviceNameTable[i].szName, 32))
        return false;
    *index = static_cast<DWORD>(i);
    return true;
}

// The caller must already know that the DEVMODE reaches past szDeviceName, since no length is
// checked here.
void CopyDevmodeName(const BYTE *dm, WCHAR *name) {
    WCHAR tmp[32];
    std::memcpy(tmp, dm + offsetof(DM_AREA, szDeviceName), sizeof(tmp));
    WCopyN(name, tmp, 32);
}

DWORD DevmodeBytes(const DEVMODEW *dm) {
    // Widened before adding, so two large 16-bit sizes cannot wrap around.
    return static_cast<DWORD>(dm->dmSize) + dm->dmDriverExtra;
}

// These two stubs fill the property-page slots of every new block, so the slots hold a callable
// function even when a half installs no callbacks of its own.
LONG JFTabCallback(LONG_PTR, LONG_PTR, LONG_PTR) { return 1; }
void ApplyPropertyPageNothing(LONG_PTR, LONG_PTR, LONG_PTR, LONG_PTR) {}
bool AreaSizeOk(DWORD size) { return size <= kMaxAddOnArea && size % 4 == 0; }

// A descriptor the layout can take: sane sizes that keep every area
// aligned and the devmode area describable by dmDriverExtra.
bool DescriptorOk(const _ADDONDESC *desc, DWORD devmodeSoFar) {
    // The last test predicts dmDriverExtra, which excludes the public DEVMODEW. With 4000 bytes so
    // far, an area of 32768 gives 36548 and fits; a second one of that size would give 69316, past
    // 65535, so that add-on is refused. An area size of zero is valid.
    return AreaSizeOk(desc->iAreaSizeDM) && AreaSizeOk(desc->iAreaSizePS) &&
           AreaSizeOk(desc->iAreaSizeSS) &&
           devmodeSoFar + desc->iAreaSizeDM - sizeof(DEVMODEW) <= 0xFFFF;
}

}  // namespace

// ---------------------------------------------------------------------------
// Environment.

void ModelSetEnv(const ModelEnv *env) { g_env.store(env); }
const ModelEnv *ModelGetEnv() { return g_env.load(); }

void ModelFreeData(void *p) {
    // The pointer must come from the same environment's Alloc. With no environment set, the memory
    // is left alone.
    const ModelEnv *env = ModelGetEnv();
    if (p != nullptr && env != nullptr)
        env->Free(p);
}

bool model::Holds(_MCB *mcb, DEPPROG program, const void *block, LONG parameter) {
    // The block serves as both the current and the saved settings, so a program that compares the
    // two sees no difference. A null program means no condition and holds.
    return program == nullptr || EvaluateDependencies(mcb, program, block, block, parameter) != 0;
}

LONG EvaluateDependencies(_MCB *mcb, DEPPROG program, const void *current, const void *saved,
                          LONG parameter) {
    // A null program is answered before the environment is looked at, so it yields 1 even when
    // nothing has been set up. A real program without an evaluator or control block yields 0,
    // meaning it does not hold.
    if (program == nullptr)
        return 1;
    const ModelEnv *env = ModelGetEnv();
    if (env == nullptr || env->Evaluate == nullptr || mcb == nullptr)
        return 0;
    return env->Evaluate(mcb, program, current, saved, parameter);
}

HMODULE LibLoadImage(const WCHAR *fileName) {
    const ModelEnv *env = ModelGetEnv();
    if (env == nullptr || fileName == nullptr || fileName[0] == 0)
        return nullptr;
    return env->LoadImage(fileName);
}

// ---------------------------------------------------------------------------
// Printer index and cache.

DWORD GetPrinterIndex(const WCHAR *deviceName) {
    // With a single row every name maps to it, even one that does not match. A missing name also
    // picks row 0.
    if (iNumDevices <= 1 || deviceName == nullptr)
        return 0;
    for (int i = 0; i < iNumDevices; ++i)
        if (WEqualN(deviceName, DeviceNameTable[i].szName, 32))
            return static_cast<DWORD>(i);
    // One past the last row means "not found": a table of three rows returns 3. Callers must test
    // the result before using it as an index.
    return static_cast<DWORD>(iNumDevices);
}

_MCB *GetModelDataControlBlock(const WCHAR *printerName, const DEVMODEW *devmode, HANDLE printer) {
    const ModelEnv *env = ModelGetEnv();
    if (env == nullptr) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return nullptr;
    }
    // The sources are tried in order: the caller's DEVMODE, the printer's stored DEVMODE, then a
    // name. An index is taken from a DEVMODE only if IndexFromDevmode accepts it.
    DWORD index = 0;
    bool found = false;
    WCHAR name[32] = {};
    bool haveName = false;

    // 1. A DEVMODE of this driver names its index.
    if (devmode != nullptr && DevmodeBytes(devmode) >= kPrivateHeaderEnd) {
        const BYTE *p = reinterpret_cast<const BYTE *>(devmode);
        found = IndexFromDevmode(p, DevmodeBytes(devmode), &index);
        if (!found) {
            // The index was refused, but the name in this DEVMODE is kept and later takes
            // precedence over the spooler's driver name.
            CopyDevmodeName(p, name);
            haveName = true;
        }
    }

    if (!found) {
        if (env->ReadPrinterInfo != nullptr) {
            // 2. The printer's own DEVMODE, else its driver name.
            BYTE pdm[kPrivateHeaderEnd] = {};
            DWORD full = 0;
            WCHAR driver[64] = {};
            if (env->ReadPrinterInfo(printerName, printer, pdm, sizeof(pdm), &full, driver,
                                     64)) {
                // The buffer holds just the first 556 bytes, while `full` carries the reported
                // length of the whole DEVMODE. A shorter one is refused here, before its fields
                // are read.
                found = full >= kPrivateHeaderEnd && IndexFromDevmode(pdm, full, &index);
                // The driver name steps in when no DEVMODE name was kept or the kept one is empty.
                if (!haveName || name[0] == 0) {
                    WCopyN(name, driver, 32);
                    haveName = true;
                }
            }
        } else if (printerName != nullptr) {
            // A half without a spooler is given the device name itself.
            WCopyN(name, printerName, 32);
            haveName = true;
        }
        // 3. The name decides.
        if (!found)
            index = GetPrinterIndex(haveName ? name : nullptr);
    }

    // Catches the "not found" value of GetPrinterIndex before it can index the cache.
    if (index >= static_cast<DWORD>(iNumDevices)) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return nullptr;
    }

    // 4. The cached block, built once under the lock.
    env->LockCache();
    // Lookup and build share one lock, so two threads asking for the same printer cannot both
    // build it. A failed build leaves the slot null, and the next call tries again.
    _MCB *mcb = aLPMCB[index];
    if (mcb == nullptr)
        mcb = CreateModelControlBlock(index, devmode);
    env->UnlockCache();
    return mcb;
}

namespace {
_MCB *BuildModelControlBlock(DWORD printerIndex, const MODELROOT *root);
}  // namespace

// Stores the block in the cache itself but takes no lock, so a caller that may race with others
// must hold the cache lock, as GetModelDataControlBlock does. The second argument has no effect on
// the result.
_MCB *CreateModelControlBlock(DWORD printerIndex, const void *) {
    const ModelEnv *env = ModelGetEnv();
    if (env == nullptr) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return nullptr;
    }
    if (printerIndex >= static_cast<DWORD>(iNumDevices)) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return nullptr;
    }
    if (aLPMCB[printerIndex] == nullptr)
        aLPMCB[printerIndex] = BuildModelControlBlock(printerIndex, DeviceNameTable[printerIndex].lpModelData);
    return aLPMCB[printerIndex];
}

// Each call builds a new block that is not cached, so the caller owns it and releases it with
// FreeModelControlBlock. The device name still comes from the table row, which is why the index
// must be valid.
_MCB *CreateModelControlBlockOfRoot(DWORD printerIndex, const MODELROOT *root) {
    if (ModelGetEnv() == nullptr || root == nullptr) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return nullptr;
    }
    if (printerIndex >= static_cast<DWORD>(iNumDevices)) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return nullptr;
    }
    return BuildModelControlBlock(printerIndex, root);
}

namespace {

// Works in two allocations, because add-on areas decide the final size and are known only after
// their modules are loaded. On failure it returns null with the last error set and what it had
// loaded released.
_MCB *BuildModelControlBlock(DWORD printerIndex, const MODELROOT *root) {
    const ModelEnv *env = ModelGetEnv();
    const DEVICENAMEROW *row = &DeviceNameTable[printerIndex];
    const int n = GetNumAddOns(root);
    const size_t headBytes = sizeof(_MCB) + static_cast<size_t>(n) * sizeof(_ADDONREC);

    // The header and records are laid out first; the settings block's
    // size is known only once the add-ons have declared their areas.
    auto *head = static_cast<_MCB *>(env->Alloc(headBytes));
    if (head == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Alloc must return zeroed memory: records and handles that are skipped below are later tested
    // against null without having been written.
    head->iRecordType = MCB_RECORD_TYPE;
    head->iRecordSize = MCB_RECORD_SIZE;
    head->iPrinterIndex = printerIndex;
    head->iPrinterClass = static_cast<DWORD>(root->iPrinterClass);
    head->lpModelData = root;
    head->lpDeviceName = row;
    head->iDevmodeSize = static_cast<DWORD>(root->iDevmodeSize);
    head->iSaveDevmodeSize = static_cast<DWORD>(root->iSaveDevmodeSize);
    head->iCompleteDevmodeSize = static_cast<DWORD>(root->iCompleteDevmodeSize);
    head->iNumberOfAddOns = static_cast<DWORD>(n);
    head->lpModuleName = wszModuleName;
    head->iStartDocHook = static_cast<DWORD>(root->iStartDocHook);
    head->GetModelDataTable = GetModelDataTable;

    const MODULEROW *modules = root->lpModules;
    // Needed if the final allocation fails, when the module handles still belong to the temporary
    // header. It mirrors the release order of FreeModelControlBlock.
    auto freeModules = [&](_MCB *m) {
        if (env->FreeImage == nullptr)
            return;
        _ADDONREC *recs = MCBAddOns(m);
        for (int i = 0; i < n; ++i)
            if (recs[i].hModule != nullptr)
                env->FreeImage(recs[i].hModule);
        if (m->hLangRes != nullptr)
            env->FreeImage(m->hLangRes);
        if (m->hFontRes != nullptr)
            env->FreeImage(m->hFontRes);
        if (env->UnbindHalfModules != nullptr)
            env->UnbindHalfModules(m);
    };

    // The half's own modules (UI core, or PCL core and journal recorder).
    if (env->BindHalfModules != nullptr && !env->BindHalfModules(head)) {
        // Read before Free, which could change the last error. A zero is replaced so that the
        // caller always sees a failure code.
        DWORD err = GetLastError();
        env->Free(head);
        SetLastError(err != 0 ? err : ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (root->iNumModules > MODROW_FONTRES) {
        auto load = [&](const WCHAR *file) -> HMODULE {
            if (file == nullptr || file[0] == 0)
                return nullptr;
            return env->LoadResourceModule != nullptr ? env->LoadResourceModule(file)
                                                      : LibLoadImage(file);
        };
        head->hLangRes = load(modules[MODROW_LANGUAGE].lpFileName);
        head->hFontRes = load(modules[MODROW_FONTRES].lpFileName);
    }
    head->hDriverDLL = env->OwnModule != nullptr ? env->OwnModule() : nullptr;

    // Add-on records and their areas: devmode areas first, then the PS
    // areas, then the SS areas, each behind the area of its kind.
    if (n > 0) {
        _ADDONREC *recs = MCBAddOns(head);
        // Rows start at -1, so a half without a row selector gets empty records and no add-on
        // areas.
        std::vector<int> rows(static_cast<size_t>(n), -1);
        if (env->SelectAddOnRows != nullptr)
            env->SelectAddOnRows(root, n, rows.data());
        // D, P and C are the ends of the devmode, PS and SS areas. Take 1000, 1200, 1500 and an
        // add-on with areas of 100, 40 and 20. Its devmode area starts at 1000 and moves the ends
        // to 1100, 1300, 1600; its PS area starts at 1300, giving 1340 and 1640; its SS area
        // starts at 1640, giving 1660.
        DWORD D = head->iDevmodeSize, P = head->iSaveDevmodeSize, C = head->iCompleteDevmodeSize;
        for (int i = 0; i < n; ++i) {
            const int r = rows[static_cast<size_t>(i)];
            if (r < 0 || r >= root->iNumModules)
                continue;  // a record this half leaves empty
            _ADDONREC &rec = recs[i];
            const MODULEROW &mrow = modules[r];
            rec.iRecordType = ADDONREC_RECORD_TYPE;
            rec.iRecordSize = ADDONREC_RECORD_SIZE;
            rec.iDescriptionId = mrow.iDescriptionId;
            rec.lpDependency = mrow.lpDependency;
            rec.hModule = ModuleRowHasFile(mrow) ? LibLoadImage(mrow.lpFileName) : nullptr;
            if (rec.hModule == nullptr)
                continue;
            auto getTable =
                reinterpret_cast<PFN_GetFuncTable>(env->GetProc(rec.hModule, "GetFuncTable"));
            // An add-on without a usable descriptor gets no area, but its module handle stays in
            // the record so that it is freed with the block.
            const _ADDONDESC *desc = getTable != nullptr ? getTable() : nullptr;
            if (desc == nullptr || !DescriptorOk(desc, D))
                continue;
            rec.lpAddOnDesc = desc;
            rec.iOffsetDM = D;
            D += desc->iAreaSizeDM;
            P += desc->iAreaSizeDM;
            C += desc->iAreaSizeDM;
        }
        // This must wait until every devmode area is placed, since each of those moves the PS and
        // SS areas along. Records without a descriptor still get an offset but take no room.
        for (int i = 0; i < n; ++i) {
            recs[i].iOffsetPS = P;
            if (recs[i].lpAddOnDesc != nullptr) {
                P += recs[i].lpAddOnDesc->iAreaSizePS;
                C += recs[i].lpAddOnDesc->iAreaSizePS;
            }
        }
        for (int i = 0; i < n; ++i) {
            recs[i].iOffsetSS = C;
            if (recs[i].lpAddOnDesc != nullptr)
                C += recs[i].lpAddOnDesc->iAreaSizeSS;
        }
        head->iDevmodeSize = D;
        head->iSaveDevmodeSize = P;
        head->iCompleteDevmodeSize = C;
    }

    // The final block: header, records, default settings block.
    auto *mcb = static_cast<_MCB *>(env->Alloc(headBytes + head->iCompleteDevmodeSize));
    if (mcb == nullptr) {
        freeModules(head);
        env->Free(head);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::memcpy(static_cast<void *>(mcb), head, headBytes);
    // Frees the temporary memory alone. The module handles were copied with the records and now
    // belong to the final block.
    env->Free(head);
    // The default settings sit in the same allocation behind the records, so one Free releases
    // everything and the pointer must not be freed separately.
    mcb->lpDefaultDevmode = reinterpret_cast<BYTE *>(mcb) + headBytes;
    // Needs the final area sizes, the add-on offsets and the Windows version in the header, so it
    // follows the layout and the half's binding.
    CreateDefaultDM(mcb, printerIndex);

    mcb->ModelMergeEnvironment = ModelMergeEnvironment;
    mcb->ModelDMtoUICB = ModelDMtoUICB;
    mcb->ModelUICBtoDM = ModelUICBtoDM;
    mcb->ModelGetOffsetUICB = ModelGetOffsetUICB;
    mcb->ModelAddPropertyPage = JFTabCallback;
    mcb->ModelApplyPropertyPage = ApplyPropertyPageNothing;
    mcb->ModelSyncOrientation = ModelSyncOrientation;
    mcb->ModelSyncPaperSize = ModelSyncPaperSize;
    mcb->ModelSyncPaperSource = ModelSyncPaperSource;
    mcb->ModelSyncCopies = ModelSyncCopies;
    mcb->ModelSyncDuplex = ModelSyncDuplex;
    mcb->ModelGenericCallBack = UPMGenericCallBack;
    mcb->lpUserPapers = env->UserPapers;
    mcb->SavePrinterDataToRegistry = SavePrinterDataToRegistry;
    mcb->GetPrinterDataFromRegistry = GetPrinterDataFromRegistry;
    // Comes after the standard callbacks, so a half can replace any of them.
    if (env->SetHalfCallbacks != nullptr)
        env->SetHalfCallbacks(mcb);

    ModelDMtoUICB(mcb, mcb->lpDefaultDevmode);
    return mcb;
}

}  // namespace

// Does not clear a cache slot. Freeing a cached block directly would leave a dangling pointer
// there; FreeModelControlBlocks resets the slots as it goes.
void FreeModelControlBlock(_MCB *mcb) {
    const ModelEnv *env = ModelGetEnv();
    if (env == nullptr || mcb == nullptr)
        return;
    if (env->FreeImage != nullptr) {
        _ADDONREC *recs = MCBAddOns(mcb);
        for (DWORD a = 0; a < mcb->iNumberOfAddOns; ++a)
            if (recs[a].hModule != nullptr)
                env->FreeImage(recs[a].hModule);
        if (mcb->hLangRes != nullptr)
            env->FreeImage(mcb->hLangRes);
        if (mcb->hFontRes != nullptr)
            env->FreeImage(mcb->hFontRes);
    }
    if (env->UnbindHalfModules != nullptr)
        env->UnbindHalfModules(mcb);
    env->Free(mcb);
}

// Pointers handed out earlier by GetModelDataControlBlock become invalid, so no caller may still
// be using one.
void FreeModelControlBlocks() {
    const ModelEnv *env = ModelGetEnv();
    if (env == nullptr)
        return;
    env->LockCache();
    for (int i = 0; i < NUM_DEVICES; ++i) {
        FreeModelControlBlock(aLPMCB[i]);
        aLPMCB[i] = nullptr;
    }
    env->UnlockCache();
    UPMReleaseAll();
}

// ---------------------------------------------------------------------------
// The default settings block.

void CreateDefaultDM(_MCB *mcb, DWORD printerIndex) {
    const MODELROOT *root = Root(mcb);
    BYTE *block = mcb->lpDefaultDevmode;
    // Clearing first gives zeros to what no template covers: most of the SS area and add-on areas
    // that bring no defaults.
    std::memset(block, 0, mcb->iCompleteDevmodeSize);
    // Copies the model's own size, not the enlarged one in the control block, because the template
    // knows nothing of add-on areas.
    std::memcpy(block, root->lpDocStickyInitial, static_cast<size_t>(root->iDevmodeSize));

    DM_AREA *dm = DMA(block);
    // A paper size set in the template wins; the regional choice fills in only a zero.
    if (dm->dm.dmPaperSize == 0)
        dm->dm.dmPaperSize = bIsMetric() ? DMPAPER_A4 : DMPAPER_LETTER;
    WCopyN(dm->dm.dmDeviceName, mcb->lpDeviceName->szName, CCHDEVICENAME);
    WCopyN(dm->szDeviceName, mcb->lpDeviceName->szName, 32);
    dm->iPrinterIndex = static_cast<LONG>(printerIndex);
    // These layout words come from the control block, so they include the add-on areas. The PS
    // area starts where the devmode area ends, and the SS area where the PS area ends.
    dm->iPublicDevmodeSize = static_cast<LONG>(mcb->iDevmodeSize);
    dm->iPrivateDevmodeSize = static_cast<LONG>(mcb->iCompleteDevmodeSize);
    dm->iOffsetPS = static_cast<LONG>(mcb->iDevmodeSize);
    dm->iOffsetSS = static_cast<LONG>(mcb->iSaveDevmodeSize);
    dm->dm.dmDriverVersion = static_cast<WORD>(root->iDriverVersion);
    // Counts the bytes after the public structure: a devmode area of 1100 bytes gives 880.
    // DescriptorOk keeps add-ons from pushing this past 16 bits.
    dm->dm.dmDriverExtra = static_cast<WORD>(mcb->iDevmodeSize - sizeof(DEVMODEW));

    // The destination uses the enlarged devmode size, since add-on devmode areas push the PS area
    // back, while the length is that of the model's own PS template.
    std::memcpy(block + mcb->iDevmodeSize, root->lpPrtStickyInitial,
                static_cast<size_t>(root->iSaveDevmodeSize - root->iDevmodeSize));
    SS_AREA *ss = SSA(mcb, block);
    ss->iPrinterClass = static_cast<LONG>(mcb->iPrinterClass);
    ss->iWinVersion = static_cast<LONG>(mcb->iWinVersion);

    const _ADDONREC *recs = MCBAddOns(mcb);
    for (DWORD i = 0; i < mcb->iNumberOfAddOns; ++i) {
        const _ADDONDESC *desc = recs[i].lpAddOnDesc;
        if (desc == nullptr)
            continue;
        if (desc->iAreaSizeDM != 0 && desc->lpAreaDefaultDM != nullptr)
            std::memcpy(block + recs[i].iOffsetDM, desc->lpAreaDefaultDM, desc->iAreaSizeDM);
        if (desc->iAreaSizePS != 0 && desc->lpAreaDefaultPS != nullptr)
            std::memcpy(block + recs[i].iOffsetPS, desc->lpAreaDefaultPS, desc->iAreaSizePS);
        if (desc->iAreaSizeSS != 0 && desc->lpAreaDefaultSS != nullptr)
            std::memcpy(block + recs[i].iOffsetSS, desc->lpAreaDefaultSS, desc->iAreaSizeSS);
    }
}

void *GetDevmodeEntry(const _MCB *mcb, void *block, DWORD uicbOffset) {
    // The bases of the last call with an `_MCB`; the user papers' code
    // asks without one.
    static std::atomic<DWORD> psBase{0}, ssBase{0}, psEnd{0}, ssEnd{0}, dmEnd{0};
    if (mcb != nullptr) {
        psBase = mcb->iDevmodeSize;
        ssBase = mcb->iSaveDevmodeSize;
        dmEnd = mcb->iDevmodeSize;
        psEnd = mcb->iSaveDevmodeSize;
        ssEnd = mcb->iCompleteDevmodeSize;
    }
    const UICB_LOCATION loc = ModelDecodeUICB(uicbOffset);
    if (block == nullptr || loc.area == SA_NONE)
        return nullptr;
    DWORD base = 0, end = 0;
    switch (loc.area) {
    case SA_PS:
        base = psBase;
        end = psEnd;
        break;
    case SA_SS:
        base = ssBase;
        end = ssEnd;
        break;
    default:
        end = dmEnd;
        break;
    }
    // The devmode area starts at offset 0 and needs no base, so it can be addressed even before
    // any control block has been seen.
    if (loc.area != SA_DEVMODE && base == 0) {
        // No `_MCB` has told where the area lies: addressing it from the
        // block start would hit the wrong setting.
        const ModelEnv *env = ModelGetEnv();
        if (env != nullptr && env->Debug != nullptr) {
            char line[40];
            std::snprintf(line, sizeof(line), "ASSERT upmcbk %d\r\n", __LINE__);
            env->Debug(line);
        }
        return nullptr;
    }
    // An end of 0 means no control block has supplied the sizes yet, so no upper limit applies.
    // Otherwise the setting must start inside its area; its width is not checked here.
    if (end != 0 && base + loc.offset >= end)
        return nullptr;
    return static_cast<BYTE *>(block) + base + loc.offset;
}

BOOL bIsMetric() {
    const ModelEnv *env = ModelGetEnv();
    // Without an environment or a metric callback the answer is 0, which makes CreateDefaultDM
    // choose Letter.
    return env != nullptr && env->IsMetric != nullptr && env->IsMetric() ? 1 : 0;
}
