// The watermark preview: the paper at its orientation and to scale, with
// the watermark drawn on it as it will print, composed off screen.
#include <algorithm>
#include <cstring>

#include "editor.h"
#include "model_tables.h"
#include "plat/base.h"
#include "plat/user.h"
#include "settings_fields.h"
#include "wmprint.h"

namespace {

// The paper's portrait test: the DEVMODE value the orientation map gives
// for the setting's UI index is 1.
bool Portrait(const MODELROOT *root, LONG uiIndex) {
    // The walk ends at MAP_END or after 64 entries. No map, or an index it does not list, counts
    // as portrait.
    const VALUEMAP *map = root->lpOrientationMap;
    for (int i = 0; map && i < 64 && map[i].iDmValue != MAP_END; ++i)
        if (map[i].iUiIndex == uiIndex) return map[i].iDmValue == 1;
    return true;
}

}  // namespace

// Gives the paper's size and margins in page units and its rectangle in client pixels. Both the
// preview and the position control draw from it, so a change here moves both.
WatermarkPreviewGeometry PreviewGeometry(const _MCB *mcb, const BYTE *settings, LONG cw, LONG ch) {
    // Used when there is no model, paper table or settings: 8.5 by 11 inches at 300 units to the
    // inch, without margins.
    WatermarkPreviewGeometry g{2550, 3300, {}, {}};
    const MODELROOT *root = mcb ? mcb->lpModelData : nullptr;
    if (root && root->lpPapers && root->iNumPapers > 0 && settings) {
        const auto *dm = reinterpret_cast<const DM_AREA *>(settings);
        const bool portrait = Portrait(root, dm->iOrientation);
        PAPERMETRICS user{};
        const PAPERMETRICS *m = nullptr;
        LONG code = 0;
        // The setting is an index into the model's papers. One outside the table is first offered
        // to the model's callback as a user paper, and if that declines, the first paper stands
        // in.
        if (dm->iPaperSize >= 0 && dm->iPaperSize < root->iNumPapers) {
            const PAPERROW &row = root->lpPapers[dm->iPaperSize];
            m = portrait ? row.lpPortrait : row.lpLandscape;
            code = row.iCode;
        } else if (mcb->ModelGenericCallBack &&
                   mcb->ModelGenericCallBack(const_cast<_MCB *>(mcb), nullptr, const_cast<BYTE *>(settings),
                                             dm->iPaperSize, 6, &user)) {
            // A user paper, described at the settings' orientation.
            m = &user;
        } else {
            const PAPERROW &row = root->lpPapers[0];
            m = portrait ? row.lpPortrait : row.lpLandscape;
            code = row.iCode;
        }
        // A row without metrics for this orientation leaves the default size.
        if (m) {
            g.width = m->iWidth;
            g.height = m->iLength;
            g.margins = POINT{m->iLeft, m->iTop};
        }
        // The custom paper takes its size from the settings, which hold it as for portrait;
        // landscape swaps the sides, so 1200 by 2400 becomes 2400 by 1200. The margins stay those
        // of the row.
        if (code == PAPER_CUSTOM) {
            g.width = portrait ? dm->iPaperWidth : dm->iPaperHeight;
            g.height = portrait ? dm->iPaperHeight : dm->iPaperWidth;
        }
    }
    // Both sides serve as divisors and mapping extents later, so they must not be zero.
    g.width = std::max<LONG>(g.width, 1);
    g.height = std::max<LONG>(g.height, 1);
    // The longest side of the model's papers sets the scale for each of them, so a small paper
    // looks small beside a large one.
    const LONG r = root ? std::max({root->iMaxPaperWidth, root->iMaxPaperLength, 1}) : 5100;
    // 90 % of the client area, centred, cut to a square along its longer side.
    const LONG w90 = cw * 9 / 10, h90 = ch * 9 / 10;
    // A client area of 200 by 300 gives 180 by 270, so a square of 180 placed at 10, 60.
    const LONG side = std::min(w90, h90);
    const LONG sx = (cw - w90) / 2 + (w90 - side) / 2, sy = (ch - h90) / 2 + (h90 - side) / 2;
    // With that square and a longest side of 5100, a paper of 2550 by 3300 becomes 90 by 116
    // pixels, centred from 55, 92 to 145, 208.
    const LONG pw = MulDiv(side, g.width, r), ph = MulDiv(side, g.height, r);
    g.page.left = sx + (side - pw) / 2;
    g.page.top = sy + (side - ph) / 2;
    g.page.right = g.page.left + pw;
    g.page.bottom = g.page.top + ph;
    return g;
}

void PaintWatermarkPreview(HDC target, const _MCB *mcb, const BYTE *settings, const _WATERMARK &w,
                           const WatermarkPreviewLook &look, LONG cw, LONG ch) {
    // An empty client area has nothing to show and could not get a bitmap.
    if (cw <= 0 || ch <= 0) return;
    const WatermarkPreviewGeometry g = PreviewGeometry(mcb, settings, cw, ch);
    HDC mem = CreateCompatibleDC(target);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = cw;
    // A negative height makes the rows run from the top down.
    bi.bmiHeader.biHeight = -ch;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // Either one may have failed, so whichever exists is freed before giving up.
    if (!mem || !bmp) {
        if (bmp) DeleteObject(bmp);
        if (mem) DeleteDC(mem);
        return;
    }
    HGDIOBJ oldBmp = SelectObject(mem, bmp);

    // Background and frame.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // The caller's background colour counts only together with a frame style; otherwise the
    // preview blends into the dialog.
    const COLORREF back = look.iFrameStyle != 0 && look.fBackground ? look.rgbBackground : face;
    HBRUSH backBrush = CreateSolidBrush(back);
    // Rectangle outlines with this pen: black for style 3, otherwise the background colour, which
    // leaves no visible edge.
    HPEN backPen = CreatePen(PS_SOLID, 1, look.iFrameStyle == 3 ? RGB(0, 0, 0) : back);
    HGDIOBJ oldBrush = SelectObject(mem, backBrush), oldPen = SelectObject(mem, backPen);
    Rectangle(mem, 0, 0, cw, ch);
    if (look.iFrameStyle == 1 || look.iFrameStyle == 2) {
        const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT);
        // Styles 1 and 2 use the same two colours in opposite corners: 1 has the shadow at the top
        // and left, 2 at the bottom and right.
        const COLORREF first = look.iFrameStyle == 1 ? shadow : face, second = look.iFrameStyle == 1 ? face : shadow;
        // Draws two joined strokes, one corner of the frame, and deletes its pen after the old one
        // is back.
        auto line = [&](COLORREF c, int x0, int y0, int x1, int y1, int x2, int y2) {
            HPEN p = CreatePen(PS_SOLID, 1, c);
            HGDIOBJ o = SelectObject(mem, p);
            MoveToEx(mem, x0, y0, nullptr);
            LineTo(mem, x1, y1);
            LineTo(mem, x2, y2);
            SelectObject(mem, o);
            DeleteObject(p);
        };
        line(first, 0, ch - 1, 0, 0, cw - 1, 0);
        line(second, cw - 1, 0, cw - 1, ch - 1, 0, ch - 1);
        line(light, 1, ch - 2, 1, 1, cw - 2, 1);
    }

    // Page units onto the page rectangle.
    SetMapMode(mem, MM_ANISOTROPIC);
    SetWindowOrgEx(mem, 0, 0, nullptr);
    // One unit of the paper is now one logical unit, so what follows is placed in the watermark's
    // own units. The extents take effect because the anisotropic mode is already set.
    SetWindowExtEx(mem, g.width, g.height, nullptr);
    SetViewportOrgEx(mem, g.page.left, g.page.top, nullptr);
    SetViewportExtEx(mem, std::max<LONG>(g.page.right - g.page.left, 1), std::max<LONG>(g.page.bottom - g.page.top, 1),
                     nullptr);
    const LONG r = mcb && mcb->lpModelData ? std::max(mcb->lpModelData->iMaxPaperWidth, mcb->lpModelData->iMaxPaperLength) : 5100;
    if (look.fShadow) {
        HBRUSH b = CreateSolidBrush(look.rgbShadow);
        HPEN p = CreatePen(PS_SOLID, 1, look.rgbShadow);
        SelectObject(mem, b);
        SelectObject(mem, p);
        // The offset comes from the largest paper, not the current one, so the shadow is equally
        // deep for each: 5100 / 40 is 127 units. The page drawn afterwards covers the rest.
        Rectangle(mem, r / 40, r / 40, g.width + r / 40, g.height + r / 40);
        // Puts other objects in the DC so that the shadow's brush and pen are free to be deleted.
        SelectObject(mem, backBrush);
        SelectObject(mem, backPen);
        DeleteObject(b);
        DeleteObject(p);
    }
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    // A white pen hides the outline when no border is wanted.
    HPEN border = CreatePen(PS_SOLID, 1, look.fBorder ? look.rgbBorder : RGB(255, 255, 255));
    SelectObject(mem, white);
    SelectObject(mem, border);
    Rectangle(mem, 0, 0, g.width, g.height);

    // The length is bounded by the array, so a text without a terminator is not read past its end.
    const int len = static_cast<int>(plat::wnlen(w.szText, std::size(w.szText)));
    if (len) {
        const LONG res = mcb && mcb->lpModelData && mcb->lpModelData->iPaperUnits > 0 ? mcb->lpModelData->iPaperUnits : 300;
        LOGFONTW lf{};
        // From points to page units: size 48 at 300 units to the inch is 200.
        lf.lfHeight = MulDiv(w.iSize, res, 72);
        // Tenths of a degree; angles above 90 degrees are passed as negative turns, so 3150
        // becomes -450 while 450 stays.
        lf.lfEscapement = w.iAngle > 900 ? w.iAngle - 3600 : w.iAngle;
        lf.lfWeight = w.iWeight;
        lf.lfItalic = static_cast<BYTE>(w.fItalic);
        lf.lfCharSet = static_cast<BYTE>(w.iCharSet);
        plat::wcopy(lf.lfFaceName, LF_FACESIZE, w.szFace);
        HFONT font = CreateFontIndirectW(&lf);
        HGDIOBJ oldFont = font ? SelectObject(mem, font) : nullptr;
        const COLORREF oldColour = SetTextColor(mem, RGB(static_cast<BYTE>(w.iRed), static_cast<BYTE>(w.iGreen),
                                                         static_cast<BYTE>(w.iBlue)));
        // The placement below assumes that the given point is the text's upper left corner.
        SetTextAlign(mem, TA_LEFT | TA_TOP);
        SetBkMode(mem, TRANSPARENT);
        SIZE extent{};
        GetTextExtentPoint32W(mem, w.szText, len, &extent);
        LONG dx = 0, dy = 0;
        // GDI turns text about its starting point, not its middle; dx and dy make up for that, so
        // the offset keeps describing the text's centre.
        WatermarkRotation(WatermarkDegrees(w.iAngle), extent.cx / 2, extent.cy / 2, &dx, &dy);
        // The clip in device pixels: the page, one pixel inside a border.
        const LONG in = look.fBorder ? 1 : 0;
        HRGN clip = CreateRectRgn(g.page.left + in, g.page.top + in, g.page.right - in, g.page.bottom - in);
        SelectClipRgn(mem, clip);
        // On a page 2550 by 3300 with no offset or turn, a text of 1000 by 200 units starts at
        // 1275 - 500 = 775 and 1650 - 100 = 1550.
        ExtTextOutW(mem, g.width / 2 + w.x + dx - extent.cx / 2, g.height / 2 + w.y + dy - extent.cy / 2, 0, nullptr,
                    w.szText, static_cast<UINT>(len), nullptr);
        SelectClipRgn(mem, nullptr);
        DeleteObject(clip);
        SetTextColor(mem, oldColour);
        if (oldFont) SelectObject(mem, oldFont);
        if (font) DeleteObject(font);
    }

    // The copy reads its source in logical units, so the mapping must be back to pixels first.
    SetMapMode(mem, MM_TEXT);
    SetWindowOrgEx(mem, 0, 0, nullptr);
    SetViewportOrgEx(mem, 0, 0, nullptr);
    BitBlt(target, 0, 0, cw, ch, mem, 0, 0, SRCCOPY);
    // The page's brush and pen are still selected here; the original objects go back before
    // anything is deleted.
    SelectObject(mem, oldBrush);
    SelectObject(mem, oldPen);
    SelectObject(mem, oldBmp);
    DeleteObject(white);
    DeleteObject(border);
    DeleteObject(backBrush);
    DeleteObject(backPen);
    DeleteObject(bmp);
    DeleteDC(mem);
}

// The control's own DC, drawn at once (after each change of the editor)
// or at WM_PAINT.
void ShowPreviewPicture(HWND preview, const _MCB *mcb, const BYTE *settings, const _WATERMARK &w,
                        const WatermarkPreviewLook &look, bool painting) {
    RECT rc{};
    GetClientRect(preview, &rc);
    PAINTSTRUCT ps{};
    // BeginPaint belongs to WM_PAINT alone; outside it the DC comes from GetDC, and the flag also
    // decides below how it is given back.
    HDC dc = painting ? BeginPaint(preview, &ps) : GetDC(preview);
    if (!dc) return;
    PaintWatermarkPreview(dc, mcb, settings, w, look, rc.right - rc.left, rc.bottom - rc.top);
    if (painting) EndPaint(preview, &ps);
    else ReleaseDC(preview, dc);
}
