// Test fixtures of the UI core: the module loaded by its file name, and a
// small model control block whose callbacks record what the UI core asks
// of the model.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mcb.h"
#include "model.h"
#include "plat/base.h"
#include "plat/devmode.h"
#include "plat/module.h"
#include "plat/spooler.h"
#include "printer_setup.h"
#include "settings_fields.h"
#include "uicore/functable.h"

namespace uitest {

// The layout of the packaged model with the watermark add-on.
constexpr DWORD kDevmodeSize = 2120;
constexpr DWORD kSaveSize = 2868;
constexpr DWORD kCompleteSize = 5084;
constexpr DWORD kPSSize = kSaveSize - kDevmodeSize;

// A printer of the packaged driver as the spooler keeps it: this build's
// driver folder and files on LPT1:, administered by the current user.
inline plat::spooler::PrinterDefinition PackagedPrinter(const WCHAR *name) {
    return ov910tools::Ov910Definition(name, OV_DRIVER_DIR);
}

inline HMODULE LoadUiCore() {
    std::u16string path = plat::to_u16(std::string(OV_DRIVER_DIR) + "/r38enc.dll");
    return LoadLibraryW(path.c_str());
}

inline const _UI_FUNC_TABLE *UiTable(HMODULE h) {
    auto get = reinterpret_cast<PFN_GetUIFuncTable>(GetProcAddress(h, MAKEINTRESOURCEA(2)));
    return get ? get() : nullptr;
}

inline LONG Get32(const BYTE *b, DWORD off) {
    LONG v;
    std::memcpy(&v, b + off, 4);
    return v;
}
inline void Put32(BYTE *b, DWORD off, LONG v) { std::memcpy(b + off, &v, 4); }

// UICB offsets used by the tests.
constexpr DWORD kOffOrientation = offsetof(DM_AREA, iOrientation);   // 556
constexpr DWORD kUicbResolution = 0x8000 + offsetof(DM_AREA, iResolution);   // 0x8264

// What the fake model callbacks saw.
struct ModelLog {
    int merges = 0;
    int toUicb = 0;
    int toDm = 0;
    int adds = 0;
    int applies = 0;
    DWORD mergeSourceSize = 0;          // dmSize + dmDriverExtra of the last source
    std::vector<BYTE> lastMergeSource;  // its declared bytes
    std::vector<std::vector<BYTE>> saves;
};

// A model control block with the packaged layout and fake callbacks:
//  - merge: takes dmOrientation when DM_ORIENTATION is set, and the private
//    part when the header words and private layout size equal the defaults';
//  - DEVMODE to UI: iOrientation := dmOrientation - 1; UI to DEVMODE back;
//  - printer data through the model library, in the spooler's store.
class FixtureMcb {
public:
    // With a descriptor, the block carries one add-on record for it.
    explicit FixtureMcb(const _ADDONDESC *addOn = nullptr) {
        const size_t recs = addOn ? sizeof(_ADDONREC) : 0;
        storage_.resize(sizeof(_MCB) + recs + kCompleteSize + 16);
        mcb_ = reinterpret_cast<_MCB *>(storage_.data());
        if (addOn) {
            mcb_->iNumberOfAddOns = 1;
            _ADDONREC &rec = MCBAddOns(mcb_)[0];
            rec.iRecordType = ADDONREC_RECORD_TYPE;
            rec.iRecordSize = ADDONREC_RECORD_SIZE;
            rec.lpAddOnDesc = addOn;
            rec.iOffsetDM = kDevmodeSize - 24;
            rec.iOffsetPS = kSaveSize;
            rec.iOffsetSS = kCompleteSize;
        }
        mcb_->iRecordType = MCB_RECORD_TYPE;
        mcb_->iRecordSize = MCB_RECORD_SIZE;
        mcb_->iDevmodeSize = kDevmodeSize;
        mcb_->iSaveDevmodeSize = kSaveSize;
        mcb_->iCompleteDevmodeSize = kCompleteSize;
        mcb_->lpDefaultDevmode = storage_.data() + sizeof(_MCB) + recs;
        BYTE *d = mcb_->lpDefaultDevmode;
        auto dm = reinterpret_cast<DEVMODEW *>(d);
        plat::wcopy(dm->dmDeviceName, CCHDEVICENAME, u"9xx PCL5e");
        dm->dmSpecVersion = DM_SPECVERSION;
        dm->dmDriverVersion = 0;
        dm->dmSize = sizeof(DEVMODEW);
        dm->dmDriverExtra = kDevmodeSize - sizeof(DEVMODEW);
        dm->dmFields = DM_ORIENTATION | DM_PAPERSIZE;
        dm->dmOrientation = DMORIENT_PORTRAIT;
        dm->dmPaperSize = DMPAPER_A4;
        Put32(d, offsetof(DM_AREA, iVersion), 1);
        Put32(d, offsetof(DM_AREA, iPublicDevmodeSize), kDevmodeSize);
        Put32(d, offsetof(DM_AREA, iPrivateDevmodeSize), kCompleteSize);
        Put32(d, offsetof(DM_AREA, iOffsetPS), kDevmodeSize);
        Put32(d, offsetof(DM_AREA, iOffsetSS), kSaveSize);
        for (DWORD i = 0; i < kPSSize; ++i)
            d[kDevmodeSize + i] = static_cast<BYTE>(0x40 + i % 7);
        mcb_->GetModelDataTable = &Table;
        mcb_->ModelMergeEnvironment = &Merge;
        mcb_->ModelDMtoUICB = &ToUicb;
        mcb_->ModelUICBtoDM = &ToDm;
        mcb_->ModelGetOffsetUICB = &Offset;
        mcb_->ModelAddPropertyPage = &AddPage;
        mcb_->ModelApplyPropertyPage = &ApplyPage;
        mcb_->SavePrinterDataToRegistry = &Save;
        mcb_->GetPrinterDataFromRegistry = &Load;
        log() = ModelLog{};
    }

    _MCB *get() { return mcb_; }
    BYTE *defaults() { return mcb_->lpDefaultDevmode; }
    static ModelLog &log() {
        static ModelLog l;
        return l;
    }
    // Root table entries the UI core reads.
    static const void *&tabList() {
        static const void *p = nullptr;
        return p;
    }

private:
    static const void *Table(const MODELROOT *, int id, const void *) {
        static const int32_t version = 0;
        static const void *none = nullptr;
        static const char actions[5] = {11, 12, 13, 14, 15};
        static const void *act[5] = {&actions[0], &actions[1], &actions[2], &actions[3], &actions[4]};
        if (id == MTID_DRIVER_VERSION)
            return &version;
        if (id >= MTID_ACT_START_DOC && id <= MTID_ACT_END_PAGE)
            return &act[id - MTID_ACT_START_DOC];
        if (id == MTID_TABLIST)
            return &tabList();
        return &none;
    }
    static int Merge(_MCB *mcb, LPCDEVMODE target, const DEVMODEW *s) {
        auto &l = log();
        ++l.merges;
        l.mergeSourceSize = DWORD(s->dmSize) + s->dmDriverExtra;
        auto src = reinterpret_cast<const BYTE *>(s);
        l.lastMergeSource.assign(src, src + l.mergeSourceSize);
        auto t = static_cast<BYTE *>(target);
        const BYTE *d = mcb->lpDefaultDevmode;
        if (std::memcmp(src + 64, d + 64, 8) == 0 &&
            Get32(src, offsetof(DM_AREA, iPrivateDevmodeSize)) == Get32(d, offsetof(DM_AREA, iPrivateDevmodeSize)))
            std::memcpy(t + 220, src + 220, s->dmDriverExtra);
        if (s->dmFields & DM_ORIENTATION)
            reinterpret_cast<DEVMODEW *>(t)->dmOrientation = s->dmOrientation;
        return 0;
    }
    static void ToUicb(_MCB *, LPCDEVMODE block) {
        ++log().toUicb;
        auto b = static_cast<BYTE *>(block);
        Put32(b, kOffOrientation, reinterpret_cast<DEVMODEW *>(b)->dmOrientation - 1);
    }
    static int ToDm(_MCB *, LPCDEVMODE block) {
        ++log().toDm;
        auto b = static_cast<BYTE *>(block);
        reinterpret_cast<DEVMODEW *>(b)->dmOrientation = static_cast<SHORT>(Get32(b, kOffOrientation) + 1);
        return 0;
    }
    static DWORD Offset(DWORD id) { return id == 3113 ? 0xC000 + 200 : 0; }
    static LONG AddPage(LONG_PTR, LONG_PTR, LONG_PTR) {
        ++log().adds;
        return 1;
    }
    static void ApplyPage(LONG_PTR, LONG_PTR, LONG_PTR, LONG_PTR) { ++log().applies; }
    static BOOL Save(HANDLE printer, const void *data, DWORD size) {
        auto p = static_cast<const BYTE *>(data);
        log().saves.emplace_back(p, p + size);
        return SavePrinterDataToRegistry(printer, data, size);
    }
    static BOOL Load(HANDLE printer, DWORD *size, void *buffer) {
        return GetPrinterDataFromRegistry(printer, size, buffer);
    }

    std::vector<BYTE> storage_;
    _MCB *mcb_;
};

}  // namespace uitest
