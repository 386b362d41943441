// The user watermark printed at the end of each page: ordinary text on
// the application's DC, bracketed by the driver's text-outline escape.
#include "wmprint.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "modelwm.h"
#include "pcl/drvesc.h"
#include "plat/base.h"
#include "plat/printui.h"
#include "settings_fields.h"
#include "wmlist.h"

const SHORT kWatermarkSine[91] = {
    0,    175,  349,  523,  698,  872,  1045, 1219, 1392, 1564, 1736, 1908, 2079, 2250, 2419, 2588,
    2756, 2924, 3090, 3256, 3420, 3584, 3746, 3907, 4067, 4226, 4384, 4540, 4695, 4848, 5000, 5150,
    5299, 5446, 5592, 5736, 5878, 6018, 6157, 6293, 6428, 6561, 6691, 6820, 6947, 7071, 7193, 7314,
    7431, 7547, 7660, 7771, 7880, 7986, 8090, 8192, 8290, 8387, 8480, 8572, 8660, 8746, 8829, 8910,
    8988, 9063, 9135, 9205, 9272, 9336, 9397, 9455, 9511, 9563, 9613, 9659, 9703, 9744, 9781, 9816,
    9848, 9877, 9903, 9925, 9945, 9962, 9976, 9986, 9994, 9998, 10000};

void WatermarkRotation(LONG degrees, LONG hw, LONG hh, LONG *dx, LONG *dy) {
    const LONG a = std::abs(degrees) > 90 ? 90 : std::abs(degrees);
    // In 64 bits: a hundred characters at 900 points are some hundred
    // thousand pixels wide, and times the scale pass 32 bits.
    const int64_t w = hw, h = hh, sn = kWatermarkSine[a], cs = kWatermarkSine[90 - a];
    const int64_t x = degrees >= 0 ? w * cs + h * sn : w * cs - h * sn;
    const int64_t y = degrees >= 0 ? w * sn - h * cs : -w * sn - h * cs;
    *dx = static_cast<LONG>(w - x / WATERMARK_SINE_SCALE);
    *dy = static_cast<LONG>(h + y / WATERMARK_SINE_SCALE);
}

const _ADDONREC *FindWatermarkRecord(const _MCB *mcb) {
    if (!mcb) return nullptr;
    const _ADDONREC *recs = MCBAddOns(mcb);
    for (DWORD i = 0; i < mcb->iNumberOfAddOns; ++i)
        if (recs[i].lpAddOnDesc && recs[i].lpAddOnDesc->iAddOnId == ADDON_ID_WATERMARK) return &recs[i];
    return nullptr;
}

void SendTextOutline(HDC dc, DWORD on, DWORD width, DWORD rop2) {
    DRVESC_TEXT_OUTLINE o{on, width, rop2};
    ExtEscape(dc, DRVESC_SET_TEXT_OUTLINE, sizeof o, reinterpret_cast<LPCSTR>(&o), 0, nullptr);
}

int BeginWatermarkDc(HDC dc, LONG width, LONG height) {
    // The whole state comes back with RestoreDC, the application's clip
    // region and world transform included.
    const int saved = SaveDC(dc);
    if (!saved) return 0;
    if (GetGraphicsMode(dc) == GM_ADVANCED) ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
    SetGraphicsMode(dc, GM_COMPATIBLE);
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    SetWindowExtEx(dc, width, height, nullptr);
    SetViewportExtEx(dc, width, height, nullptr);
    return saved;
}

POINT WatermarkTextStart(HDC dc, const WCHAR *text, int len, LONG degrees, POINT centre) {
    TEXTMETRICW tm{};
    SIZE extent{};
    GetTextMetricsW(dc, &tm);
    GetTextExtentPoint32W(dc, text, len, &extent);
    const LONG hw = extent.cx / 2, hh = extent.cy / 2 - tm.tmExternalLeading;
    LONG dx = 0, dy = 0;
    WatermarkRotation(degrees, hw, hh, &dx, &dy);
    return POINT{centre.x + dx - hw, centre.y + dy - hh};
}

namespace {

// The DC's settings block, as the driver holds it.  Empty unless it has
// the layout of this `_MCB`: the watermark's area and the page number are
// found at this half's offsets, so a block laid out otherwise (a kernel
// half without the watermark's partner) must not be read as if it were.
std::vector<BYTE> DcSettings(HDC dc, const _MCB *mcb) {
    int size = ExtEscape(dc, DRVESC_GET_DEVMODE_SIZE, 0, nullptr, 0, nullptr);
    if (size <= 0 || static_cast<DWORD>(size) != mcb->iCompleteDevmodeSize) return {};
    std::vector<BYTE> block(static_cast<size_t>(size), 0);
    if (ExtEscape(dc, DRVESC_GET_DEVMODE, 0, nullptr, size, reinterpret_cast<LPSTR>(block.data())) <= 0) return {};
    const auto *area = reinterpret_cast<const DM_AREA *>(block.data());
    if (area->iOffsetSS < 0 || static_cast<DWORD>(area->iOffsetSS) != mcb->iSaveDevmodeSize ||
        mcb->iSaveDevmodeSize + sizeof(SS_AREA) > block.size())
        return {};
    return block;
}

void DrawUserWatermark(HDC dc, const _MCB *mcb, const _WATERMARKDM &wm, const _WATERMARK &w) {
    POINT offset{}, phys{};
    ExtEscape(dc, GETPRINTINGOFFSET, 0, nullptr, sizeof offset, reinterpret_cast<LPSTR>(&offset));
    ExtEscape(dc, GETPHYSPAGESIZE, 0, nullptr, sizeof phys, reinterpret_cast<LPSTR>(&phys));
    const LONG res = mcb->lpModelData ? mcb->lpModelData->iPaperUnits : 0;
    const LONG dpiX = GetDeviceCaps(dc, LOGPIXELSX), dpiY = GetDeviceCaps(dc, LOGPIXELSY);
    if (res <= 0 || dpiX <= 0 || dpiY <= 0) return;

    const int saved = BeginWatermarkDc(dc, phys.x - 2 * offset.x, phys.y - 2 * offset.y);
    if (!saved) return;
    SetTextColor(dc, RGB(static_cast<BYTE>(w.iRed), static_cast<BYTE>(w.iGreen), static_cast<BYTE>(w.iBlue)));
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    SetBkMode(dc, TRANSPARENT);
    SetROP2(dc, R2_COPYPEN);

    LOGFONTW lf{};
    lf.lfHeight = -MulDiv(w.iSize, dpiY, 72);
    lf.lfEscapement = lf.lfOrientation = w.iAngle > 900 ? w.iAngle - 3600 : w.iAngle;
    lf.lfWeight = w.iWeight;
    lf.lfItalic = static_cast<BYTE>(w.fItalic);
    lf.lfCharSet = static_cast<BYTE>(w.iCharSet);
    lf.lfOutPrecision = OUT_TT_PRECIS;
    plat::wcopy(lf.lfFaceName, LF_FACESIZE, w.szFace);
    HFONT font = CreateFontIndirectW(&lf);
    if (font) SelectObject(dc, font);

    const int len = static_cast<int>(plat::wlen(w.szText));

    // The offset in device pixels.  MulDiv rather than whole pixels per
    // model unit, so that at 400 dpi the watermark lands where the preview
    // shows it (a whole ratio would drop the third).
    const LONG x = MulDiv(w.x, dpiX, res), y = MulDiv(w.y, dpiY, res);
    SendTextOutline(dc, 1, wm.fOutlineOnly ? static_cast<DWORD>(w.iSize / 12) : 0,
                wm.fTransparent ? R2_MASKPEN : R2_COPYPEN);
    if (-phys.x / 2 <= x && x <= phys.x / 2 && -phys.y / 2 <= y && y <= phys.y / 2) {
        HRGN page = CreateRectRgn(0, 0, phys.x, phys.y);
        SelectClipRgn(dc, page);
        DeleteObject(page);
        const POINT at = WatermarkTextStart(dc, w.szText, len, WatermarkDegrees(w.iAngle),
                                            POINT{x + phys.x / 2 - offset.x, y + phys.y / 2 - offset.y});
        ExtTextOutW(dc, at.x, at.y, 0, nullptr, w.szText, static_cast<UINT>(len), nullptr);
    }
    SendTextOutline(dc, 0, 0, 0);
    RestoreDC(dc, saved);
    if (font) DeleteObject(font);
}

// The list as each DC's job read it: once, at the job's first page that
// names a watermark, kept until the job ends.  Page 1 reads it afresh, so
// a DC whose end went unseen starts its next job with the list of then.
std::mutex g_jobListsLock;
std::map<HDC, std::shared_ptr<const WatermarkList>> g_jobLists;
// More DCs than a process prints on at once: the ends of some went
// unseen, and the lists are read again rather than kept for ever.
constexpr size_t kMaxJobLists = 64;

std::shared_ptr<const WatermarkList> JobWatermarkList(HDC dc, const _MCB *mcb, LONG page) {
    {
        std::lock_guard<std::mutex> hold(g_jobListsLock);
        auto it = g_jobLists.find(dc);
        if (it != g_jobLists.end() && page > 1) return it->second;
    }
    auto list = std::make_shared<WatermarkList>();
    ReadWatermarkList(mcb, list.get());
    std::lock_guard<std::mutex> hold(g_jobListsLock);
    if (g_jobLists.size() >= kMaxJobLists) g_jobLists.clear();
    g_jobLists[dc] = list;
    return list;
}

void EndOfJob(HDC dc) {
    std::lock_guard<std::mutex> hold(g_jobListsLock);
    g_jobLists.erase(dc);
}

void EndOfPage(_MCB *mcb, HDC dc) {
    const _ADDONREC *rec = FindWatermarkRecord(mcb);
    std::vector<BYTE> block = rec ? DcSettings(dc, mcb) : std::vector<BYTE>();
    if (block.empty() || rec->iOffsetDM + sizeof(_WATERMARKDM) > block.size()) return;
    LONG page;
    std::memcpy(&page, block.data() + mcb->iSaveDevmodeSize + offsetof(SS_AREA, iPhysicalPageNumber), sizeof page);
    if (DrawModelWatermark(dc, mcb, block.data(), page)) return;

    _WATERMARKDM wm;
    std::memcpy(&wm, block.data() + rec->iOffsetDM, sizeof wm);
    const LONG selected = static_cast<LONG>(wm.iSelectedItem);
    if (selected <= 0 || page <= 0 || (page > 1 && wm.fFirstPageOnly)) return;
    _WATERMARK w;
    // A missing item, or a list that is refused, prints nothing.
    const std::shared_ptr<const WatermarkList> list = JobWatermarkList(dc, mcb, page);
    if (!ReadPrintWatermark(selected, &w, mcb, list.get()) || !w.szText[0]) return;
    DrawUserWatermark(dc, mcb, wm, w);
}

}  // namespace

LONG WatermarkDocumentEvent(_MCB *mcb, HANDLE, HDC dc, INT event, ULONG, void *, ULONG, void *) {
    switch (event & 0xFFFF) {
    case DOCUMENTEVENT_CREATEDCPRE:
    case DOCUMENTEVENT_STARTPAGE:
        return 1;
    case DOCUMENTEVENT_ENDPAGE:
        EndOfPage(mcb, dc);
        return 1;
    case DOCUMENTEVENT_ENDDOC:
    case DOCUMENTEVENT_ABORTDOC:
    case DOCUMENTEVENT_DELETEDC:
        EndOfJob(dc);
        return 0;
    default:
        return 0;
    }
}
