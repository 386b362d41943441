// Fuzz target: DEVMODE bytes of any size merged into a settings block, and
// settings blocks of any content validated and converted.  Afterwards the
// block must be sound: its layout words are the `_MCB`'s, its index
// settings lie inside their tables and its strings end inside their
// fields.
//
// The environment is self-contained: no modules are loaded, paper names
// come from a small table, and dependency programs are not needed by the
// model's tables on these paths (a trivial evaluator answers 1).
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "model.h"

namespace {

std::mutex g_lock;

void *Alloc(size_t n) { return std::calloc(1, n != 0 ? n : 1); }
void Free(void *p) { std::free(p); }
void Lock() { g_lock.lock(); }
void Unlock() { g_lock.unlock(); }
// Every module "loads"; none has exports.
HMODULE Image(const WCHAR *) { return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(1)); }
void *NoProc(HMODULE, const char *) { return nullptr; }
HMODULE Own() { return nullptr; }

BOOL Bind(_MCB *mcb) {
    mcb->iWinVersion = 0x500;
    return TRUE;
}
void Rows(const MODELROOT *, int n, int *rows) {
    for (int i = 0; i < n; ++i)
        rows[i] = -1;
}
LONG Evaluate(_MCB *, DEPPROG, const void *, const void *, LONG) { return 1; }
int LoadString(HMODULE, UINT id, WCHAR *buf, int cap) {
    if (cap <= 0)
        return 0;
    const char16_t *name = id == 7025 ? u"A4" : id == 7015 ? u"Letter" : id == 7016 ? u"Legal"
                         : id == 7041 ? u"Brugerdefineret" : u"";
    int i = 0;
    for (; name[i] != 0 && i + 1 < cap; ++i)
        buf[i] = name[i];
    buf[i] = 0;
    return i;
}
BOOL Metric() { return 1; }

const ModelEnv kEnv = {
    .Alloc = Alloc,
    .Free = Free,
    .LockCache = Lock,
    .UnlockCache = Unlock,
    .LoadImage = Image,
    .FreeImage = nullptr,
    .GetProc = NoProc,
    .LoadResourceModule = nullptr,
    .OwnModule = Own,
    .BindHalfModules = Bind,
    .UnbindHalfModules = nullptr,
    .SelectAddOnRows = Rows,
    .SetHalfCallbacks = nullptr,
    .Evaluate = Evaluate,
    .GetPrinterData = nullptr,
    .SetPrinterData = nullptr,
    .ReadPrinterInfo = nullptr,
    .LoadString = LoadString,
    .IsMetric = Metric,
    .Debug = nullptr,
    .UserPapers = nullptr,
};

_MCB *Mcb() {
    static _MCB *mcb = [] {
        ModelSetEnv(&kEnv);
        return CreateModelControlBlock(0, nullptr);
    }();
    return mcb;
}

bool Terminated(const void *field, size_t bytes) {
    const BYTE *p = static_cast<const BYTE *>(field);
    for (size_t i = 0; i + 1 < bytes; i += 2)
        if (p[i] == 0 && p[i + 1] == 0)
            return true;
    return false;
}

void Check(bool ok) {
    if (!ok)
        std::abort();
}

void CheckSound(_MCB *mcb, std::vector<BYTE> &block) {
    const DM_AREA *b = reinterpret_cast<const DM_AREA *>(block.data());
    const MODELROOT *root = mcb->lpModelData;
    Check(b->iPublicDevmodeSize == static_cast<LONG>(mcb->iDevmodeSize));
    Check(b->iPrivateDevmodeSize == static_cast<LONG>(mcb->iCompleteDevmodeSize));
    Check(b->iOffsetPS == static_cast<LONG>(mcb->iDevmodeSize));
    Check(b->iOffsetSS == static_cast<LONG>(mcb->iSaveDevmodeSize));
    Check(b->iPaperSize >= 0 && b->iPaperSize < root->iNumPapers);
    Check(b->iPaperSource >= 0 && b->iPaperSource < root->iNumBins);
    Check(b->iResolution >= 0 && b->iResolution < root->iNumResolutions);
    Check(b->iOrientation >= 0 && b->iOrientation <= 1);
    Check(b->iPaperWidth >= root->iMinPaperWidth && b->iPaperWidth <= root->iMaxPaperWidth);
    Check(Terminated(b->dm.dmFormName, sizeof(b->dm.dmFormName)));
    Check(Terminated(b->szPortName, sizeof(b->szPortName)));
    Check(Terminated(b->szMacro, sizeof(b->szMacro)));
    Check(b->dm.dmScale >= 10 && b->dm.dmScale <= 400);
    Check(b->dm.dmCopies >= 1 && b->dm.dmCopies <= 9999);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    _MCB *mcb = Mcb();
    if (mcb == nullptr || size == 0)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;

    std::vector<BYTE> block(mcb->lpDefaultDevmode, mcb->lpDefaultDevmode + mcb->iCompleteDevmodeSize);
    if (mode & 1) {
        // A settings block of any content, validated and converted.
        if (size != 0)
            std::memcpy(block.data(), data, std::min(size, block.size()));
        ModelValidateEnvironment(mcb, block.data());
        CheckSound(mcb, block);
        ModelDMtoUICB(mcb, block.data());
        ModelUICBtoDM(mcb, block.data());
        return 0;
    }
    // A DEVMODE of any size, in a buffer of exactly its bytes.  With bit 2
    // of the mode it is this driver's own devmode area with the input laid
    // over its private part, so that the private-part path is reached.
    std::vector<BYTE> bytes(data, data + size);
    if ((mode & 4) && size >= 2) {
        const size_t at = sizeof(DEVMODEW) + (static_cast<size_t>(data[0]) << 8 | data[1]) % 2000;
        bytes.assign(mcb->lpDefaultDevmode, mcb->lpDefaultDevmode + mcb->iDevmodeSize);
        for (size_t i = 2; i < size && at + i - 2 < bytes.size(); ++i)
            bytes[at + i - 2] = data[i];
        size = bytes.size();
    }
    std::unique_ptr<BYTE[]> source(new BYTE[size != 0 ? size : 1]);
    if (size != 0)
        std::memcpy(source.get(), bytes.data(), size);
    const DEVMODEW *dm = reinterpret_cast<const DEVMODEW *>(source.get());
    if (mode & 2) {
        ModelUICBtoDM(mcb, block.data());
        ModelMergeEnvironmentSized(mcb, block.data(), dm, size);
    } else if (size >= offsetof(DEVMODEW, dmFields) &&
               static_cast<size_t>(dm->dmSize) + dm->dmDriverExtra <= size) {
        // The plain entry trusts the DEVMODE's own size, as its callers do.
        ModelMergeEnvironment(mcb, block.data(), dm);
    } else {
        ModelMergeEnvironmentSized(mcb, block.data(), dm, size);
    }
    ModelValidateEnvironment(mcb, block.data());
    CheckSound(mcb, block);
    ModelDMtoUICB(mcb, block.data());
    ModelUICBtoDM(mcb, block.data());
    return 0;
}
