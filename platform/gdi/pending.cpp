// Calls not built yet: each fails with ERROR_CALL_NOT_IMPLEMENTED until
// its own file takes it over.

#include "plat/base.h"
#include "plat/gdi.h"

namespace {
constexpr DWORD kNotBuilt = 120;  // ERROR_CALL_NOT_IMPLEMENTED
}

extern "C" {
HDC CreateDCW(LPCWSTR, LPCWSTR, LPCWSTR, const DEVMODEW *) {
    SetLastError(kNotBuilt);
    return nullptr;
}
HDC CreateICW(LPCWSTR, LPCWSTR, LPCWSTR, const DEVMODEW *) {
    SetLastError(kNotBuilt);
    return nullptr;
}
HDC CreateCompatibleDC(HDC) {
    SetLastError(kNotBuilt);
    return nullptr;
}
BOOL DeleteDC(HDC) {
    SetLastError(kNotBuilt);
    return FALSE;
}
HDC ResetDCW(HDC, const DEVMODEW *) {
    SetLastError(kNotBuilt);
    return nullptr;
}
int SaveDC(HDC) {
    SetLastError(kNotBuilt);
    return 0;
}
BOOL RestoreDC(HDC, int) {
    SetLastError(kNotBuilt);
    return FALSE;
}
int StartDocW(HDC, const DOCINFOW *) {
    SetLastError(kNotBuilt);
    return 0;
}
int StartPage(HDC) {
    SetLastError(kNotBuilt);
    return 0;
}
int EndPage(HDC) {
    SetLastError(kNotBuilt);
    return 0;
}
int EndDoc(HDC) {
    SetLastError(kNotBuilt);
    return 0;
}
int AbortDoc(HDC) {
    SetLastError(kNotBuilt);
    return 0;
}
int SetAbortProc(HDC, ABORTPROC) {
    SetLastError(kNotBuilt);
    return 0;
}
int ExtEscape(HDC, int, int, LPCSTR, int, LPSTR) {
    SetLastError(kNotBuilt);
    return 0;
}
int Escape(HDC, int, int, LPCSTR, LPVOID) {
    SetLastError(kNotBuilt);
    return 0;
}
int GetDeviceCaps(HDC, int) {
    SetLastError(kNotBuilt);
    return 0;
}
int SetMapMode(HDC, int) {
    SetLastError(kNotBuilt);
    return 0;
}
int GetMapMode(HDC) {
    SetLastError(kNotBuilt);
    return 0;
}
BOOL SetWindowOrgEx(HDC, int, int, LPPOINT) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL GetWindowOrgEx(HDC, LPPOINT) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL OffsetWindowOrgEx(HDC, int, int, LPPOINT) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL SetWindowExtEx(HDC, int, int, SIZE *) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL GetWindowExtEx(HDC, SIZE *) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL SetViewportOrgEx(HDC, int, int, LPPOINT) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL GetViewportOrgEx(HDC, LPPOINT) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL OffsetViewportOrgEx(HDC, int, int, LPPOINT) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL SetViewportExtEx(HDC, int, int, SIZE *) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL GetViewportExtEx(HDC, SIZE *) {
    SetLastError(kNotBuilt);
    return FALSE;
}
int SetGraphicsMode(HDC, int) {
    SetLastError(kNotBuilt);
    return 0;
}
int GetGraphicsMode(HDC) {
    SetLastError(kNotBuilt);
    return 0;
}
BOOL SetWorldTransform(HDC, const XFORM *) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL GetWorldTransform(HDC, LPXFORM) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL ModifyWorldTransform(HDC, const XFORM *, DWORD) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL CombineTransform(LPXFORM, const XFORM *, const XFORM *) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL LPtoDP(HDC, LPPOINT, int) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL DPtoLP(HDC, LPPOINT, int) {
    SetLastError(kNotBuilt);
    return FALSE;
}
int MulDiv(int, int, int) {
    SetLastError(kNotBuilt);
    return 0;
}
COLORREF SetTextColor(HDC, COLORREF) {
    SetLastError(kNotBuilt);
    return CLR_INVALID;
}
COLORREF GetTextColor(HDC) {
    SetLastError(kNotBuilt);
    return CLR_INVALID;
}
COLORREF SetBkColor(HDC, COLORREF) {
    SetLastError(kNotBuilt);
    return CLR_INVALID;
}
COLORREF GetBkColor(HDC) {
    SetLastError(kNotBuilt);
    return CLR_INVALID;
}
int SetBkMode(HDC, int) {
    SetLastError(kNotBuilt);
    return 0;
}
int GetBkMode(HDC) {
    SetLastError(kNotBuilt);
    return 0;
}
int SetROP2(HDC, int) {
    SetLastError(kNotBuilt);
    return 0;
}
int GetROP2(HDC) {
    SetLastError(kNotBuilt);
    return 0;
}
int SetPolyFillMode(HDC, int) {
    SetLastError(kNotBuilt);
    return 0;
}
int GetPolyFillMode(HDC) {
    SetLastError(kNotBuilt);
    return 0;
}
int SetStretchBltMode(HDC, int) {
    SetLastError(kNotBuilt);
    return 0;
}
int GetStretchBltMode(HDC) {
    SetLastError(kNotBuilt);
    return 0;
}
UINT SetTextAlign(HDC, UINT) {
    SetLastError(kNotBuilt);
    return 0;
}
UINT GetTextAlign(HDC) {
    SetLastError(kNotBuilt);
    return 0;
}
BOOL SetTextJustification(HDC, int, int) {
    SetLastError(kNotBuilt);
    return FALSE;
}
int SetTextCharacterExtra(HDC, int) {
    SetLastError(kNotBuilt);
    return 0;
}
int GetTextCharacterExtra(HDC) {
    SetLastError(kNotBuilt);
    return 0;
}
BOOL SetBrushOrgEx(HDC, int, int, LPPOINT) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL GetBrushOrgEx(HDC, LPPOINT) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL SetColorAdjustment(HDC, const COLORADJUSTMENT *) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL GetColorAdjustment(HDC, LPCOLORADJUSTMENT) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL SetMiterLimit(HDC, FLOAT, FLOAT *) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL GetMiterLimit(HDC, FLOAT *) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL GetCurrentPositionEx(HDC, LPPOINT) {
    SetLastError(kNotBuilt);
    return FALSE;
}
HGDIOBJ GetStockObject(int) {
    SetLastError(kNotBuilt);
    return nullptr;
}
HGDIOBJ SelectObject(HDC, HGDIOBJ) {
    SetLastError(kNotBuilt);
    return nullptr;
}
BOOL DeleteObject(HGDIOBJ) {
    SetLastError(kNotBuilt);
    return FALSE;
}
HGDIOBJ GetCurrentObject(HDC, UINT) {
    SetLastError(kNotBuilt);
    return nullptr;
}
DWORD GetObjectType(HGDIOBJ) {
    SetLastError(kNotBuilt);
    return 0;
}
int GetObjectW(HGDIOBJ, int, LPVOID) {
    SetLastError(kNotBuilt);
    return 0;
}
HPEN CreatePen(int, int, COLORREF) {
    SetLastError(kNotBuilt);
    return nullptr;
}
HPEN CreatePenIndirect(const LOGPEN *) {
    SetLastError(kNotBuilt);
    return nullptr;
}
HPEN ExtCreatePen(DWORD, DWORD, const LOGBRUSH *, DWORD, const DWORD *) {
    SetLastError(kNotBuilt);
    return nullptr;
}
HBRUSH CreateSolidBrush(COLORREF) {
    SetLastError(kNotBuilt);
    return nullptr;
}
HBRUSH CreateHatchBrush(int, COLORREF) {
    SetLastError(kNotBuilt);
    return nullptr;
}
HBRUSH CreatePatternBrush(HBITMAP) {
    SetLastError(kNotBuilt);
    return nullptr;
}
HBRUSH CreateBrushIndirect(const LOGBRUSH *) {
    SetLastError(kNotBuilt);
    return nullptr;
}
HBRUSH CreateDIBPatternBrushPt(const void *, UINT) {
    SetLastError(kNotBuilt);
    return nullptr;
}
HBITMAP CreateBitmap(int, int, UINT, UINT, const void *) {
    SetLastError(kNotBuilt);
    return nullptr;
}
HBITMAP CreateBitmapIndirect(const BITMAP *) {
    SetLastError(kNotBuilt);
    return nullptr;
}
HBITMAP CreateCompatibleBitmap(HDC, int, int) {
    SetLastError(kNotBuilt);
    return nullptr;
}
HBITMAP CreateDIBitmap(HDC, const BITMAPINFOHEADER *, DWORD, const void *, const BITMAPINFO *, UINT) {
    SetLastError(kNotBuilt);
    return nullptr;
}
HBITMAP CreateDIBSection(HDC, const BITMAPINFO *, UINT, void **, HANDLE, DWORD) {
    SetLastError(kNotBuilt);
    return nullptr;
}
int SetDIBits(HDC, HBITMAP, UINT, UINT, const void *, const BITMAPINFO *, UINT) {
    SetLastError(kNotBuilt);
    return 0;
}
int GetDIBits(HDC, HBITMAP, UINT, UINT, void *, LPBITMAPINFO, UINT) {
    SetLastError(kNotBuilt);
    return 0;
}
LONG GetBitmapBits(HBITMAP, LONG, void *) {
    SetLastError(kNotBuilt);
    return 0;
}
COLORREF GetPixel(HDC, int, int) {
    SetLastError(kNotBuilt);
    return CLR_INVALID;
}
COLORREF SetPixel(HDC, int, int, COLORREF) {
    SetLastError(kNotBuilt);
    return CLR_INVALID;
}
BOOL PatBlt(HDC, int, int, int, int, DWORD) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL BitBlt(HDC, int, int, int, int, HDC, int, int, DWORD) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL StretchBlt(HDC, int, int, int, int, HDC, int, int, int, int, DWORD) {
    SetLastError(kNotBuilt);
    return FALSE;
}
int StretchDIBits(HDC, int, int, int, int, int, int, int, int, const void *, const BITMAPINFO *, UINT, DWORD) {
    SetLastError(kNotBuilt);
    return 0;
}
int SetDIBitsToDevice(HDC, int, int, DWORD, DWORD, int, int, UINT, UINT, const void *, const BITMAPINFO *, UINT) {
    SetLastError(kNotBuilt);
    return 0;
}
int FillRect(HDC, const RECT *, HBRUSH) {
    SetLastError(kNotBuilt);
    return 0;
}
int FrameRect(HDC, const RECT *, HBRUSH) {
    SetLastError(kNotBuilt);
    return 0;
}
BOOL MoveToEx(HDC, int, int, LPPOINT) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL LineTo(HDC, int, int) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL Polyline(HDC, const POINT *, int) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL PolylineTo(HDC, const POINT *, DWORD) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL PolyBezier(HDC, const POINT *, DWORD) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL PolyBezierTo(HDC, const POINT *, DWORD) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL PolyDraw(HDC, const POINT *, const BYTE *, int) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL Polygon(HDC, const POINT *, int) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL PolyPolygon(HDC, const POINT *, const INT *, int) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL Rectangle(HDC, int, int, int, int) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL Ellipse(HDC, int, int, int, int) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL BeginPath(HDC) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL EndPath(HDC) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL AbortPath(HDC) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL CloseFigure(HDC) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL FillPath(HDC) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL StrokePath(HDC) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL StrokeAndFillPath(HDC) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL FlattenPath(HDC) {
    SetLastError(kNotBuilt);
    return FALSE;
}
int GetPath(HDC, LPPOINT, LPBYTE, int) {
    SetLastError(kNotBuilt);
    return 0;
}
HRGN PathToRegion(HDC) {
    SetLastError(kNotBuilt);
    return nullptr;
}
HRGN CreateRectRgn(int, int, int, int) {
    SetLastError(kNotBuilt);
    return nullptr;
}
HRGN CreateRectRgnIndirect(const RECT *) {
    SetLastError(kNotBuilt);
    return nullptr;
}
HRGN CreatePolygonRgn(const POINT *, int, int) {
    SetLastError(kNotBuilt);
    return nullptr;
}
int CombineRgn(HRGN, HRGN, HRGN, int) {
    SetLastError(kNotBuilt);
    return 0;
}
int OffsetRgn(HRGN, int, int) {
    SetLastError(kNotBuilt);
    return 0;
}
BOOL SetRectRgn(HRGN, int, int, int, int) {
    SetLastError(kNotBuilt);
    return FALSE;
}
int GetRgnBox(HRGN, LPRECT) {
    SetLastError(kNotBuilt);
    return 0;
}
BOOL PtInRegion(HRGN, int, int) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL EqualRgn(HRGN, HRGN) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL FillRgn(HDC, HRGN, HBRUSH) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL PaintRgn(HDC, HRGN) {
    SetLastError(kNotBuilt);
    return FALSE;
}
int SelectClipRgn(HDC, HRGN) {
    SetLastError(kNotBuilt);
    return 0;
}
int ExtSelectClipRgn(HDC, HRGN, int) {
    SetLastError(kNotBuilt);
    return 0;
}
int IntersectClipRect(HDC, int, int, int, int) {
    SetLastError(kNotBuilt);
    return 0;
}
int ExcludeClipRect(HDC, int, int, int, int) {
    SetLastError(kNotBuilt);
    return 0;
}
int OffsetClipRgn(HDC, int, int) {
    SetLastError(kNotBuilt);
    return 0;
}
BOOL SelectClipPath(HDC, int) {
    SetLastError(kNotBuilt);
    return FALSE;
}
int GetClipBox(HDC, LPRECT) {
    SetLastError(kNotBuilt);
    return 0;
}
int GetClipRgn(HDC, HRGN) {
    SetLastError(kNotBuilt);
    return 0;
}
HFONT CreateFontIndirectW(const LOGFONTW *) {
    SetLastError(kNotBuilt);
    return nullptr;
}
HFONT CreateFontW(int, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, LPCWSTR) {
    SetLastError(kNotBuilt);
    return nullptr;
}
BOOL ExtTextOutW(HDC, int, int, UINT, const RECT *, LPCWSTR, UINT, const INT *) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL TextOutW(HDC, int, int, LPCWSTR, int) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL GetTextMetricsW(HDC, LPTEXTMETRICW) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL GetTextExtentPoint32W(HDC, LPCWSTR, int, SIZE *) {
    SetLastError(kNotBuilt);
    return FALSE;
}
int GetTextFaceW(HDC, int, LPWSTR) {
    SetLastError(kNotBuilt);
    return 0;
}
BOOL GetCharWidth32W(HDC, UINT, UINT, INT *) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL GetCharABCWidthsW(HDC, UINT, UINT, ABC *) {
    SetLastError(kNotBuilt);
    return FALSE;
}
int EnumFontFamiliesExW(HDC, const LOGFONTW *, FONTENUMPROCW, LPARAM, DWORD) {
    SetLastError(kNotBuilt);
    return 0;
}
int EnumFontFamiliesW(HDC, LPCWSTR, FONTENUMPROCW, LPARAM) {
    SetLastError(kNotBuilt);
    return 0;
}
int EnumFontsW(HDC, LPCWSTR, FONTENUMPROCW, LPARAM) {
    SetLastError(kNotBuilt);
    return 0;
}
int AddFontResourceA(LPCSTR) {
    SetLastError(kNotBuilt);
    return 0;
}
BOOL RemoveFontResourceA(LPCSTR) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL CreateScalableFontResourceA(DWORD, LPCSTR, LPCSTR, LPCSTR) {
    SetLastError(kNotBuilt);
    return FALSE;
}
HANDLE AddFontMemResourceEx(PVOID, DWORD, PVOID, DWORD *) {
    SetLastError(kNotBuilt);
    return nullptr;
}
BOOL RemoveFontMemResourceEx(HANDLE) {
    SetLastError(kNotBuilt);
    return FALSE;
}
HENHMETAFILE SetWinMetaFileBits(UINT, const BYTE *, HDC, const METAFILEPICT *) {
    SetLastError(kNotBuilt);
    return nullptr;
}
BOOL PlayEnhMetaFile(HDC, HENHMETAFILE, const RECT *) {
    SetLastError(kNotBuilt);
    return FALSE;
}
BOOL DeleteEnhMetaFile(HENHMETAFILE) {
    SetLastError(kNotBuilt);
    return FALSE;
}
}

namespace plat::gdi {
PrinterDC *FrontEndOf(HDC) { return nullptr; }
SURFOBJ *SurfaceOfBitmap(HBITMAP) { return nullptr; }
size_t LiveObjects() { return 0; }
size_t LiveDCs() { return 0; }
}  // namespace plat::gdi
