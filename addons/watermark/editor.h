// The watermark editor: the property page "Vandmærker" and, in the add-on's
// dialog mode, the modal dialogs "Rediger vandmærke" and "Tilføj
// vandmærke"; and its preview of the watermark on the paper.
#pragma once

#include "addonpage.h"
#include "mcb.h"
#include "plat/gdi.h"
#include "plat/types.h"
#include "wmlist.h"

// Control ids of the page and dialogs.
enum : int {
    IDC_WM_PREVIEW = 19001,
    IDC_WM_TEXT = 19002,
    IDC_WM_FONT = 19003,
    IDC_WM_SIZE = 19004,
    IDC_WM_SIZE_VALUE = 19005,
    IDC_WM_COLOUR = 19006,
    IDC_WM_GREY_LABEL = 19007,
    IDC_WM_GREY = 19008,
    IDC_WM_GREY_VALUE = 19009,
    IDC_WM_ANGLE = 19010,
    IDC_WM_ANGLE_VALUE = 19011,
    IDC_WM_CENTRE = 19012,
    IDC_WM_LIST = 19013,
    IDC_WM_ADD = 19014,
    IDC_WM_DELETE = 19015,
    IDC_WM_UPDATE = 19016,
    IDC_WM_X = 19017,
    IDC_WM_X_VALUE = 19018,
    IDC_WM_Y = 19019,
    IDC_WM_Y_VALUE = 19020,
    IDC_WM_OUTLINE = 19022,
    IDC_WM_FIRST_PAGE = 19023,
    IDC_WM_TRANSPARENT = 19024,
    IDC_WM_INCHES = 19033,
    IDC_WM_MM = 19034,
    IDC_WM_HELP = 306,
};

// How the preview looks: the editor's switches of the language library.
struct WatermarkPreviewLook {
    LONG iFrameStyle;  // 0 flat, 1 sunken, 2 raised, 3 black outline
    BOOL fBackground;
    COLORREF rgbBackground;
    BOOL fBorder;
    COLORREF rgbBorder;
    BOOL fShadow;
    COLORREF rgbShadow;
};

// The page as drawn: the paper's size and the offsets of its printable
// area in model resolution units, and its rectangle in a client area of
// the given size.
struct WatermarkPreviewGeometry {
    LONG width, height;
    POINT margins;
    RECT page;
};
WatermarkPreviewGeometry PreviewGeometry(const _MCB *mcb, const BYTE *settings, LONG clientWidth,
                                         LONG clientHeight);

// Composes the preview off screen and copies it onto `target` at (0, 0).
void PaintWatermarkPreview(HDC target, const _MCB *mcb, const BYTE *settings, const _WATERMARK &w,
                           const WatermarkPreviewLook &look, LONG clientWidth, LONG clientHeight);

// Slots 14 and 20 and the procedure of the page and the dialogs.
LONG WatermarkAddPages(_MCB *mcb, _UIREQUEST *request, void *settings);
LONG WatermarkCommand(HWND window, _MCB *mcb, LONG_PTR reserved, DWORD addOnId, LONG_PTR command);
INT_PTR WatermarkDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The text of a position in model units as the editor shows it: inches
// with two decimals (units 0) or millimetres with one (units 1).
std::u16string FormatWatermarkPosition(LONG value, LONG units, LONG resolution, const std::u16string &separator);

// The position control of a model-defined watermark: its control type
// registered through the UI core (once per process), and its window class
// unregistered when the add-on detaches.
struct ModelWatermarkEntry;
BOOL RegisterWatermarkPositionControl(_MCB *mcb, const ModelWatermarkEntry &entry);
void UnregisterWatermarkPositionControl();

// The add-on's own module (kept at attach).
extern HINSTANCE g_watermarkInstance;
