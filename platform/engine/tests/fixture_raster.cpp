// A raster graphics library for the page tests: a 1-bit page drawn in
// bands (or whole, or on a device surface), drawing handed back to the
// engine, every call recorded in a log, and the page assembled from the
// bands as the driver would send it.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixture_raster.h"
#include "plat/base.h"
#include "plat/engine.h"
#include "plat/spooler.h"

namespace {

constexpr uint32_t kSig = 0x52535450;  // "RSTP"

// The default signature marks the object valid as soon as it is created, which is what Of looks
// for. bandTop is the page row where the current band starts.
struct Pdev {
    uint32_t signature = kSig;
    HDEV hdev = nullptr;
    HSURF hsurf = nullptr;
    HPALETTE hpal = nullptr;
    HANDLE printer = nullptr;
    LONG bandTop = 0;
};

// Read while the library runs, not just at start. Table reads the hook switches when the driver is
// enabled, so RastConfigure has to come before DrvEnableDriver.
RasterConfig g_config;
std::string g_log;
// The assembled 1-bit page, g_pitch bytes per row and g_config.height rows, with a 1 bit for
// white. StartPage sizes it, so EnableSurface must have set g_pitch by then.
std::vector<BYTE> g_page;
LONG g_pitch = 0;

void Log(const std::string &s) {
    if (!g_log.empty()) g_log += ' ';
    g_log += s;
}

// Gives "left,top-right,bottom", such as "0,0-10,5", or "-" for null. Four 32-bit numbers of up to
// 11 characters, three separators and the terminator need 48 bytes, so 64 is enough.
std::string Rect(const RECTL *r) {
    if (!r) return "-";
    char buf[64];
    snprintf(buf, sizeof buf, "%d,%d-%d,%d", r->left, r->top, r->right, r->bottom);
    return buf;
}

// A missing clip object counts as trivial, and whatever is neither trivial nor a rectangle is
// reported as complex.
std::string ClipKind(const CLIPOBJ *pco) {
    if (!pco || pco->iDComplexity == DC_TRIVIAL) return "trivial";
    return pco->iDComplexity == DC_RECT ? "rect" : "complex";
}

// Finds the Pdev behind a surface, or null when the surface is null, has no dhpdev, or carries
// another signature.
Pdev *Of(const SURFOBJ *pso) {
    auto *p = pso ? reinterpret_cast<Pdev *>(pso->dhpdev) : nullptr;
    return p && p->signature == kSig ? p : nullptr;
}

// Rows [0, rows) of the band go to the page from row `top`.
void KeepRows(const SURFOBJ *pso, LONG top, LONG rows) {
    // Stops at the page's last row, because the final band can reach past it: with height 100 and
    // 30-row bands, the band at 90 gives 10 rows and drops 20. Source rows step by lDelta and page
    // rows by g_pitch, so padding in the bitmap isn't copied.
    for (LONG y = 0; y < rows && top + y < g_config.height; ++y)
        std::memcpy(&g_page[static_cast<size_t>(top + y) * g_pitch],
                    static_cast<const BYTE *>(pso->pvScan0) + static_cast<ptrdiff_t>(y) * pso->lDelta, g_pitch);
}

// Sends one byte per finished page when writeJob is set. NextBand calls it after the last band,
// SendPage for a page that isn't banded.
void WriteJob(Pdev *p) {
    if (!g_config.writeJob) return;
    DWORD written = 0;
    char page = 'P';
    EngWritePrinter(p->printer, &page, 1, &written);
}

DHPDEV EnablePDEV(DEVMODEW *, LPWSTR, ULONG cPat, HSURF *pats, ULONG cjCaps, GDIINFO *gdi, ULONG cjDev,
                  DEVINFO *di, HDEV, LPWSTR, HANDLE printer) {
    // Checked before anything is written or allocated, so a short buffer leaves both structures
    // untouched.
    if (cjCaps < sizeof(GDIINFO) || cjDev < sizeof(DEVINFO)) return nullptr;
    *gdi = GDIINFO{};
    gdi->ulTechnology = DT_RASPRINTER;
    gdi->ulHorzRes = static_cast<ULONG>(g_config.width);
    gdi->ulVertRes = static_cast<ULONG>(g_config.height);
    gdi->cBitsPixel = 1;
    gdi->ulLogPixelsX = gdi->ulLogPixelsY = static_cast<ULONG>(g_config.dpi);
    gdi->szlPhysSize = g_config.physSize;
    gdi->ptlPhysOffset = g_config.physOffset;
    *di = DEVINFO{};
    auto *p = new Pdev;
    p->printer = printer;
    if (g_config.device) {
        di->flGraphicsCaps = GCAPS_BEZIERS | GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL;
        di->iDitherFormat = BMF_24BPP;
        p->hpal = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
    } else {
        // The dither capabilities are announced under the same switch that makes Table add
        // DitherColor, so the engine isn't promised an entry point that is absent.
        di->flGraphicsCaps = g_config.hookDither ? GCAPS_MONO_DITHER | GCAPS_COLOR_DITHER : 0;
        di->iDitherFormat = BMF_1BPP;
        // Must match the cell DitherColor fills, which is 32 by 32 pixels.
        di->cxDither = di->cyDither = 32;
        ULONG colors[2] = {0x000000, 0xFFFFFF};
        p->hpal = EngCreatePalette(PAL_INDEXED, 2, colors, 0, 0, 0);
    }
    // The engine gets the handle, but the Pdev keeps it too and DisablePDEV deletes it.
    di->hpalDefault = p->hpal;
    for (ULONG i = 0; i < cPat; ++i) pats[i] = nullptr;
    return reinterpret_cast<DHPDEV>(p);
}

// EnableSurface passes this hdev to EngAssociateSurface, so this call has to come first.
void CompletePDEV(DHPDEV dhpdev, HDEV hdev) { reinterpret_cast<Pdev *>(dhpdev)->hdev = hdev; }

void DisablePDEV(DHPDEV dhpdev) {
    auto *p = reinterpret_cast<Pdev *>(dhpdev);
    EngDeletePalette(p->hpal);
    p->signature = 0;
    delete p;
}

HSURF EnableSurface(DHPDEV dhpdev) {
    auto *p = reinterpret_cast<Pdev *>(dhpdev);
    SIZEL page{g_config.width, g_config.height};
    HSURF h;
    FLONG hooks;
    if (g_config.device) {
        h = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(p), page, BMF_1BPP);
        hooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_PAINT | HOOK_STROKEPATH | HOOK_FILLPATH |
                HOOK_STROKEANDFILLPATH | HOOK_COPYBITS;
    } else {
        // A bandHeight of 0 means one bitmap as tall as the page.
        LONG rows = g_config.bandHeight ? g_config.bandHeight : g_config.height;
        h = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{page.cx, rows}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr));
        // Only a bitmap shorter than the page is marked for banding. A bandHeight equal to the
        // page height therefore behaves as a whole page and is collected by SendPage.
        if (h && rows < page.cy) EngMarkBandingSurface(h);
        hooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_COPYBITS;
    }
    if (!h || !EngAssociateSurface(h, p->hdev, hooks)) return nullptr;
    p->hsurf = h;
    // Whole bytes per row, rounded up: a width of 100 gives 13. StartPage, KeepRows and CopyBits
    // all rely on it.
    g_pitch = (page.cx + 7) / 8;
    return h;
}

// Reads the surface handle from the Pdev, so it must run before DisablePDEV frees that.
void DisableSurface(DHPDEV dhpdev) {
    auto *p = reinterpret_cast<Pdev *>(dhpdev);
    EngDeleteSurface(p->hsurf);
}

BOOL StartDoc(SURFOBJ *, LPWSTR name, DWORD job) {
    Log("StartDoc(" + plat::to_utf8(name) + "," + std::to_string(job) + ")");
    return TRUE;
}

// Sets the band's bits to 1, matching the 0xFF that StartPage fills the page with.
void White(SURFOBJ *pso) {
    RECTL all{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy};
    EngEraseSurface(pso, &all, 0xFFFFFFFF);
}

BOOL StartPage(SURFOBJ *pso) {
    Log("StartPage");
    // Gives each page a fresh white buffer, so nothing drawn on the previous page remains.
    g_page.assign(static_cast<size_t>(g_pitch) * g_config.height, 0xFF);
    // A device surface has no bitmap of its own to erase; its pixels reach g_page through
    // CopyBits.
    if (!g_config.device) White(pso);
    if (Pdev *p = Of(pso)) p->bandTop = 0;
    return TRUE;
}

BOOL SendPage(SURFOBJ *pso) {
    Log("SendPage");
    // Takes the bitmap as starting at page row 0, which fits the unbanded case; bands are
    // collected by NextBand instead.
    if (!g_config.device) KeepRows(pso, 0, pso->sizlBitmap.cy);
    if (Pdev *p = Of(pso)) WriteJob(p);
    return TRUE;
}

BOOL EndDoc(SURFOBJ *, FLONG fl) {
    Log("EndDoc(" + std::to_string(fl) + ")");
    // The forced failure hits only a normal end. A call with ED_ABORTDOC still succeeds, so the
    // clean-up after a failed document can be followed.
    if (g_config.failEndDoc && !(fl & ED_ABORTDOC)) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    return TRUE;
}

BOOL StartBanding(SURFOBJ *pso, POINTL *org) {
    Log("StartBanding");
    Of(pso)->bandTop = 0;
    *org = POINTL{0, 0};
    return TRUE;
}

BOOL NextBand(SURFOBJ *pso, POINTL *org) {
    Pdev *p = Of(pso);
    // The finished band has to be copied out before White erases the bitmap for the next one.
    KeepRows(pso, p->bandTop, pso->sizlBitmap.cy);
    p->bandTop += pso->sizlBitmap.cy;
    // With height 100 and 30-row bands, bandTop goes 30, 60, 90, then 120, so the fourth call
    // writes the job byte and returns -1,-1 to say there are no more bands.
    if (p->bandTop >= g_config.height) {
        WriteJob(p);
        *org = POINTL{-1, -1};
    } else {
        White(pso);
        *org = POINTL{0, p->bandTop};
    }
    // Logged last so that the entry shows the origin handed back, not the one passed in.
    Log("NextBand(" + std::to_string(org->x) + "," + std::to_string(org->y) + ")");
    return TRUE;
}

BOOL BitBlt(SURFOBJ *trg, SURFOBJ *src, SURFOBJ *mask, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *r, POINTL *ps,
            POINTL *pm, BRUSHOBJ *pbo, POINTL *pb, ROP4 rop) {
    char hex[8];
    snprintf(hex, sizeof hex, "%04X", rop);
    Log(std::string("BitBlt(") + hex + " " + Rect(r) + " " + ClipKind(pco) + ")");
    // Asking for the realized brush makes the engine call RealizeBrush when that is hooked. The
    // result isn't used; the call is there for its log entry.
    if (pbo && pbo->iSolidColor == BRUSHOBJ_NOT_SOLID && g_config.realizeInBlt) BRUSHOBJ_pvGetRbrush(pbo);
    // Sources of other formats are halftoned, as the printer's core does.
    if (src && src->iBitmapFormat != trg->iBitmapFormat) {
        // A source rectangle of the same size as the target, so the stretch is one to one and just
        // converts the format. A target of 10,20-30,50 with ps at 5,5 gives 5,5-25,35.
        RECTL s{ps->x, ps->y, ps->x + (r->right - r->left), ps->y + (r->bottom - r->top)};
        return EngStretchBlt(trg, src, nullptr, pco, pxlo, nullptr, nullptr, r, &s, nullptr, HALFTONE);
    }
    return EngBitBlt(trg, src, mask, pco, pxlo, r, ps, pm, pbo, pb, rop);
}

BOOL StretchBlt(SURFOBJ *trg, SURFOBJ *src, SURFOBJ *mask, CLIPOBJ *pco, XLATEOBJ *pxlo, COLORADJUSTMENT *pca,
                POINTL *ht, RECTL *d, RECTL *s, POINTL *pm, ULONG) {
    Log("StretchBlt(" + Rect(d) + " " + ClipKind(pco) + ")");
    POINTL zero{0, 0};
    // Asks for HALFTONE whatever mode the caller passed, and uses origin 0,0 when no halftone
    // origin is given.
    return EngStretchBlt(trg, src, mask, pco, pxlo, pca, ht ? ht : &zero, d, s, pm, HALFTONE);
}

BOOL CopyBits(SURFOBJ *trg, SURFOBJ *src, CLIPOBJ *pco, XLATEOBJ *pxlo, RECTL *d, POINTL *ps) {
    // The engine can't draw on a device surface, so this branch copies the bits to g_page itself.
    // Other targets go back to EngCopyBits below.
    if (trg->iType == STYPE_DEVICE) {
        // The engine's halftoned picture for the device: kept on the page.
        std::string entry = "CopyBits(" + Rect(d) + " " + std::to_string(src->iBitmapFormat);
        // For a two-entry colour table, the log also shows what bits 0 and 1 translate to.
        if (pxlo && (pxlo->flXlate & XO_TABLE) && pxlo->cEntries == 2) {
            char buf[32];
            snprintf(buf, sizeof buf, " %06X,%06X", pxlo->pulXlate[0], pxlo->pulXlate[1]);
            entry += buf;
        }
        Log(entry + ")");
        for (LONG y = 0; y < d->bottom - d->top; ++y)
            for (LONG x = 0; x < d->right - d->left; ++x) {
                LONG px = d->left + x, py = d->top + y;
                // Skips pixels off the page, which would otherwise index outside g_page.
                if (px < 0 || py < 0 || px >= g_config.width || py >= g_config.height) continue;
                const BYTE *row = static_cast<const BYTE *>(src->pvScan0) + static_cast<ptrdiff_t>(ps->y + y) * src->lDelta;
                // The leftmost pixel is the highest bit. Source column 10 lies in byte 1 and is
                // shifted down by 5; the line that writes page column 10 uses the matching mask,
                // 0x80 >> 2 = 0x20.
                int bit = (row[(ps->x + x) / 8] >> (7 - (ps->x + x) % 8)) & 1;
                BYTE &b = g_page[static_cast<size_t>(py) * g_pitch + px / 8];
                b = static_cast<BYTE>(bit ? b | (0x80 >> (px % 8)) : b & ~(0x80 >> (px % 8)));
            }
        return TRUE;
    }
    Log("CopyBits(" + Rect(d) + " " + ClipKind(pco) + ")");
    return EngCopyBits(trg, src, pco, pxlo, d, ps);
}

// Draws nothing. Returning TRUE tells the engine the call was handled, so only the log shows it.
BOOL Paint(SURFOBJ *, CLIPOBJ *pco, BRUSHOBJ *, POINTL *, MIX mix) {
    Log("Paint(" + ClipKind(pco) + " " + std::to_string(mix) + ")");
    return TRUE;
}

BOOL FillPath(SURFOBJ *, PATHOBJ *ppo, CLIPOBJ *, BRUSHOBJ *, POINTL *, MIX, FLONG fl) {
    PATHOBJ_vEnumStart(ppo);
    PATHDATA pd;
    int figures = 0;
    BOOL more;
    do {
        // A FALSE return still delivers a last batch in pd, so the flags are checked before the
        // loop ends.
        more = PATHOBJ_bEnum(ppo, &pd);
        // Only the record that opens a subpath has this flag, so a figure split over several
        // records counts once.
        if (pd.flags & PD_BEGINSUBPATH) ++figures;
    } while (more);
    Log("FillPath(" + std::string(fl & FP_WINDINGMODE ? "winding" : "alternate") + " " + std::to_string(figures) + ")");
    return TRUE;
}

BOOL StrokePath(SURFOBJ *, PATHOBJ *, CLIPOBJ *, XFORMOBJ *, BRUSHOBJ *, POINTL *, LINEATTRS *, MIX) {
    Log("StrokePath");
    // The call is logged even when it is set to fail.
    return g_config.failStroke ? FALSE : TRUE;
}

BOOL RealizeBrush(BRUSHOBJ *pbo, SURFOBJ *target, SURFOBJ *pattern, SURFOBJ *, XLATEOBJ *pxlo, ULONG iHatch) {
    char buf[96];
    // Translates the pattern's colour indices 0 and 1 so the log shows which target colours they
    // become.
    ULONG c0 = XLATEOBJ_iXlate(pxlo, 0), c1 = XLATEOBJ_iXlate(pxlo, 1);
    snprintf(buf, sizeof buf, "RealizeBrush(%X %dx%d/%u %X,%X %s)", iHatch, pattern->sizlBitmap.cx,
             pattern->sizlBitmap.cy, pattern->iBitmapFormat, c0, c1, Of(target) ? "dev" : "?");
    Log(buf);
    if (g_config.failRealize) return FALSE;
    // The memory comes from the engine and belongs to the brush, so it isn't freed here. The 8
    // bytes hold the two ULONGs written below.
    auto *mem = static_cast<ULONG *>(BRUSHOBJ_pvAllocRbrush(pbo, 8));
    if (!mem) return FALSE;
    mem[0] = iHatch;
    mem[1] = 0x52425253;
    return TRUE;
}

// 32 x 32, white (1) where the colour's grey is above a fixed order.
ULONG DitherColor(DHPDEV, ULONG, ULONG rgb, ULONG *pul) {
    char buf[32];
    snprintf(buf, sizeof buf, "DitherColor(%06X)", rgb);
    Log(buf);
    // Weights the low, middle and high colour bytes by 77, 151 and 28, which add up to 256; the
    // 128 rounds. White gives 255 and black 0.
    ULONG grey = ((rgb & 0xFF) * 77 + ((rgb >> 8) & 0xFF) * 151 + ((rgb >> 16) & 0xFF) * 28 + 128) >> 8;
    auto *bytes = reinterpret_cast<BYTE *>(pul);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            BYTE &b = bytes[y * 4 + x / 8];
            // Thresholds run from 0 to 248 in steps of 8, and each row holds every one once. Grey
            // 0 sets no bits, 255 sets all, and 128 sets 16 of 32 in each row. Bits are only set,
            // never cleared, so pul must arrive zeroed.
            if (static_cast<ULONG>(((x * 7 + y * 13) % 32) * 8) < grey) b |= static_cast<BYTE>(0x80 >> (x % 8));
        }
    return DCR_HALFTONE;
}

ULONG Escape(SURFOBJ *, ULONG iEsc, ULONG cjIn, PVOID, ULONG cjOut, PVOID pvOut) {
    Log("Escape(" + std::to_string(iEsc) + "," + std::to_string(cjIn) + ")");
    // Reports every escape as unsupported, yet any other code sent directly succeeds and fills the
    // output buffer with 0xAB, so a caller can see how many bytes were written.
    if (iEsc == QUERYESCSUPPORT) return 0;
    if (pvOut) std::memset(pvOut, 0xAB, cjOut);
    return 1;
}

std::vector<DRVFN> Table() {
    std::vector<DRVFN> t = {
        {INDEX_DrvEnablePDEV, reinterpret_cast<PFN>(&EnablePDEV)},
        {INDEX_DrvCompletePDEV, reinterpret_cast<PFN>(&CompletePDEV)},
        {INDEX_DrvDisablePDEV, reinterpret_cast<PFN>(&DisablePDEV)},
        {INDEX_DrvEnableSurface, reinterpret_cast<PFN>(&EnableSurface)},
        {INDEX_DrvDisableSurface, reinterpret_cast<PFN>(&DisableSurface)},
        {INDEX_DrvStartDoc, reinterpret_cast<PFN>(&StartDoc)},
        {INDEX_DrvEscape, reinterpret_cast<PFN>(&Escape)},
        {INDEX_DrvStartPage, reinterpret_cast<PFN>(&StartPage)},
        {INDEX_DrvSendPage, reinterpret_cast<PFN>(&SendPage)},
        {INDEX_DrvEndDoc, reinterpret_cast<PFN>(&EndDoc)},
        {INDEX_DrvStartBanding, reinterpret_cast<PFN>(&StartBanding)},
        {INDEX_DrvNextBand, reinterpret_cast<PFN>(&NextBand)},
        {INDEX_DrvBitBlt, reinterpret_cast<PFN>(&BitBlt)},
        {INDEX_DrvStretchBlt, reinterpret_cast<PFN>(&StretchBlt)},
        {INDEX_DrvCopyBits, reinterpret_cast<PFN>(&CopyBits)},
        {INDEX_DrvPaint, reinterpret_cast<PFN>(&Paint)},
        {INDEX_DrvFillPath, reinterpret_cast<PFN>(&FillPath)},
        {INDEX_DrvStrokePath, reinterpret_cast<PFN>(&StrokePath)},
    };
    // Optional hooks are left out of the table altogether when switched off, so the engine sees a
    // library without them.
    if (g_config.hookRealize) t.push_back({INDEX_DrvRealizeBrush, reinterpret_cast<PFN>(&RealizeBrush)});
    if (g_config.hookDither) t.push_back({INDEX_DrvDitherColor, reinterpret_cast<PFN>(&DitherColor)});
    return t;
}

// Kept at file scope because pdrvfn points into it after DrvEnableDriver returns. Enabling again
// replaces the contents, which can invalidate the earlier pointer.
std::vector<DRVFN> g_table;

}  // namespace

PLAT_EXPORT BOOL DrvEnableDriver(ULONG, ULONG cj, DRVENABLEDATA *pded) {
    if (cj < sizeof(DRVENABLEDATA) || !pded) return FALSE;
    g_table = Table();
    pded->iDriverVersion = DDI_DRIVER_VERSION_NT5;
    pded->c = static_cast<ULONG>(g_table.size());
    pded->pdrvfn = g_table.data();
    return TRUE;
}

// Takes a copy, so the caller's structure needn't outlive the call. The log is cleared, but the
// page and pitch stay until the next surface and page.
PLAT_EXPORT void RastConfigure(const RasterConfig *config) {
    g_config = *config;
    g_log.clear();
}

// Reading empties the log, so each call returns what was recorded since the last one. The text
// stays valid until the next call.
PLAT_EXPORT const char *RastLog() {
    // A plain static: thread-local storage of a library that is loaded and
    // unloaded at run time trips the leak checker's scan at exit.
    static std::string last;
    last = g_log;
    g_log.clear();
    return last.c_str();
}

// Row y starts at y times the returned pitch. The pointer holds until StartPage refills the
// buffer, so read the page before the next one starts.
PLAT_EXPORT const BYTE *RastPage(LONG *pitch) {
    *pitch = g_pitch;
    return g_page.data();
}
