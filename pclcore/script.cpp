// The PDEV's side of the action-list interpreter: where its output, its
// snapshots, its resets and the model's and add-ons' callbacks go.
#include <cstring>

#include "core.h"
#include "flow.h"
#include "plat/base.h"
#include "settings_ids.h"
#include "softfont/softfont.h"

namespace pcl {
namespace {

PDEV *P(void *pdev) { return static_cast<PDEV *>(pdev); }

int HostWrite(void *pdev, uint32_t channel, const void *data, uint32_t length) {
    return pdlWrite(P(pdev), channel, data, length);
}

void HostStreamRecord(void *pdev, uint32_t type, int32_t word, const void *data) {
    WriteStreamRecord(P(pdev), type, word, data);
}

int HostPush(void *pdev, const uint8_t *block) { return PushSnapshot(P(pdev), block); }

uint8_t *HostGet(void *pdev, int32_t n) { return GetSnapshot(P(pdev), n); }

void HostDrop(void *pdev, int32_t n) { DropSnapshot(P(pdev), n); }

void HostGeometry(void *pdev, const uint8_t *block, PageGeometry *out) {
    const _MCB *mcb = P(pdev)->lpMCB;
    BYTE *b = const_cast<BYTE *>(block);
    if (!GetPageGeometry(mcb, b, GetResolutionX(mcb, b), GetResolutionY(mcb, b), out))
        *out = P(pdev)->geometry;
}

void HostReset(void *pdev, int32_t mode) {
    // Modes 1 and 2 make the download cache forget its temporary fonts,
    // 3 and 4 all of them: the reset itself has taken them off the
    // printer, and an id used again is overwritten there anyway.  Every
    // mode resets the cached printer state.
    if (mode == 1 || mode == 2)
        DropDownloadFonts(P(pdev), FALSE);
    else if (mode == 3 || mode == 4)
        DropDownloadFonts(P(pdev), TRUE);
    ResetGraphicsState(P(pdev));
}

int HostModelWrite(void *pdev, uint8_t *block, uint32_t code, uint32_t argument,
                   int32_t pageCount) {
    _MCB *mcb = P(pdev)->lpMCB;
    if (mcb->ModelWriteCallBack == nullptr)
        return 0;
    return mcb->ModelWriteCallBack(mcb, pdev, block, static_cast<LONG>(code),
                                   static_cast<LONG>(argument), pageCount);
}

void HostAddOnCall(void *pdev, uint8_t *block, const AddOnCallRecord *rec, int32_t pageCount) {
    _MCB *mcb = P(pdev)->lpMCB;
    const _ADDONREC *addOns = MCBAddOns(mcb);
    for (DWORD i = 0; i < mcb->iNumberOfAddOns; ++i) {
        const _ADDONDESC *desc = addOns[i].lpAddOnDesc;
        if (desc == nullptr || desc->iAddOnId != rec->addOnId)
            continue;
        if (desc->AddOnScriptCallBack != nullptr)
            desc->AddOnScriptCallBack(mcb, pdev, block, rec->first, rec->addOnId, rec->second,
                                      pageCount, block + addOns[i].iOffsetDM,
                                      block + addOns[i].iOffsetPS);
        return;
    }
}

uint8_t *HostPdevField(void *pdev, int32_t position, uint32_t *size) {
    if (position != PDEV_DOCNAME)
        return nullptr;
    *size = sizeof(P(pdev)->szDocName);
    return reinterpret_cast<uint8_t *>(P(pdev)->szDocName);
}

const ActionHostOps kHostOps = {
    HostWrite,  HostStreamRecord, HostPush,       HostGet,       HostDrop,
    HostGeometry, HostReset,      HostModelWrite, HostAddOnCall, HostPdevField,
};

}  // namespace

const ActionNode *GetModelList(const PDEV *pdev, int n) {
    const _MCB *mcb = pdev->lpMCB;
    const uint32_t id = ModelListTableId(n);
    if (id == 0 || mcb->GetModelDataTable == nullptr)
        return nullptr;
    // The table id names the root word that holds the list's address.
    const void *word = mcb->GetModelDataTable(GetRoot(mcb), static_cast<int>(id), nullptr);
    if (word == nullptr)
        return nullptr;
    const void *list;
    std::memcpy(&list, word, sizeof list);
    return static_cast<const ActionNode *>(list);
}

const ActionNode *GetFontList(const PDEV *pdev, int n) {
    if (n < 0 || n >= FONTLISTS || pdev->lpMCB == nullptr)
        return nullptr;
    const auto *model = static_cast<const SOFTFONTMODELDATA *>(GetFontInfo(pdev->lpMCB)->lpSoftfontModelData);
    return model != nullptr && model->lpLists != nullptr ? model->lpLists[n] : nullptr;
}

int RunActionListPdev(PDEV *pdev, const ActionNode *list, BYTE *block,
                      const PageGeometry *geometry) {
    if (list == nullptr)
        return 1;
    // A paper beyond the model's tables (a user-defined one) has no row
    // of its own in the command tables, and the custom paper's ticket
    // names its size in texts of their own: the model names the paper
    // the commands select and the size the page has.  The page keeps the
    // paper's own size.
    _MCB *mcb = pdev->lpMCB;
    const MODELROOT *root = GetRoot(mcb);
    const LONG paper = GetSetting(mcb, block, SID_iPaperSize, 0);
    const bool custom = paper >= 0 && paper < root->iNumPapers && root->lpPapers != nullptr &&
                        root->lpPapers[paper].iCode == PAPER_CUSTOM;
    if (mcb->ModelGenericCallBack != nullptr && (paper >= root->iNumPapers || custom))
        mcb->ModelGenericCallBack(mcb, pdev, block, 0, MODEL_GENERIC_JOB_PAPER, nullptr);
    ActionContext ctx{};
    ctx.ops = &kHostOps;
    ctx.pdev = pdev;
    ctx.layout = SettingsLayoutOf(pdev->lpMCB);
    ctx.sent = PdevSentSettings(pdev);
    ctx.pageCount = pdev->iPageCount;
    ctx.xRes = pdev->iXRes;
    ctx.yRes = pdev->iYRes;
    ctx.state = &pdev->actionState;
    return RunActionList(&ctx, list, block, geometry);
}

int RunModelScript(PDEV *pdev, const ActionNode *list) {
    return RunActionListPdev(pdev, list, PdevSettings(pdev), &pdev->geometry);
}

bool IsFontDownloadJob(const PDEV *pdev) {
    return GetSetting(pdev->lpMCB, const_cast<PDEV *>(pdev)->lpSettings, SID_fDownloadingFont, 0) !=
           0;
}

bool IsFontInstallJob(const PDEV *pdev) {
    return GetSetting(pdev->lpMCB, const_cast<PDEV *>(pdev)->lpSettings, SID_fDownloadingFont, 0) ==
           FONTJOB_INSTALL;
}

}  // namespace pcl
