// The PCL cursor, rectangle, colour and logical-operation primitives.
#include "primitives.h"

#include "brush.h"
#include "core.h"
#include "output.h"
#include "plat/base.h"
#include "plat/engine.h"

namespace pcl {
namespace {

bool InHpgl(const PDEV *pdev) {
    return pdev->iLanguage == PDL_HPGL || pdev->iLanguage == PDL_HPGL_LABEL;
}

LONG LargerResolution(const PDEV *pdev) {
    return pdev->iXRes > pdev->iYRes ? pdev->iXRes : pdev->iYRes;
}

// A length along x (or y) in the cursor unit: the larger resolution.
LONG ScaleX(const PDEV *pdev, LONG v) {
    if (pdev->iXRes == pdev->iYRes || pdev->iXRes <= 0)
        return v;
    return EngMulDiv(v, LargerResolution(pdev), pdev->iXRes);
}
LONG ScaleY(const PDEV *pdev, LONG v) {
    if (pdev->iXRes == pdev->iYRes || pdev->iYRes <= 0)
        return v;
    return EngMulDiv(v, LargerResolution(pdev), pdev->iYRes);
}

void RelativeMove(PDEV *pdev, LONG value, char axis) {
    if (value == 0)
        return;
    // Negating INT32_MIN would overflow; no page is that large.
    const LONG magnitude = value > 0 ? value : (value == INT32_MIN ? INT32_MAX : -value);
    WriteFormat(pdev, PDL_PCL, "\x1b*p%c%d%c", 3, value > 0 ? '+' : '-', magnitude, axis);
}

}  // namespace

// ---------------------------------------------------------------------------
// Cursor and print direction

void MoveCursorXY(PDEV *pdev, LONG x, LONG y) {
    WriteFormat(pdev, PDL_PCL, "\x1b*p%dx%dY", 2, ScaleX(pdev, x), ScaleY(pdev, y));
}

void MoveCursor(PDEV *pdev, POINTL pt, LONG mode, BOOL absoluteAllowed) {
    if (mode != CURSOR_PCL)
        return;
    PCLCACHE &c = pdev->cache;
    const bool xChanged = pt.x != c.iCursorX;
    const bool yChanged = pt.y != c.iCursorY;
    if (xChanged && yChanged) {
        const LONG direction = c.iPrintDirection;
        const bool rotated = direction != 0 && direction != PCL_CACHE_UNKNOWN;
        if (rotated)
            SetPrintDirection(pdev, 0);
        MoveCursorXY(pdev, pt.x, pt.y);
        if (rotated)
            SetPrintDirection(pdev, direction);
    } else if (!absoluteAllowed || (c.iPrintDirection != 0 && c.iPrintDirection != PCL_CACHE_UNKNOWN)) {
        // The printer moves relative to its rotated frame.
        const LONG dx = pt.x - c.iCursorX;
        const LONG dy = pt.y - c.iCursorY;
        LONG h = dx, v = dy;
        switch (c.iPrintDirection) {
        case 90: h = -dy; v = dx; break;
        case 180: h = -dx; v = -dy; break;
        case 270: h = dy; v = -dx; break;
        default: break;
        }
        RelativeMove(pdev, ScaleX(pdev, h), 'X');
        RelativeMove(pdev, ScaleY(pdev, v), 'Y');
    } else {
        if (xChanged)
            WriteFormat(pdev, PDL_PCL, "\x1b*p%dX", 1, ScaleX(pdev, pt.x));
        if (yChanged)
            WriteFormat(pdev, PDL_PCL, "\x1b*p%dY", 1, ScaleY(pdev, pt.y));
    }
    c.iCursorX = pt.x;
    c.iCursorY = pt.y;
}

void SetCursorCache(PDEV *pdev, POINTL pt, LONG mode) {
    if (mode == CURSOR_PCL) {
        pdev->cache.iCursorX = pt.x;
        pdev->cache.iCursorY = pt.y;
    } else {
        pdev->cache.iPenX = pt.x;
        pdev->cache.iPenY = pt.y;
    }
}

void SetPrintDirection(PDEV *pdev, LONG degrees) {
    if (degrees == pdev->cache.iPrintDirection)
        return;
    WriteFormat(pdev, PDL_PCL, "\x1b&a%dP", 1, degrees);
    pdev->cache.iPrintDirection = degrees;
}

// ---------------------------------------------------------------------------
// Logical operation and pixel placement

void SetLogicalOperation(PDEV *pdev, LONG rop) {
    if ((pdev->dwModelFlags & MODELFLAG_NO_LOGICAL_OP) != 0 ||
        (pdev->dwFlags & PDEVF_OBJECT_ROP_SET) != 0)
        return;
    if (rop != kRopDPSoon)
        rop &= 0xFF;
    PCLSTREAMCACHE &cached = pdev->cache.stream;
    const BOOL byMC = InHpgl(pdev) ? TRUE : FALSE;
    // An operation set in the other language may not hold in this one.
    if (cached.iLogicalOp == rop && cached.fLogicalOpByMC == byMC)
        return;
    cached.iLogicalOp = rop;
    cached.fLogicalOpByMC = byMC;
    ForgetHpglFillType(pdev);
    const LONG code = rop == kRopDPSoon ? 1 : rop;
    if (byMC) {
        if (rop == 1)
            WriteString(pdev, PDL_HPGL, "MC0");
        else
            WriteFormat(pdev, PDL_HPGL, "MC1,%d", 1, code);
    } else {
        WriteFormat(pdev, PDL_PCL, "\x1b*l%dO", 1, rop == 1 ? 252 : code);
    }
    pdev->dwFlags |= PDEVF_OBJECT_ROP_SET;
}

void SetPixelPlacement(PDEV *pdev, BOOL on) {
    const LONG value = on ? 1 : 0;
    if ((pdev->dwModelFlags & MODELFLAG_NO_PIXEL_PLACEMENT) != 0 ||
        pdev->cache.iPixelPlacement == value)
        return;
    if (InHpgl(pdev))
        WriteFormat(pdev, PDL_HPGL, "PP%d", 1, value);
    else
        WriteFormat(pdev, PDL_PCL, "\x1b*l%dR", 1, value);
    pdev->cache.iPixelPlacement = value;
}

void SetSourceTransparency(PDEV *pdev, LONG mode) {
    if (pdev->cache.iSourceTransparency == mode)
        return;
    WriteFormat(pdev, PDL_PCL, "\x1b*v%dN", 1, mode);
    pdev->cache.iSourceTransparency = mode;
}

BYTE MixToRop(MIX mix) {
    // A hatch in the transparent mode is filled, its source black, in a
    // pattern with white gaps, which leave the page below: the copy pen
    // and the mask pen alike as destination AND pattern.  The mask pen's
    // code leaves the page under a white source instead (which no fill
    // has): it tells the two apart, and only the copy pen's lines are
    // first whitened where they are lighter than the page (masking never
    // lightens).
    if ((mix & 0xFFFF) == 0x0B0D)
        return 160;
    if ((mix & 0xFFFF) == 0x0B09)
        return 168;
    // Codes outside 1 to 16 wrap into the table; a missing background is
    // the foreground.
    const ULONG fg = ((mix & 0xFF) - 1) & 15;
    const ULONG bgByte = (mix >> 8) & 0xFF;
    const ULONG bg = bgByte == 0 ? fg : (bgByte - 1) & 15;
    return static_cast<BYTE>(((fg & 0xC) << 4) | ((bg & 0xC) << 2) | ((fg & 3) << 2) | (bg & 3));
}

BYTE MixToTextRop(MIX mix) {
    auto rop = [](ULONG r2) -> BYTE {
        r2 = ((r2 - 1) & 15) + 1;
        return r2 == R2_COPYPEN ? 0xB8 : static_cast<BYTE>(17 * (r2 - 1));
    };
    const ULONG fgByte = mix & 0xFF;
    const ULONG bgByte = (mix >> 8) & 0xFF;
    const BYTE fg = rop(fgByte);
    const BYTE bg = bgByte == 0 ? fg : rop(bgByte);
    return static_cast<BYTE>((bg & 0xF0) | (fg & 0x0F));
}

void SetMixAsRop(PDEV *pdev, MIX mix) {
    if ((pdev->dwModelFlags & MODELFLAG_NO_LOGICAL_OP) != 0)
        return;
    SetLogicalOperation(pdev, MixToRop(mix));
}

void SetMixAsTextRop(PDEV *pdev, MIX mix) {
    if ((pdev->dwModelFlags & MODELFLAG_NO_LOGICAL_OP) != 0)
        return;
    SetLogicalOperation(pdev, MixToTextRop(mix));
}

// ---------------------------------------------------------------------------
// Rectangles

BOOL FillRect(PDEV *pdev, const RECTL *rect, BRUSHOBJ *brush, CLIPOBJ *clip) {
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SetLogicalOperation(pdev, 240);
    if ((clip != nullptr && clip->iDComplexity != DC_TRIVIAL) || InHpgl(pdev)) {
        const LONG rop = pdev->cache.stream.iLogicalOp;
        return HpglRectangle(pdev, rect, brush, rop == PCL_CACHE_UNKNOWN ? 240 : rop, clip);
    }
    // HP-GL/2 fills leave the printer placing on the grid's centres, where
    // a rule would lose its last column and row (a one-dot rule all of it).
    SetPixelPlacement(pdev, FALSE);
    MoveCursor(pdev, {rect->left, rect->top}, CURSOR_PCL, TRUE);
    // The printer has no palette: the rule is black, white (erasing what
    // lies below, as the page's opaque pattern transparency lets it) or
    // filled with the shade of its grey as the current pattern.
    const ULONG solid = brush != nullptr ? brush->iSolidColor : 0xFFFFFFFF;
    const DWORD colour = solid == 0xFFFFFFFF ? 0 : solid & 0x00FFFFFF;
    const LONG id = ShadeId(pdev, colour);
    LONG fill = 0;  // solid black
    if (id == PATTERN_WHITE) {
        fill = 1;
    } else if (id != PATTERN_BLACK) {
        SelectShadeId(pdev, id);
        fill = 5;
    }
    // The rectangle's size in the cursor unit (the same as device pixels
    // when the resolutions are equal).
    WriteFormat(pdev, PDL_PCL, "\x1b*c%da%db%dP", 3, ScaleX(pdev, rect->right - rect->left),
                ScaleY(pdev, rect->bottom - rect->top), fill);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Grey shades

LONG GreyLevel(const PDEV *pdev, DWORD colour) {
    DWORD w = pdev->dwGreyWeights;
    if (w == 0)
        w = 0x1C974D;  // 77, 151, 28
    const DWORD sum = (colour & 0xFF) * (w & 0xFF) + ((colour >> 8) & 0xFF) * ((w >> 8) & 0xFF) +
                      ((colour >> 16) & 0xFF) * ((w >> 16) & 0xFF);
    const LONG light = static_cast<LONG>((sum + 128) >> 8);
    return 255 - (light > 255 ? 255 : light);
}

LONG ShadeId(PDEV *pdev, DWORD colour) {
    return DownloadDitherCell(pdev, GreyLevel(pdev, colour & 0x00FFFFFF));
}

void SelectShade(PDEV *pdev, DWORD colour) { SelectShadeId(pdev, ShadeId(pdev, colour)); }

void SelectShadeId(PDEV *pdev, LONG id) {
    LONG &cached = pdev->cache.stream.iPattern;
    if (cached == id)
        return;
    cached = id;
    if (id == PATTERN_BLACK)
        WriteString(pdev, PDL_PCL, "\x1b*v0T");
    else if (id == PATTERN_WHITE)
        WriteString(pdev, PDL_PCL, "\x1b*v1T");
    else
        WriteFormat(pdev, PDL_PCL, "\x1b*c%dG\x1b*v4T", 1, id);
}

// ---------------------------------------------------------------------------
// Clip batches

ULONG MergeClipBatch(ClipBatch *batch) {
    ULONG n = 0;
    for (ULONG i = 0; i < batch->c; ++i) {
        const RECTL r = batch->arcl[i];
        bool joined = false;
        for (ULONG j = 0; j < n && !joined; ++j) {
            RECTL &m = batch->arcl[j];
            if (m.left == r.left && m.right == r.right && m.bottom == r.top) {
                m.bottom = r.bottom;
                joined = true;
            }
        }
        if (!joined)
            batch->arcl[n++] = r;
    }
    return n;
}

}  // namespace pcl
