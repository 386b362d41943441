// Device contexts: printer, information and memory DCs, the printer
// interface library's document events around them, documents and pages,
// escapes, device capabilities, attributes, and saving the DC's state.

#include <algorithm>
#include <cstring>

#include "internal.h"
#include "plat/module.h"
#include "plat/spooler.h"

namespace plat::gdi {

// Callers in this file test the result for null and return their own failure value without setting
// an error of their own.
Ref<DcObj> NeedDc(HDC hdc) { return Need<DcObj>(hdc); }

// The order matters. Cached brushes of a printer DC were made by the front end, so they go before
// it; the front end was given hPrinter, so it goes before the handle is closed; docEvent points
// into the interface library, so that is unloaded last.
DcObj::~DcObj() {
    ReleaseEngineObjects(*this);
    fe.reset();
    if (hPrinter) ClosePrinter(hPrinter);
    if (ui) FreeLibrary(ui);
}

// Drops what was built from the DC's state, not the state itself: the next FillBrush, PenBrush or
// Clip call builds its object again. Code that replaces the whole state or the device calls this
// first or straight after.
void ReleaseEngineObjects(DcObj &dc) {
    dc.BrushesChanged();
    dc.ClipChanged();
}

// Clearing clipReady is what makes Clip() look at s.clip again. overrideClip is left alone, as
// Clip() does not build it.
void DcObj::ClipChanged() {
    if (clipObj) EngDeleteClip(clipObj);
    clipObj = nullptr;
    clipReady = false;
}

// The "Of" pointers are the cache keys of FillBrush and PenBrush, so they are cleared together
// with the brushes they describe.
void DcObj::BrushesChanged() {
    DeleteBrush(fillBrush);
    DeleteBrush(penBrush);
    fillBrush = penBrush = nullptr;
    fillBrushOf = nullptr;
    penBrushOf = nullptr;
}

// The result is borrowed from the bitmap or the front end. It is null for a memory DC without a
// bitmap and for any other DC whose front end does not exist yet or has no surface.
SURFOBJ *DcObj::Surface() const {
    if (type == Memory) return bitmap ? bitmap->so : nullptr;
    return fe ? fe->surface() : nullptr;
}

// A memory DC without a bitmap reports 1 x 1. For other DCs the front end must exist by now, since
// the fallback reads its GDIINFO.
SIZEL DcObj::DeviceSize() const {
    if (type == Memory) return bitmap ? bitmap->so->sizlBitmap : SIZEL{1, 1};
    // A banding surface holds one band of the page at a time; the
    // application draws on the whole page.
    SurfaceInfo info{};
    // For a page of 4960 x 7016 drawn in bands of 512 lines, the surface alone would give 4960 x
    // 512; the banding test sends the call on to ulHorzRes and ulVertRes, which give the whole
    // page.
    const bool banding = fe && fe->hsurf() && GetSurfaceInfo(fe->hsurf(), &info) && info.banding;
    if (SURFOBJ *so = Surface(); so && !banding) return so->sizlBitmap;
    const GDIINFO &g = fe->gdiInfo();
    return SIZEL{static_cast<LONG>(g.ulHorzRes), static_cast<LONG>(g.ulVertRes)};
}

// Builds the clip object on first use and keeps it until ClipChanged. Null is a valid result,
// meaning no clip region is set, so clipReady and not the pointer records that the work is done.
// The DC owns the object; callers must not delete it.
CLIPOBJ *DcObj::Clip() {
    if (overrideClip) return overrideClip;
    if (!clipReady) {
        if (s.clip) clipObj = CreateClip(s.clip->rects.data(), static_cast<ULONG>(s.clip->rects.size()));
        clipReady = true;
    }
    return clipObj;
}

// Returns the library's own answer. Callers compare it with DOCUMENTEVENT_FAILURE at most, so any
// other value lets the operation go on, and a DC without a hook answers success so that callers
// need no special case. noDc hands the library a null handle while the DC is not usable.
int DocumentEvent(DcObj &dc, int event, ULONG cjIn, PVOID in, ULONG cjOut, PVOID out, bool noDc) {
    // What the library itself does on the DC (its escapes, an instruction
    // page) raises no further events.
    if (!dc.docEvent || dc.inEvent) return DOCUMENTEVENT_SUCCESS;
    // The flag belongs to this one DC: an event raised on another DC from inside the call still
    // reaches its library.
    dc.inEvent = true;
    int r = dc.docEvent(dc.hPrinter, noDc ? nullptr : static_cast<HDC>(dc.handle), event, cjIn, in, cjOut, out);
    dc.inEvent = false;
    return r;
}

// ---------------------------------------------------------------------------
// Drawing on the DC's surface.

namespace {

// Information DCs fail here: they can be measured but not drawn on. The drawing functions below
// rely on this check before they use fe or bitmap without testing them.
bool Drawable(DcObj &dc) {
    if (dc.type == DcObj::Memory && dc.bitmap) return true;
    if (dc.type == DcObj::Printer && dc.fe) return true;
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

}  // namespace

// The pattern of all the Draw functions: a printer DC goes through its front end, a memory DC
// straight to the engine with the bitmap's surface. Both take the clip from Clip(), so the DC's
// clip region applies either way.
BOOL DrawBitBlt(DcObj &dc, SURFOBJ *src, SURFOBJ *mask, XLATEOBJ *xlo, RECTL *trg, POINTL *srcPt, POINTL *maskPt,
                BRUSHOBJ *bo, POINTL *brushOrg, ROP4 rop) {
    if (!Drawable(dc)) return FALSE;
    if (dc.type == DcObj::Printer)
        return dc.fe->BitBlt(src, mask, dc.Clip(), xlo, trg, srcPt, maskPt, bo, brushOrg, rop);
    return EngBitBlt(dc.bitmap->so, src, mask, dc.Clip(), xlo, trg, srcPt, maskPt, bo, brushOrg, rop);
}

BOOL DrawStretchBlt(DcObj &dc, SURFOBJ *src, XLATEOBJ *xlo, RECTL *trg, RECTL *srcRect, ULONG mode) {
    if (!Drawable(dc)) return FALSE;
    // The brush origin also serves as the halftone origin. It is returned by value, so a local is
    // needed to pass its address.
    POINTL htOrg = BrushOrigin(dc);
    if (dc.type == DcObj::Printer)
        return dc.fe->StretchBlt(src, nullptr, dc.Clip(), xlo, &dc.s.ca, &htOrg, trg, srcRect, nullptr, mode);
    return EngStretchBlt(dc.bitmap->so, src, nullptr, dc.Clip(), xlo, &dc.s.ca, &htOrg, trg, srcRect, nullptr, mode);
}

BOOL DrawFillPath(DcObj &dc, PATHOBJ *po, BRUSHOBJ *bo, MIX mix, FLONG options) {
    if (!Drawable(dc)) return FALSE;
    POINTL org = BrushOrigin(dc);
    if (dc.type == DcObj::Printer) return dc.fe->FillPath(po, dc.Clip(), bo, &org, mix, options);
    return EngFillPath(dc.bitmap->so, po, dc.Clip(), bo, &org, mix, options);
}

BOOL DrawStrokePath(DcObj &dc, PATHOBJ *po, XFORMOBJ *xo, BRUSHOBJ *bo, LINEATTRS *la, MIX mix) {
    if (!Drawable(dc)) return FALSE;
    POINTL org = BrushOrigin(dc);
    if (dc.type == DcObj::Printer) return dc.fe->StrokePath(po, dc.Clip(), xo, bo, &org, la, mix);
    return EngStrokePath(dc.bitmap->so, po, dc.Clip(), xo, bo, &org, la, mix);
}

// Stroke and fill share one brush origin and one mix; only their brushes differ.
BOOL DrawStrokeAndFillPath(DcObj &dc, PATHOBJ *po, XFORMOBJ *xo, BRUSHOBJ *stroke, LINEATTRS *la, BRUSHOBJ *fill,
                           MIX mix, FLONG options) {
    if (!Drawable(dc)) return FALSE;
    POINTL org = BrushOrigin(dc);
    if (dc.type == DcObj::Printer)
        return dc.fe->StrokeAndFillPath(po, dc.Clip(), xo, stroke, la, fill, &org, mix, options);
    return EngStrokeAndFillPath(dc.bitmap->so, po, dc.Clip(), xo, stroke, la, fill, &org, mix, options);
}

XLATEOBJ *MakeXlate(DcObj &dc, ULONG srcFormat, HPALETTE srcPalette) {
    if (!Drawable(dc)) return nullptr;
    if (dc.type == DcObj::Printer) return dc.fe->CreateXlate(srcFormat, srcPalette);
    // The palette object ends with this function, so CreateXlate has to take what it needs from
    // the handle during the call.
    std::unique_ptr<EnginePalette> dst = PaletteOf(*dc.bitmap, dc.s.text, dc.s.bk);
    // A 1-bit target without a table keeps black and white, whatever the
    // DC's text colours.
    if (!dc.bitmap->hasTable && !dc.bitmap->bitfields) dst.reset();
    return CreateXlate(srcFormat, srcPalette, dc.bitmap->so, dst ? dst->get() : nullptr);
}

BRUSHOBJ *MakeBrush(DcObj &dc, const BrushDesc &desc) {
    if (!Drawable(dc)) return nullptr;
    if (dc.type == DcObj::Printer) return dc.fe->CreateBrush(desc);
    return CreateBrush(desc, dc.bitmap->so);
}

// Makes a new brush at each call; FillBrush and PenBrush keep the result and delete it. Hatched
// and 1-bit pattern brushes take colours from the DC, so their result depends on the DC's state as
// well as on the brush object.
BRUSHOBJ *RealiseBrush(DcObj &dc, const BrushObj &b) {
    BrushDesc d;
    d.color = b.color;
    switch (b.style) {
    case BS_SOLID:
        d.style = BrushDesc::Solid;
        return MakeBrush(dc, d);
    case BS_HATCHED:
        d.style = BrushDesc::Hatch;
        d.hatch = b.hatch;
        d.background = dc.s.bk & 0xFFFFFF;
        return MakeBrush(dc, d);
    case BS_PATTERN: {
        d.style = BrushDesc::Pattern;
        d.pattern = reinterpret_cast<HSURF>(b.pattern);
        // Declared outside the branches because the description holds just the palette's handle:
        // the object must live until MakeBrush returns.
        std::unique_ptr<EnginePalette> pal;
        // A pattern with its own colours keeps them. A 1-bit pattern without any takes the DC's:
        // entry 0 is the text colour and entry 1 the background, so with black text on white, 0
        // bits paint black and 1 bits white.
        if (!b.patternColors.empty())
            pal = std::make_unique<EnginePalette>(b.patternColors);
        else if (b.patternFormat == BMF_1BPP)
            pal = std::make_unique<EnginePalette>(std::vector<ULONG>{dc.s.text & 0xFFFFFF, dc.s.bk & 0xFFFFFF});
        d.patternPalette = pal ? pal->get() : nullptr;
        return MakeBrush(dc, d);
    }
    default:
        return nullptr;
    }
}

// Null means there is nothing to fill with: no brush, a null brush or a failed realisation. The DC
// owns the returned brush, which lasts until the next change of brush or colours or a release of
// the engine objects.
BRUSHOBJ *FillBrush(DcObj &dc) {
    const BrushObj *b = dc.s.brush.get();
    if (!b || b->null()) return nullptr;
    // The text and background colours are part of the key because RealiseBrush may use them. The
    // colour setters just store their value and rely on this comparison to get a new brush.
    if (dc.fillBrush && dc.fillBrushOf == b && dc.fillText == dc.s.text && dc.fillBk == dc.s.bk) return dc.fillBrush;
    DeleteBrush(dc.fillBrush);
    dc.fillBrush = RealiseBrush(dc, *b);
    // After a failure the key is left null, so the next call tries again instead of taking the
    // failure as cached.
    dc.fillBrushOf = dc.fillBrush ? b : nullptr;
    dc.fillText = dc.s.text;
    dc.fillBk = dc.s.bk;
    return dc.fillBrush;
}

// Works like FillBrush, with the pen object as the key. A pen with a brush object of its own is
// realised from that; otherwise it becomes a brush of the pen's colour.
BRUSHOBJ *PenBrush(DcObj &dc) {
    const PenObj *p = dc.s.pen.get();
    if (!p || p->null()) return nullptr;
    if (dc.penBrush && dc.penBrushOf == p) return dc.penBrush;
    DeleteBrush(dc.penBrush);
    if (p->brushObj) {
        dc.penBrush = RealiseBrush(dc, *p->brushObj);
    } else {
        BrushDesc d;
        // Keeps the 24 colour bits and drops the top byte, which in a COLORREF holds flags and no
        // colour.
        d.color = p->brush.lbColor & 0xFFFFFF;
        dc.penBrush = MakeBrush(dc, d);
    }
    dc.penBrushOf = dc.penBrush ? p : nullptr;
    return dc.penBrush;
}

POINTL BrushOrigin(const DcObj &dc) { return POINTL{dc.s.brushOrg.x, dc.s.brushOrg.y}; }

// Packs the foreground mix into the low byte and the background mix into the next. R2_COPYPEN (13)
// gives 0x0D0D in opaque mode; in transparent mode the background becomes R2_NOP (11), giving
// 0x0B0D, so gaps leave the target as it was.
MIX CurrentMix(const DcObj &dc) {
    ULONG fg = static_cast<ULONG>(dc.s.rop2);
    ULONG bg = dc.s.bkMode == TRANSPARENT ? R2_NOP : fg;
    return fg | (bg << 8);
}

}  // namespace plat::gdi

using namespace plat::gdi;
using namespace plat;

namespace {

// ---------------------------------------------------------------------------
// Making DCs.

void Defaults(DcObj &dc) {
    // Printer and memory DCs both start from these stock objects, so the state holds a pen, a
    // brush and a font before the first selection.
    dc.s.pen = Get<PenObj>(GetStockObject(BLACK_PEN));
    dc.s.brush = Get<BrushObj>(GetStockObject(WHITE_BRUSH));
    dc.s.font = Get<FontObj>(GetStockObject(DEVICE_DEFAULT_FONT));
}

// Copies the public part and the driver's private data behind it: dmSize 220 with dmDriverExtra
// 100 gives 320 bytes. Both fields must be truthful, as that many bytes are read. Null gives an
// empty vector.
std::vector<BYTE> CopyDevmode(const DEVMODEW *dm) {
    if (!dm) return {};
    size_t n = size_t{dm->dmSize} + dm->dmDriverExtra;
    const BYTE *p = reinterpret_cast<const BYTE *>(dm);
    std::vector<BYTE> v(p, p + n);
    // A shorter, older structure is padded with zeros so that reading any DEVMODEW field stays
    // inside the buffer. dmSize itself keeps the caller's value.
    if (v.size() < sizeof(DEVMODEW)) v.resize(sizeof(DEVMODEW), 0);
    return v;
}

// The pointer leads into dc.devmode's buffer and is stale once that vector is replaced, so callers
// ask again after each change.
DEVMODEW *DevmodeOf(DcObj &dc) {
    return dc.devmode.empty() ? nullptr : reinterpret_cast<DEVMODEW *>(dc.devmode.data());
}

// A null, empty or "winspool" name stands for no particular driver: the caller then uses the
// driver file from the printer's definition.
bool IsWinspool(const WCHAR *driver) { return !driver || !*driver || wicmp(driver, u"winspool") == 0; }

// A name that already holds a slash of either kind is taken as a path and returned unchanged.
// Otherwise a separator is added only where needed: folder "a\b" and file "c.dll" give
// "a\b\c.dll", and an empty folder gives "c.dll".
std::u16string InFolder(const std::u16string &folder, const WCHAR *file) {
    std::u16string f = file;
    if (f.find(u'\\') != std::u16string::npos || f.find(u'/') != std::u16string::npos) return f;
    std::u16string path = folder;
    if (!path.empty() && path.back() != u'\\') path += u'\\';
    return path + f;
}

// Loads the printer interface library when it offers document events.
void LoadInterface(DcObj &dc, const std::u16string &folder, const std::u16string &file) {
    if (file.empty()) return;
    std::u16string path = InFolder(folder, file.c_str());
    // The library is optional, so a failed load must not show up as the error of making the DC;
    // the earlier error is put back at the end.
    DWORD err = GetLastError();
    dc.ui = LoadLibraryW(path.c_str());
    if (dc.ui) {
        dc.docEvent = reinterpret_cast<PFN_DrvDocumentEvent>(GetProcAddress(dc.ui, "DrvDocumentEvent"));
        // A library without the entry point is unloaded at once. After this, ui is set exactly
        // when docEvent is.
        if (!dc.docEvent) {
            FreeLibrary(dc.ui);
            dc.ui = nullptr;
        }
    }
    SetLastError(err);
}

// Shared by CreateDCW and CreateICW. The steps build on one another: printer definition, printer
// handle, interface library, the library's say on the DEVMODE, the device, and last the public
// handle. On a failure the local reference goes and the destructor releases whatever was opened so
// far.
HDC MakePrinterDc(LPCWSTR driver, LPCWSTR device, const DEVMODEW *devmode, bool ic) {
    if (!device || !*device) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    spooler::PrinterDefinition def;
    if (!spooler::GetPrinterDefinition(device, def)) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return nullptr;
    }
    auto dc = std::make_shared<DcObj>();
    dc->type = ic ? DcObj::Info : DcObj::Printer;
    dc->printerName = def.name;
    dc->driverName = driver ? driver : u"winspool";
    if (!OpenPrinterW(def.name.c_str(), &dc->hPrinter, nullptr)) return nullptr;
    std::u16string folder = PlatformPath(def.driver_folder);
    std::u16string library = InFolder(folder, IsWinspool(driver) ? def.driver_file.c_str() : driver);
    dc->devmode = devmode ? CopyDevmode(devmode) : def.devmode;
    // Has to come before the first document event, which reaches the library through the pointers
    // set here.
    LoadInterface(*dc, folder, def.config_file);
    Defaults(*dc);

    // The library may hand GDI another DEVMODE to create the DC with.
    // There is no DC yet: the DC's handle exists only once its device does.
    DOCEVENT_CREATEDCPRE pre{dc->driverName.data(), dc->printerName.data(), DevmodeOf(*dc), ic};
    DEVMODEW *use = nullptr;
    int r = DocumentEvent(*dc, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre, sizeof use, &use, true);
    bool ok = r != DOCUMENTEVENT_FAILURE;
    if (!ok) SetLastError(ERROR_CANCELLED);
    // The library's DEVMODE is copied so that the DC owns what it uses. This replaces the old
    // buffer, which is why DevmodeOf is called again below.
    if (ok && use && use != DevmodeOf(*dc)) dc->devmode = CopyDevmode(use);
    if (ok) {
        PrinterDCParams params;
        params.deviceName = dc->printerName.c_str();
        params.devmode = DevmodeOf(*dc);
        params.hPrinter = dc->hPrinter;
        params.driverPath = library.c_str();
        params.logAddress = def.port.c_str();
        params.information = ic;
        dc->fe = PrinterDC::Create(params);
        ok = dc->fe != nullptr;
        if (ok) {
            dc->icSurface.dhpdev = dc->fe->dhpdev();
            dc->icSurface.hdev = dc->fe->hdev();
            dc->icSurface.iType = STYPE_DEVICE;
            dc->icSurface.sizlBitmap = dc->DeviceSize();
        }
    }
    HDC hdc = ok ? static_cast<HDC>(Register(dc)) : nullptr;
    // Without a handle the DC is of no use, so the device is closed before the library is told
    // that the creation failed.
    if (ok && !hdc) {
        ok = false;
        dc->fe.reset();
    }
    // The library hears the outcome of each creation it agreed to, good or bad, but nothing more
    // after it refused. The error is saved first because the library's code may change it.
    if (r != DOCUMENTEVENT_FAILURE) {
        // A DC that could not be made is told as none.
        DWORD err = GetLastError();
        DEVMODEW *dm = DevmodeOf(*dc);
        DocumentEvent(*dc, DOCUMENTEVENT_CREATEDCPOST, sizeof dm, &dm, 0, nullptr, !ok);
        if (!ok) SetLastError(err);
    }
    if (!ok) {
        DWORD err = GetLastError();
        if (hdc) Unregister(hdc);
        // A failure must leave an error behind, so a last error of zero is replaced.
        SetLastError(err ? err : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return hdc;
}

// The surface escapes and font calls go to (an information DC's stand-in).
SURFOBJ *EscapeSurface(DcObj &dc) {
    if (SURFOBJ *so = dc.fe ? dc.fe->surface() : nullptr) return so;
    return &dc.icSurface;
}

// The library learns of every document that ends without its end, also
// when the library itself aborts it from inside another of its events
// (whose own escapes raise none): it may have made files for the job.
void AbortEvent(DcObj &dc) {
    // DocumentEvent would skip the call while inEvent is set, so the flag is lowered for this one
    // event. It is then restored, so that an outer event still in progress goes on suppressing the
    // others.
    const bool nested = dc.inEvent;
    dc.inEvent = false;
    DocumentEvent(dc, DOCUMENTEVENT_ABORTDOC, 0, nullptr, 0, nullptr);
    dc.inEvent = nested;
}

// Ends an open document as an abort: the document event, the driver, the
// spooler job.
void AbortDocument(DcObj &dc) {
    if (!dc.inDoc) return;
    // Ended first: an abort asked for again from inside the event finds
    // no document.
    dc.inDoc = dc.inPage = false;
    // Makes later document calls report a cancelled job instead of a job never started, until
    // StartDocW succeeds again.
    dc.cancelled = true;
    AbortEvent(dc);
    dc.fe->AbortDoc();
    AbortPrinter(dc.hPrinter);
}

// The error of a document call on a DC without an open document: one that
// was aborted is a cancelled job.
void NoDocument(const DcObj &dc) { SetLastError(dc.cancelled ? ERROR_PRINT_CANCELLED : ERROR_SPL_NO_STARTDOC); }

// Narrower than NeedDc: information and memory DCs fail with ERROR_INVALID_HANDLE, so the document
// functions can count on a real printer DC.
Ref<DcObj> NeedPrinter(HDC hdc) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (dc && dc->type != DcObj::Printer) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return dc;
}

}  // namespace

namespace plat::gdi {

// The reference ends on return, so the pointer is borrowed and lasts only as long as the DC is
// kept alive elsewhere.
PrinterDC *FrontEndOf(HDC hdc) {
    Ref<DcObj> dc = Get<DcObj>(hdc);
    return dc ? dc->fe.get() : nullptr;
}

SURFOBJ *SurfaceOfBitmap(HBITMAP bitmap) {
    Ref<BitmapObj> bm = Get<BitmapObj>(bitmap);
    return bm ? bm->so : nullptr;
}

}  // namespace plat::gdi

extern "C" {

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const DEVMODEW *devmode) {
    return MakePrinterDc(driver, device, devmode, false);
}

HDC CreateICW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const DEVMODEW *devmode) {
    return MakePrinterDc(driver, device, devmode, true);
}

HDC CreateCompatibleDC(HDC hdc) {
    Ref<DcObj> ref;
    // A null handle is allowed and leaves the default resolution; a handle that does not resolve
    // is an error.
    if (hdc && !(ref = NeedDc(hdc))) return nullptr;
    auto dc = std::make_shared<DcObj>();
    dc->type = DcObj::Memory;
    if (ref) {
        // Copying the resolution keeps measurements in step with the reference device: on a memory
        // DC made for a 600 dpi printer, 600 pixels are one inch.
        dc->logPixelsX = GetDeviceCaps(hdc, LOGPIXELSX);
        dc->logPixelsY = GetDeviceCaps(hdc, LOGPIXELSY);
    }
    Defaults(*dc);
    // Gives the new DC a surface from the start, so it can be drawn on and measured before the
    // application selects a bitmap.
    dc->bitmap = Get<BitmapObj>(StockBitmap());
    return static_cast<HDC>(Register(dc));
}

// The abort and the delete event come first, while the handle still resolves and the device is
// open for the library to use. Unregistering comes last; the local reference keeps the object
// alive until the function returns.
BOOL DeleteDC(HDC hdc) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return FALSE;
    if (dc->IsPrinter()) {
        AbortDocument(*dc);
        DocumentEvent(*dc, DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr);
    }
    // The back pointer is cleared only if it names this DC, so that a bitmap recorded as belonging
    // to another DC keeps its owner.
    if (dc->bitmap && dc->bitmap->dc == dc.get()) dc->bitmap->dc = nullptr;
    dc->bitmap.reset();
    dc->saved.clear();
    ReleaseEngineObjects(*dc);
    Unregister(hdc);
    return TRUE;
}

// Changes the device settings between pages, also inside an open document, and keeps the same
// handle. With a null devmode the current settings are applied again.
HDC ResetDCW(HDC hdc, const DEVMODEW *devmode) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return nullptr;
    if (!dc->IsPrinter() || dc->inPage) {
        SetLastError(dc->IsPrinter() ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::vector<BYTE> next = devmode ? CopyDevmode(devmode) : dc->devmode;
    DEVMODEW *in = next.empty() ? nullptr : reinterpret_cast<DEVMODEW *>(next.data());
    DEVMODEW *use = nullptr;
    int r = DocumentEvent(*dc, DOCUMENTEVENT_RESETDCPRE, sizeof in, &in, sizeof use, &use);
    if (r == DOCUMENTEVENT_FAILURE) {
        SetLastError(ERROR_CANCELLED);
        return nullptr;
    }
    // After this copy, in would point into the freed buffer, so it is read anew from next.
    if (use && use != in) next = CopyDevmode(use);
    in = next.empty() ? nullptr : reinterpret_cast<DEVMODEW *>(next.data());
    // Realisations belong to the old PDEV.
    ReleaseEngineObjects(*dc);
    // On failure the DC keeps its old devmode, since next is moved in only afterwards. The brushes
    // and clip released above are rebuilt on demand.
    if (!dc->fe->Reset(in)) return nullptr;
    dc->devmode = std::move(next);
    dc->icSurface.dhpdev = dc->fe->dhpdev();
    dc->icSurface.hdev = dc->fe->hdev();
    dc->icSurface.sizlBitmap = dc->DeviceSize();
    DEVMODEW *dm = DevmodeOf(*dc);
    DocumentEvent(*dc, DOCUMENTEVENT_RESETDCPOST, sizeof dm, &dm, 0, nullptr);
    return hdc;
}

// The result is the new depth, counted from 1, which RestoreDC accepts as a level; 0 means
// failure. The cap keeps an application that saves without restoring from using up memory.
int SaveDC(HDC hdc) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return 0;
    if (dc->saved.size() >= 4096) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    dc->saved.push_back(dc->s);
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int level) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return FALSE;
    int depth = static_cast<int>(dc->saved.size());
    // A negative level counts back from the newest state. With three states saved, -1 gives 3,
    // restores saved[2] and leaves two; level 1 restores saved[0] and leaves none. Zero and
    // anything outside 1 to depth are refused.
    int target = level < 0 ? depth + level + 1 : level;
    if (level == 0 || target < 1 || target > depth) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    dc->s = dc->saved[static_cast<size_t>(target - 1)];
    dc->saved.resize(static_cast<size_t>(target - 1));
    // The restored state may have another clip region, and the clip object has no key to compare,
    // so the caches must be dropped by hand.
    ReleaseEngineObjects(*dc);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Documents and pages.

int StartDocW(HDC hdc, const DOCINFOW *lpdi) {
    Ref<DcObj> dc = NeedPrinter(hdc);
    if (!dc) return SP_ERROR;
    if (!lpdi || dc->inDoc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    // Only RAW data is taken; leaving the type out means the same.
    if (lpdi->lpszDatatype && wicmp(lpdi->lpszDatatype, u"RAW") != 0) {
        SetLastError(ERROR_INVALID_DATATYPE);
        return SP_ERROR;
    }
    // The library may name another output for the job.
    DOCINFOW di{sizeof(DOCINFOW), lpdi->lpszDocName, lpdi->lpszOutput, lpdi->lpszDatatype, lpdi->fwType};
    DOCEVENT_STARTDOC ev{&di};
    if (DocumentEvent(*dc, DOCUMENTEVENT_STARTDOC, sizeof ev, &ev, 0, nullptr) == DOCUMENTEVENT_FAILURE) {
        SetLastError(ERROR_PRINT_CANCELLED);
        return SP_ERROR;
    }
    // DOC_INFO_1W takes writable strings, hence the copies. A document without a name is passed to
    // the spooler as an empty string but to the driver as null.
    std::u16string name = di.lpszDocName ? di.lpszDocName : u"";
    std::u16string output = di.lpszOutput ? di.lpszOutput : u"";
    std::u16string raw = u"RAW";
    DOC_INFO_1W job{name.data(), di.lpszOutput ? output.data() : nullptr, raw.data()};
    DWORD id = StartDocPrinterW(dc->hPrinter, 1, reinterpret_cast<LPBYTE>(&job));
    bool started = id && dc->fe->StartDoc(di.lpszDocName ? name.c_str() : nullptr, id);
    if (!started) {
        // The library was told of a document that never started.
        DWORD err = GetLastError();
        // The spooler job exists only if it gave an id; then the driver was what failed, and the
        // job must not stay in the queue.
        if (id) AbortPrinter(dc->hPrinter);
        AbortEvent(*dc);
        SetLastError(err);
        return SP_ERROR;
    }
    dc->inDoc = true;
    dc->cancelled = false;
    dc->jobId = id;
    DocumentEvent(*dc, DOCUMENTEVENT_STARTDOCPOST, sizeof id, &id, 0, nullptr);
    return static_cast<int>(id);
}

// Needs an open document and no open page. If the library or the driver fails, no page is open but
// the document still is, and the application can end or abort it.
int StartPage(HDC hdc) {
    Ref<DcObj> dc = NeedPrinter(hdc);
    if (!dc) return SP_ERROR;
    if (!dc->inDoc || dc->inPage) {
        if (dc->inDoc) SetLastError(ERROR_INVALID_PARAMETER);
        else NoDocument(*dc);
        return SP_ERROR;
    }
    if (DocumentEvent(*dc, DOCUMENTEVENT_STARTPAGE, 0, nullptr, 0, nullptr) == DOCUMENTEVENT_FAILURE) {
        SetLastError(ERROR_PRINT_CANCELLED);
        return SP_ERROR;
    }
    if (!dc->fe->StartPage()) return SP_ERROR;
    dc->inPage = true;
    return 1;
}

int EndPage(HDC hdc) {
    Ref<DcObj> dc = NeedPrinter(hdc);
    if (!dc) return SP_ERROR;
    if (!dc->inPage) {
        if (dc->inDoc) SetLastError(ERROR_INVALID_PARAMETER);
        else NoDocument(*dc);
        return SP_ERROR;
    }
    DocumentEvent(*dc, DOCUMENTEVENT_ENDPAGE, 0, nullptr, 0, nullptr);
    // The application may cancel the job before its page goes out.
    if (dc->abortProc && !dc->abortProc(hdc, 0)) {
        AbortDocument(*dc);
        SetLastError(ERROR_PRINT_CANCELLED);
        return SP_ERROR;
    }
    // Cleared before the driver is asked, so a page the driver fails on counts as closed and
    // EndDoc can still finish the document.
    dc->inPage = false;
    if (!dc->fe->EndPage()) return SP_ERROR;
    return 1;
}

int EndDoc(HDC hdc) {
    Ref<DcObj> dc = NeedPrinter(hdc);
    if (!dc) return SP_ERROR;
    if (!dc->inDoc) {
        NoDocument(*dc);
        return SP_ERROR;
    }
    // An open page is ended first. If that failed because the job was aborted, the document is
    // gone and EndPage's error stands; if only the driver failed on the page, the document is
    // still open and goes on to its end.
    if (dc->inPage && EndPage(hdc) <= 0 && !dc->inDoc) return SP_ERROR;
    DocumentEvent(*dc, DOCUMENTEVENT_ENDDOC, 0, nullptr, 0, nullptr);
    BOOL ok = dc->fe->EndDoc();
    // Saved at once, because the abort calls below may change the last error.
    DWORD err = ok ? ERROR_SUCCESS : GetLastError();
    // The job's output is complete on disk before the library hears of
    // it: it may hand the file to another process.  A driver that could
    // not end the document left it cut short: that is no job.
    if (!ok) {
        AbortPrinter(dc->hPrinter);
    } else if (!EndDocPrinter(dc->hPrinter)) {
        ok = FALSE;
        err = GetLastError();
    }
    // Cleared before the event, so that an abort the library asks for from inside it finds no
    // document.
    dc->inDoc = dc->inPage = false;
    if (!ok) {
        // A document that could not be ended is no job: the library
        // learns it as an abort.
        AbortEvent(*dc);
        SetLastError(err);
        return SP_ERROR;
    }
    // Starts from a clean error, so that after a refusal one set by the library can be told from
    // none; in the latter case the job is reported as cancelled.
    SetLastError(ERROR_SUCCESS);
    if (DocumentEvent(*dc, DOCUMENTEVENT_ENDDOCPOST, 0, nullptr, 0, nullptr) == DOCUMENTEVENT_FAILURE) {
        if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_PRINT_CANCELLED);
        return SP_ERROR;
    }
    return 1;
}

int AbortDoc(HDC hdc) {
    Ref<DcObj> dc = NeedPrinter(hdc);
    if (!dc) return SP_ERROR;
    if (!dc->inDoc) {
        NoDocument(*dc);
        return SP_ERROR;
    }
    AbortDocument(*dc);
    return 1;
}

// EndPage calls the procedure with the DC and 0. A null procedure turns the check off.
int SetAbortProc(HDC hdc, ABORTPROC proc) {
    Ref<DcObj> dc = NeedPrinter(hdc);
    if (!dc) return SP_ERROR;
    dc->abortProc = proc;
    return 1;
}

// ---------------------------------------------------------------------------
// Escapes.

int ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return -1;
    if (!dc->IsPrinter()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    // Checked before the event, so neither the library nor the driver is given a size without a
    // buffer.
    if (cjInput < 0 || cjOutput < 0 || (cjInput && !lpInData) || (cjOutput && !lpOutData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    DOCEVENT_ESCAPE ev{iEscape, cjInput, lpInData};
    // The library sees each escape before it is carried out; its answer does not stop the escape.
    DocumentEvent(*dc, DOCUMENTEVENT_ESCAPE, sizeof ev, &ev, static_cast<ULONG>(cjOutput), lpOutData);
    // Before its driver is enabled (inside the create event) a DC has no
    // device to answer.
    if (!dc->fe) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }

    const GDIINFO &g = dc->fe->gdiInfo();
    // These codes are answered here without the driver, so a support query for one of them says
    // yes even if the driver has no escape entry.
    auto gdiAnswers = [](LONG code) { return code == GETPHYSPAGESIZE || code == GETPRINTINGOFFSET || code == QUERYESCSUPPORT; };
    if (iEscape == GETPHYSPAGESIZE || iEscape == GETPRINTINGOFFSET) {
        if (cjOutput < static_cast<int>(sizeof(POINT))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        // Both answers are in device units: a 4960 x 7016 sheet returns exactly those two numbers
        // in the POINT.
        POINT p = iEscape == GETPHYSPAGESIZE ? POINT{g.szlPhysSize.cx, g.szlPhysSize.cy}
                                              : POINT{g.ptlPhysOffset.x, g.ptlPhysOffset.y};
        std::memcpy(lpOutData, &p, sizeof p);
        return 1;
    }
    LONG asked = 0;
    bool query = iEscape == static_cast<int>(QUERYESCSUPPORT);
    if (query) {
        if (cjInput < static_cast<int>(sizeof(DWORD))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return -1;
        }
        // Copied byte by byte because the caller's buffer need not be aligned for a LONG.
        std::memcpy(&asked, lpInData, sizeof asked);
        if (gdiAnswers(asked)) return 1;
    }
    SURFOBJ *so = EscapeSurface(*dc);
    // Codes 256 to 1023 go to the driver's font management entry. For a support query the code
    // asked about decides, not the query's own, so a query about 256 is answered by the entry that
    // would carry it out.
    bool font = query ? (asked >= 256 && asked <= 1023) : (iEscape >= 256 && iEscape <= 1023);
    if (font) {
        auto fm = dc->fe->ddi<PFN_DrvFontManagement>(INDEX_DrvFontManagement);
        if (!fm) return 0;
        // Held in a local so that the font stays alive while the driver uses its font object.
        std::shared_ptr<Font> font = RealisedFont(*dc);
        return static_cast<int>(fm(so, font ? font->fontObj() : nullptr, static_cast<ULONG>(iEscape), static_cast<ULONG>(cjInput),
                                   const_cast<char *>(lpInData), static_cast<ULONG>(cjOutput), lpOutData));
    }
    auto esc = dc->fe->ddi<PFN_DrvEscape>(INDEX_DrvEscape);
    if (!esc) return 0;
    return static_cast<int>(esc(so, static_cast<ULONG>(iEscape), static_cast<ULONG>(cjInput),
                                const_cast<char *>(lpInData), static_cast<ULONG>(cjOutput), lpOutData));
}

int Escape(HDC hdc, int iEscape, int cjIn, LPCSTR pvIn, LPVOID pvOut) {
    // This older call has no output size, so one is derived: the two escapes that return a POINT
    // get room for it, and for the others the driver receives no output buffer.
    int out = (iEscape == GETPHYSPAGESIZE || iEscape == GETPRINTINGOFFSET) && pvOut ? sizeof(POINT) : 0;
    return ExtEscape(hdc, iEscape, cjIn, pvIn, out, static_cast<LPSTR>(out ? pvOut : nullptr));
}

// ---------------------------------------------------------------------------
// Device capabilities.

int GetDeviceCaps(HDC hdc, int index) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return 0;
    if (dc->type == DcObj::Memory) {
        SIZEL size = dc->DeviceSize();
        switch (index) {
        case TECHNOLOGY: return static_cast<int>(DT_RASDISPLAY);
        case HORZRES: return size.cx;
        case VERTRES: return size.cy;
        case BITSPIXEL: return dc->bitmap ? static_cast<int>(dc->bitmap->bpp) : 1;
        case PLANES: return 1;
        case LOGPIXELSX: return dc->logPixelsX;
        case LOGPIXELSY: return dc->logPixelsY;
        // Pixels to millimetres at 25.4 per inch, scaled by ten to stay in integers: 600 pixels at
        // 96 dpi are 600 * 254 / 960, rounded to 159.
        case HORZSIZE: return MulDiv(size.cx, 254, dc->logPixelsX * 10);
        case VERTSIZE: return MulDiv(size.cy, 254, dc->logPixelsY * 10);
        // Up to 8 bits per pixel the count is a power of two, 16 for 4 bits; deeper bitmaps answer
        // -1.
        case NUMCOLORS: return dc->bitmap && dc->bitmap->bpp <= 8 ? 1 << dc->bitmap->bpp : -1;
        case RASTERCAPS: return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
        case ASPECTX:
        case ASPECTY: return 36;
        // The diagonal of a 36 x 36 pixel: 36 times the square root of two is about 50.9.
        case ASPECTXY: return 51;
        default: return 0;
        }
    }
    const GDIINFO &g = dc->fe->gdiInfo();
    // Drivers may give the paper size in millimetres or, as a negative number, in micrometres.
    // -215900 becomes (215900 + 500) / 1000 = 216, rounded to the nearest millimetre; 216 stays
    // 216.
    auto mm = [](ULONG v) {
        LONG s = static_cast<LONG>(v);
        return s < 0 ? (-s + 500) / 1000 : s;  // micrometres when negative
    };
    switch (index) {
    case DRIVERVERSION: return static_cast<int>(g.ulVersion);
    case TECHNOLOGY: return static_cast<int>(g.ulTechnology);
    case HORZSIZE: return mm(g.ulHorzSize);
    case VERTSIZE: return mm(g.ulVertSize);
    case HORZRES: return static_cast<int>(g.ulHorzRes);
    case VERTRES: return static_cast<int>(g.ulVertRes);
    case BITSPIXEL: return static_cast<int>(g.cBitsPixel);
    case PLANES: return static_cast<int>(g.cPlanes);
    case NUMCOLORS: return static_cast<int>(g.ulNumColors);
    case NUMBRUSHES:
    case NUMPENS: return -1;
    case NUMFONTS: return static_cast<int>(dc->fe->devInfo().cFonts);
    case CURVECAPS: return 0x1FF;
    case LINECAPS: return 0xFE;
    case POLYGONALCAPS: return 0xFF;
    case TEXTCAPS: return static_cast<int>(g.flTextCaps);
    case CLIPCAPS: return 1;
    case RASTERCAPS:
    {
        SurfaceInfo info{};
        // Tells the application that the page is produced in bands, while HORZRES and VERTRES go
        // on describing the whole page.
        bool banding = dc->fe->hsurf() && GetSurfaceInfo(dc->fe->hsurf(), &info) && info.banding;
        return RC_BITBLT | RC_SCALING | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB |
               (banding ? RC_BANDING : 0);
    }
    case ASPECTX: return static_cast<int>(g.ulAspectX);
    case ASPECTY: return static_cast<int>(g.ulAspectY);
    case ASPECTXY: return static_cast<int>(g.ulAspectXY);
    case LOGPIXELSX: return static_cast<int>(g.ulLogPixelsX);
    case LOGPIXELSY: return static_cast<int>(g.ulLogPixelsY);
    case SIZEPALETTE: return 0;
    case COLORRES: return static_cast<int>(g.cBitsPixel);
    case PHYSICALWIDTH: return g.szlPhysSize.cx;
    case PHYSICALHEIGHT: return g.szlPhysSize.cy;
    case PHYSICALOFFSETX: return g.ptlPhysOffset.x;
    case PHYSICALOFFSETY: return g.ptlPhysOffset.y;
    case SCALINGFACTORX:
    case SCALINGFACTORY: return 0;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Attributes.

#define GDI_SETTER(Name, Get, Type, field, check, fail)         \
    Type Name(HDC hdc, Type v) {                                \
        Ref<DcObj> dc = NeedDc(hdc);                            \
        if (!dc) return fail;                                   \
        if (!(check)) {                                         \
            SetLastError(ERROR_INVALID_PARAMETER);              \
            return fail;                                        \
        }                                                       \
        Type old = static_cast<Type>(dc->s.field);              \
        dc->s.field = v;                                        \
        return old;                                             \
    }                                                           \
    Type Get(HDC hdc) {                                         \
        Ref<DcObj> dc = NeedDc(hdc);                            \
        return dc ? static_cast<Type>(dc->s.field) : fail;      \
    }

// Each line makes a setter and its getter. The setter returns the old value, and a refused value
// leaves the state unchanged. The failure value differs by attribute: 0 serves where it is no
// legal setting, but black is 0 as a colour and 0 is a normal character spacing, so those use
// values of their own.
GDI_SETTER(SetTextColor, GetTextColor, COLORREF, text, true, CLR_INVALID)
GDI_SETTER(SetBkColor, GetBkColor, COLORREF, bk, true, CLR_INVALID)
GDI_SETTER(SetBkMode, GetBkMode, int, bkMode, v == TRANSPARENT || v == OPAQUE, 0)
GDI_SETTER(SetROP2, GetROP2, int, rop2, v >= static_cast<int>(R2_BLACK) && v <= static_cast<int>(R2_WHITE), 0)
GDI_SETTER(SetPolyFillMode, GetPolyFillMode, int, fillMode, v == ALTERNATE || v == WINDING, 0)
GDI_SETTER(SetStretchBltMode, GetStretchBltMode, int, stretchMode, v >= 1 && v <= 4, 0)
GDI_SETTER(SetTextCharacterExtra, GetTextCharacterExtra, int, charExtra, true, static_cast<int>(0x80000000))
#undef GDI_SETTER

UINT SetTextAlign(HDC hdc, UINT align) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return GDI_ERROR_ALIGN;
    UINT old = dc->s.align;
    dc->s.align = align;
    return old;
}

UINT GetTextAlign(HDC hdc) {
    Ref<DcObj> dc = NeedDc(hdc);
    return dc ? dc->s.align : GDI_ERROR_ALIGN;
}

BOOL SetTextJustification(HDC hdc, int extra, int breaks) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return FALSE;
    // Without breaks there is nothing to spread the extra space over, so both fields are cleared:
    // an extra of 30 with 0 breaks is stored as 0 and 0.
    dc->s.justExtra = breaks > 0 ? extra : 0;
    dc->s.justBreaks = breaks > 0 ? breaks : 0;
    return TRUE;
}

BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT old) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return FALSE;
    if (old) *old = dc->s.brushOrg;
    // Cached brushes stay valid, since the origin is not part of them: the stretch and path
    // functions read it afresh at each draw.
    dc->s.brushOrg = POINT{x, y};
    return TRUE;
}

BOOL GetBrushOrgEx(HDC hdc, LPPOINT pt) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc || !pt) return FALSE;
    *pt = dc->s.brushOrg;
    return TRUE;
}

BOOL SetColorAdjustment(HDC hdc, const COLORADJUSTMENT *ca) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return FALSE;
    // The size must match exactly, since the whole structure is copied into the state.
    if (!ca || ca->caSize != sizeof(COLORADJUSTMENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    dc->s.ca = *ca;
    return TRUE;
}

BOOL GetColorAdjustment(HDC hdc, LPCOLORADJUSTMENT ca) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc || !ca) return FALSE;
    *ca = dc->s.ca;
    return TRUE;
}

BOOL SetMiterLimit(HDC hdc, FLOAT limit, FLOAT *old) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc) return FALSE;
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused along with values below 1.
    if (!(limit >= 1.0f)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (old) *old = dc->s.miter;
    dc->s.miter = limit;
    return TRUE;
}

BOOL GetMiterLimit(HDC hdc, FLOAT *limit) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc || !limit) return FALSE;
    *limit = dc->s.miter;
    return TRUE;
}

BOOL GetCurrentPositionEx(HDC hdc, LPPOINT pt) {
    Ref<DcObj> dc = NeedDc(hdc);
    if (!dc || !pt) return FALSE;
    *pt = dc->s.cur;
    return TRUE;
}

}  // extern "C"
