// Windows metafiles: the bytes checked record by record, and played as
// GDI calls on a DC with the picture's window filling a rectangle.

#include <algorithm>
#include <cstring>

#include "internal.h"

using namespace plat::gdi;
using namespace plat;

namespace {

// Nine 16-bit words, the only header length Check accepts.
constexpr size_t kHeaderBytes = 18;
// The largest metafile taken, 16777216 bytes; exactly that size still passes.
constexpr size_t kMaxBytes = size_t{16} << 20;

// The record functions Player::Play knows by name. Other values are skipped during playing, not
// treated as errors.
enum : WORD {
    META_EOF = 0x0000,
    META_SETBKCOLOR = 0x0201,
    META_SETBKMODE = 0x0102,
    META_SETROP2 = 0x0104,
    META_SETPOLYFILLMODE = 0x0106,
    META_SETTEXTCOLOR = 0x0209,
    META_SETWINDOWORG = 0x020B,
    META_SETWINDOWEXT = 0x020C,
    META_LINETO = 0x0213,
    META_MOVETO = 0x0214,
    META_SETTEXTALIGN = 0x012E,
    META_SELECTOBJECT = 0x012D,
    META_DELETEOBJECT = 0x01F0,
    META_CREATEPENINDIRECT = 0x02FA,
    META_CREATEFONTINDIRECT = 0x02FB,
    META_CREATEBRUSHINDIRECT = 0x02FC,
    META_ELLIPSE = 0x0418,
    META_RECTANGLE = 0x041B,
    META_POLYGON = 0x0324,
    META_POLYLINE = 0x0325,
    META_TEXTOUT = 0x0521,
};

// Values are put together byte by byte, low byte first, so the pointer needs no alignment and the
// host's byte order does not matter.
WORD Word(const BYTE *p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
SHORT Short(const BYTE *p) { return static_cast<SHORT>(Word(p)); }
// The high word is widened before the shift, since shifting it as a signed int could overflow. The
// bytes 34 12 78 56 give 0x56781234.
DWORD Dword(const BYTE *p) { return Word(p) | (static_cast<DWORD>(Word(p + 2)) << 16); }

// One record: its function and its parameter words.
struct Record {
    WORD function = 0;
    // Points into the metafile's bytes and owns nothing, so a record must not outlive them.
    const BYTE *params = nullptr;
    size_t words = 0;  // parameter words
    // The accessors do not check the index; the caller compares it with words first.
    SHORT s(size_t i) const { return Short(params + 2 * i); }
    WORD w(size_t i) const { return Word(params + 2 * i); }
    // Reads words i and i + 1, low word first, and drops the top byte: 0x3344 followed by 0xFF22
    // gives 0x223344.
    DWORD color(size_t i) const { return (w(i) | (static_cast<DWORD>(w(i + 1)) << 16)) & 0xFFFFFF; }
};

// Walks the records after the header; false when one leaves the data or
// the data ends before META_EOF.
template <class F>
bool Walk(const std::vector<BYTE> &bytes, F f) {
    // The header length is read before any size test, so the data must already have passed Check.
    size_t headerWords = Word(bytes.data() + 2);
    size_t at = headerWords * 2;
    while (at + 6 <= bytes.size()) {
        DWORD size = Dword(bytes.data() + at);
        // A record's size counts words and includes its own three-word head. A smaller size would
        // make size - 3 wrap around, and a size of zero would never advance. Dividing the
        // remaining bytes avoids overflow: with 10 bytes left, at most 5 words fit.
        if (size < 3 || size > (bytes.size() - at) / 2) return false;
        Record r{Word(bytes.data() + at + 4), bytes.data() + at + 6, size - 3};
        // The end record is not passed to f, and bytes after it are not looked at.
        if (r.function == META_EOF) return true;
        if (!f(r)) return false;
        at += size_t{size} * 2;
    }
    return false;
}

bool Check(const std::vector<BYTE> &bytes) {
    if (bytes.size() < kHeaderBytes || bytes.size() > kMaxBytes) return false;
    WORD type = Word(bytes.data()), headerWords = Word(bytes.data() + 2), version = Word(bytes.data() + 4);
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300)) return false;
    // The callback accepts every record, so this proves only that the record sizes are sound and
    // an end record exists. Parameter counts are checked later, in Player::Play.
    return Walk(bytes, [](const Record &) { return true; });
}

// Text of 8-bit characters in the system's code page.
std::u16string Text(const BYTE *p, size_t n) {
    std::u16string out(n, u'\0');
    // Buffer sizes go in and come back in bytes, hence the doubling here and the halving below. A
    // result of zero or less yields an empty string.
    INT got = EngMultiByteToWideChar(1252, out.data(), static_cast<INT>(n * 2), reinterpret_cast<const char *>(p),
                                     static_cast<INT>(n));
    out.resize(got > 0 ? static_cast<size_t>(got) / 2 : 0);
    return out;
}

class Player {
public:
    // The table has a fixed size, the object count from the header, and starts with all slots
    // free.
    Player(HDC hdc, WORD objects) : hdc_(hdc), objects_(objects, nullptr) {}
    ~Player() {
        // The DC's state comes back first, so no object is still selected.
        for (HGDIOBJ o : objects_)
            if (o) DeleteObject(o);
    }

    // False means a record too short for its parameters or a full object table, and it ends the
    // walk. The comma expressions discard the results of the GDI calls, so a drawing call that
    // fails does not stop the picture.
    bool Play(const Record &r) {
        switch (r.function) {
        case META_SETBKCOLOR:
            return Need(r, 2) && (SetBkColor(hdc_, r.color(0)), true);
        case META_SETBKMODE:
            return Need(r, 1) && (SetBkMode(hdc_, r.w(0)), true);
        case META_SETROP2:
            return Need(r, 1) && (SetROP2(hdc_, r.w(0)), true);
        case META_SETPOLYFILLMODE:
            return Need(r, 1) && (SetPolyFillMode(hdc_, r.w(0)), true);
        case META_SETTEXTCOLOR:
            return Need(r, 2) && (SetTextColor(hdc_, r.color(0)), true);
        case META_SETTEXTALIGN:
            return Need(r, 1) && (SetTextAlign(hdc_, r.w(0)), true);
        case META_SETWINDOWORG:
        case META_SETWINDOWEXT:
            return true;  // the picture's window is set once, before playing
        case META_MOVETO:
            // The record holds y before x, so the indexes run backwards.
            return Need(r, 2) && (MoveToEx(hdc_, r.s(1), r.s(0), nullptr), true);
        case META_LINETO:
            return Need(r, 2) && (LineTo(hdc_, r.s(1), r.s(0)), true);
        case META_RECTANGLE:
            // The parameters are stored as bottom, right, top, left, the reverse of the call's
            // order.
            return Need(r, 4) && (Rectangle(hdc_, r.s(3), r.s(2), r.s(1), r.s(0)), true);
        case META_ELLIPSE:
            return Need(r, 4) && (Ellipse(hdc_, r.s(3), r.s(2), r.s(1), r.s(0)), true);
        case META_POLYGON:
        case META_POLYLINE: {
            if (!Need(r, 1)) return false;
            size_t n = r.w(0);
            // Need has shown there is at least one word, so the subtraction cannot wrap. Three
            // points take six words plus the count, seven in all.
            if (n * 2 > r.words - 1) return false;
            std::vector<POINT> pts(n);
            // Unlike in the move and line records, each point here is stored x first.
            for (size_t i = 0; i < n; ++i) pts[i] = POINT{r.s(1 + 2 * i), r.s(2 + 2 * i)};
            // A shape of fewer than two points is accepted but not drawn.
            if (n >= 2) {
                if (r.function == META_POLYGON)
                    Polygon(hdc_, pts.data(), static_cast<int>(n));
                else
                    Polyline(hdc_, pts.data(), static_cast<int>(n));
            }
            return true;
        }
        case META_TEXTOUT: {
            if (!Need(r, 1)) return false;
            // The text is padded to whole words. Five characters take three words, so with the
            // count in word 0 the text fills words 1 to 3, y is word 4 and x is word 5, which
            // makes the six words required below.
            size_t n = r.w(0), words = (n + 1) / 2;
            if (words + 3 > r.words) return false;
            std::u16string text = Text(r.params + 2, n);
            TextOutW(hdc_, r.s(2 + words), r.s(1 + words), text.c_str(), static_cast<int>(text.size()));
            return true;
        }
        case META_CREATEPENINDIRECT:
            // The colour starts at word 3; word 2, the second half of the stored width point, is
            // passed over.
            return Need(r, 5) && Add(CreatePen(r.w(0) & PS_STYLE_MASK, r.s(1), r.color(3)));
        case META_CREATEBRUSHINDIRECT: {
            if (!Need(r, 4)) return false;
            LOGBRUSH lb{r.w(0), r.color(1), r.w(3)};
            // For pattern styles lbHatch stands for a handle or pointer, which a number from a
            // file cannot supply, so such brushes are made solid in the record's colour.
            if (lb.lbStyle != BS_SOLID && lb.lbStyle != BS_NULL && lb.lbStyle != BS_HATCHED) lb.lbStyle = BS_SOLID;
            return Add(CreateBrushIndirect(&lb));
        }
        case META_CREATEFONTINDIRECT: {
            // Nine words hold the five numbers and the eight single-byte fields; the face name is
            // whatever follows, possibly nothing.
            if (!Need(r, 9)) return false;
            LOGFONTW lf{};
            lf.lfHeight = r.s(0);
            lf.lfWidth = r.s(1);
            lf.lfEscapement = r.s(2);
            lf.lfOrientation = r.s(3);
            lf.lfWeight = r.s(4);
            const BYTE *b = r.params + 10;
            lf.lfItalic = b[0];
            lf.lfUnderline = b[1];
            lf.lfStrikeOut = b[2];
            lf.lfCharSet = b[3];
            lf.lfOutPrecision = b[4];
            lf.lfClipPrecision = b[5];
            lf.lfQuality = b[6];
            lf.lfPitchAndFamily = b[7];
            // The cap leaves room for the terminator in lfFaceName.
            size_t faceBytes = std::min<size_t>((r.words - 9) * 2, LF_FACESIZE - 1);
            const BYTE *face = r.params + 18;
            // The name ends at the first zero byte, or where the available bytes run out if there
            // is none.
            size_t len = std::find(face, face + faceBytes, 0) - face;
            std::u16string name = Text(face, len);
            wcopy(lf.lfFaceName, LF_FACESIZE, name.c_str());
            return Add(CreateFontIndirectW(&lf));
        }
        case META_SELECTOBJECT: {
            if (!Need(r, 1)) return false;
            WORD i = r.w(0);
            // An index beyond the table or on a free slot is ignored and playing goes on.
            if (i < objects_.size() && objects_[i]) SelectObject(hdc_, objects_[i]);
            return true;
        }
        case META_DELETEOBJECT: {
            if (!Need(r, 1)) return false;
            WORD i = r.w(0);
            if (i < objects_.size() && objects_[i]) {
                // A selected object gives way to a stock one of its kind first.
                HGDIOBJ o = objects_[i];
                DWORD type = GetObjectType(o);
                // An extended pen has its own object type, but the DC's current pen is asked for
                // as OBJ_PEN, so the type is translated for the comparison.
                if (GetCurrentObject(hdc_, type == OBJ_EXTPEN ? OBJ_PEN : type) == o)
                    SelectObject(hdc_, GetStockObject(type == OBJ_BRUSH  ? NULL_BRUSH
                                                      : type == OBJ_FONT ? DEVICE_DEFAULT_FONT
                                                                         : BLACK_PEN));
                DeleteObject(o);
                // Clearing the slot lets Add reuse it and keeps the destructor from deleting the
                // object a second time.
                objects_[i] = nullptr;
            }
            return true;
        }
        default:
            return true;
        }
    }

private:
    static bool Need(const Record &r, size_t words) { return r.words >= words; }

    // A new object takes the lowest free slot of the table.
    bool Add(HGDIOBJ o) {
        if (!o) return true;
        for (HGDIOBJ &slot : objects_)
            if (!slot) {
                slot = o;
                return true;
            }
        // With no slot to hold it the destructor would never reach this object, so it is deleted
        // here before the play is stopped.
        DeleteObject(o);
        return false;
    }

    HDC hdc_;
    // Owns the created objects. A null entry is a free slot, and the position is the index that
    // select and delete records use.
    std::vector<HGDIOBJ> objects_;
};

}  // namespace

namespace plat::gdi {
// For the fuzz target: the record walk of SetWinMetaFileBits.
bool CheckWinMetafile(const std::vector<BYTE> &bytes) { return Check(bytes); }
}  // namespace plat::gdi

extern "C" {

HENHMETAFILE SetWinMetaFileBits(UINT size, const BYTE *data, HDC, const METAFILEPICT *) {
    // The size is tested before the copy, so oversized data is turned away without allocating for
    // it.
    if (!data || size < kHeaderBytes || size > kMaxBytes) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto mf = std::make_shared<MetafileObj>();
    // The metafile keeps its own copy, so the caller's buffer is not needed after the call. The
    // check runs on this copy, before a handle exists.
    mf->bytes.assign(data, data + size);
    if (!Check(mf->bytes)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return static_cast<HENHMETAFILE>(Register(mf));
}

BOOL PlayEnhMetaFile(HDC hdc, HENHMETAFILE hemf, const RECT *rect) {
    Ref<DcObj> dc = NeedDc(hdc);
    Ref<MetafileObj> mf = Need<MetafileObj>(hemf);
    if (!dc || !mf) return FALSE;
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The picture's window: its first origin and extent records.
    POINT org{0, 0};
    SIZE ext{0, 0};
    bool haveOrg = false, haveExt = false;
    // A first pass that only looks for the window, which has to be known before anything is drawn.
    // Play therefore ignores these records later.
    Walk(mf->bytes, [&](const Record &r) {
        if (r.function == META_SETWINDOWORG && r.words >= 2 && !haveOrg) {
            org = POINT{r.s(1), r.s(0)};
            haveOrg = true;
        } else if (r.function == META_SETWINDOWEXT && r.words >= 2 && !haveExt) {
            ext = SIZE{r.s(1), r.s(0)};
            haveExt = true;
        }
        return true;
    });
    // One zero extent is enough to drop the window, since SetWindowExtEx would refuse it. The
    // origin is dropped with it.
    if (ext.cx == 0 || ext.cy == 0) {
        // Without a window the picture's units are the rectangle's.
        ext = SIZE{std::max<LONG>(rect->right - rect->left, 1), std::max<LONG>(rect->bottom - rect->top, 1)};
        org = POINT{0, 0};
    }
    POINT corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
    // The rectangle is in the caller's logical units, so it must be converted before the mapping
    // is changed below.
    if (!LPtoDP(hdc, corners, 2)) return FALSE;
    int saved = SaveDC(hdc);
    if (!saved) return FALSE;
    // The world is reset first because SetGraphicsMode refuses GM_COMPATIBLE while it is not
    // identity.
    ModifyWorldTransform(hdc, nullptr, MWT_IDENTITY);
    SetGraphicsMode(hdc, GM_COMPATIBLE);
    // The mode must be set before the extents, which the fixed modes ignore. A picture 1000 units
    // wide in a rectangle 250 device units wide is then drawn at quarter scale, independently in
    // each direction.
    SetMapMode(hdc, MM_ANISOTROPIC);
    SetWindowOrgEx(hdc, org.x, org.y, nullptr);
    SetWindowExtEx(hdc, ext.cx, ext.cy, nullptr);
    SetViewportOrgEx(hdc, corners[0].x, corners[0].y, nullptr);
    // An empty rectangle still gets an extent of 1, because zero would be refused and the earlier
    // extent would stay in force.
    SetViewportExtEx(hdc, std::max<LONG>(corners[1].x - corners[0].x, 1), std::max<LONG>(corners[1].y - corners[0].y, 1),
                     nullptr);
    // The picture starts from a known pen and brush instead of those the caller had selected.
    SelectObject(hdc, GetStockObject(BLACK_PEN));
    SelectObject(hdc, GetStockObject(WHITE_BRUSH));
    WORD objects = Word(mf->bytes.data() + 10);
    bool ok;
    {
        Player p(hdc, objects);
        // Playing stops at the first bad record, and what was drawn before it stays on the DC.
        ok = Walk(mf->bytes, [&](const Record &r) { return p.Play(r); });
        // This must stay inside the block, whether or not playing succeeded: Player's destructor
        // runs at the closing brace and deletes objects that may still be selected until the state
        // is restored.
        RestoreDC(hdc, saved);
    }
    if (!ok) SetLastError(ERROR_INVALID_DATA);
    return ok;
}

BOOL DeleteEnhMetaFile(HENHMETAFILE hemf) {
    // The handle must name a metafile before it is unregistered, so a handle to another kind of
    // object is not removed by this call.
    if (!Need<MetafileObj>(hemf)) return FALSE;
    Unregister(hemf);
    return TRUE;
}

}  // extern "C"
