// The engine's font records behind plat::Font: TrueType faces read with
// FreeType (system files and memory fonts), device faces of a PDEV, and
// the realized font with its glyph cache.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "plat/engine.h"
#include "plat/fontmap.h"

struct FT_FaceRec_;

namespace plat::eng {

// Every FreeType call goes under this lock.
std::mutex &FreeTypeLock();

// The bytes of a font, the process's own: a font file read whole, or a
// memory font's copy.  A file is not mapped: one cut short or rewritten
// in place under the process (a font package upgraded between two jobs)
// would kill it at the next page of it that FreeType or the driver read.
class FaceImage {
public:
    explicit FaceImage(std::string held) : held_(std::move(held)) {}
    // The file read whole; null when it cannot be read.  Anything but a
    // regular file (a FIFO put in a font's place) is refused at once.
    static std::shared_ptr<const FaceImage> FromFile(const std::string &path);
    const BYTE *data() const { return reinterpret_cast<const BYTE *>(held_.data()); }
    size_t size() const { return held_.size(); }

private:
    std::string held_;
};

// A TrueType face: one face of a file or of a memory font.
struct FaceSource {
    std::string path;                          // system font file, or empty
    std::shared_ptr<const FaceImage> bytes;    // the whole file, had on first use
    long index = 0;                                   // face within a collection
    std::u16string family, full, style;
    USHORT weight = FW_NORMAL;
    USHORT selection = 0;    // the IFIMETRICS' fsSelection (FM_SEL_*)
    bool italic = false;
    bool fixedPitch = false;
    bool symbol = false;     // a symbol-encoded cmap
    bool trueType = false;   // glyf outlines (a file the driver may download)
    BYTE family4 = FF_DONTCARE;  // the family nibble (FF_*)
    ULONG_PTR ttUniq = 0;
    HANDLE memoryFont = nullptr;  // the AddMemoryFont handle it came with
    // The IFIMETRICS (with names and simulations), built on first use.
    std::vector<BYTE> ifi;

    // The IFIMETRICS' character set and pitch and family.
    BYTE charSet() const { return symbol ? SYMBOL_CHARSET : ANSI_CHARSET; }
    BYTE pitchAndFamily() const { return static_cast<BYTE>((fixedPitch ? FIXED_PITCH : VARIABLE_PITCH) | family4); }
};

// The file bytes of a face, read when first needed; null when the file
// cannot be read.
std::shared_ptr<const FaceImage> FaceBytes(FaceSource &src);
// The face's IFIMETRICS; null when FreeType cannot open it.
const IFIMETRICS *FaceIfi(FaceSource &src);
// Memory fonts (newest first), then system fonts.
std::vector<std::shared_ptr<FaceSource>> AllFaces();
// Those of AllFaces whose family, as a LOGFONTW's face name holds it,
// equals `family` without regard to case.
std::vector<std::shared_ptr<FaceSource>> FacesOfFamily(const WCHAR *family);
// Opens a FreeType face of the source (under FreeTypeLock); null on failure.
FT_FaceRec_ *OpenFace(FaceSource &src);
void CloseFace(FT_FaceRec_ *face);

// A device font of a PDEV as the mapper sees it.
struct DeviceFace {
    ULONG iFace = 0;
    const IFIMETRICS *ifi = nullptr;
    std::u16string family, full, style;
    std::unordered_map<WCHAR, HGLYPH> glyphs;  // from the driver's glyph set
    std::unordered_map<HGLYPH, WCHAR> chars;   // each glyph's lowest character there
    ULONG nGlyphs = 0;
};

// A realized device font's way back to its DC, cut when the DC goes.
struct DcLink {
    std::mutex mu;
    const PrinterDC::State *st = nullptr;
};

// A device font's handle of a character its face lacks: the glyph of its
// linked TrueType face, with this bit set.  Such glyphs are never handed
// to the driver with the device font.
constexpr HGLYPH kLinkedGlyph = 0x40000000;

// A glyph rendered for FONTOBJ_cGetGlyphs.
struct GlyphEntry {
    GLYPHDATA gd{};
    std::vector<BYTE> bits;  // GLYPHBITS: origin, size, rows
};

}  // namespace plat::eng

namespace plat {

struct Font::Impl {
    bool device = false;
    LOGFONTW lf{};
    XFORML xform{1, 0, 0, 1, 0, 0};
    FontMetrics metrics;
    std::u16string family, full, style;
    FLONG sims = 0;  // FO_SIM_BOLD, FO_SIM_ITALIC
    FONTOBJ *pfo = nullptr;
    mutable const IFIMETRICS *ifi = nullptr;
    mutable std::mutex mu;  // the caches below
    mutable std::unordered_map<HGLYPH, LONG> advances;

    // TrueType.
    std::shared_ptr<eng::FaceSource> source;
    std::shared_ptr<const eng::FaceImage> bytes;
    FT_FaceRec_ *face = nullptr;
    bool upright = false;  // the face at its size is the whole transform
    double ftMatrix[4] = {1, 0, 0, 1};  // the rest of the transform, FreeType's y-up
    // The glyphs rendered, kept up to a number of bytes (oldest given up
    // first); a glyph too large to keep is held alone until the next.
    mutable std::map<HGLYPH, std::unique_ptr<eng::GlyphEntry>> glyphs;
    mutable std::deque<HGLYPH> glyphOrder;
    mutable size_t glyphBytes = 0;
    mutable std::unique_ptr<eng::GlyphEntry> unkept;

    // Device fonts: the DC, and the PDEV whose records ifi and dface are.
    std::shared_ptr<eng::DcLink> dc;
    mutable std::shared_ptr<const eng::DeviceFace> dface;
    mutable DHPDEV dhpdev = nullptr;
    // Each glyph drawn so far: its glyph in the linked TrueType face, as
    // the records of dhpdev have its character (under mu).
    mutable std::unordered_map<HGLYPH, HGLYPH> linkedGlyphs;
    // The request's extra transform, and the TrueType face of the same
    // request that draws the characters the device face lacks, realized
    // when one is first met (null when there is none).
    FLOAT extra[4] = {1, 0, 0, 1};
    bool hasExtra = false;
    mutable std::mutex linkMu;
    mutable bool linkTried = false;
    mutable std::shared_ptr<Font> linked;

    ~Impl();

    // A device font after the DC's PDEV was reset takes the new PDEV's
    // records of its row.
    void Sync() const;

    HGLYPH Glyph(WCHAR c) const;
    // A device font's linked TrueType face, realized on first use.
    std::shared_ptr<Font> Linked() const;
    LONG Advance(HGLYPH hg) const;
    ULONG GlyphCount() const;
    // The glyph's data and bitmap; a device font's is its character's in
    // the linked TrueType face.  Null for a bad handle.  Valid until the
    // next Render of this font.
    const eng::GlyphEntry *Render(HGLYPH hg) const;
    // Loads the glyph's outline into the face's slot as the font draws it
    // (emboldened, slanted, turned); its advance in pixels, y up.  Under
    // mu and the FreeType lock; false when it has no outline.
    bool LoadOutline(HGLYPH hg, double &advX, double &advY) const;
    // Keeps a rendered glyph within the bound; where it now lies.  Under mu.
    const eng::GlyphEntry *Keep(HGLYPH hg, std::unique_ptr<eng::GlyphEntry> entry) const;
};

// A string laid out for a text call: its glyphs (origins in device
// pixels), characters, STROBJ flags and box, and the underline and
// strike-out rectangles of its font (ended by an all-zero rectangle; only
// the terminator when there are none).  `reach` is the box widened by what
// glyph ink can reach beyond it.
struct TextRun {
    std::vector<GLYPHPOS> glyphs;
    std::u16string chars;
    FLONG accel = 0;
    ULONG charInc = 0;
    RECTL box{};
    RECTL reach{};
    std::vector<RECTL> extra;
    DWORD codePage = 0;
};
bool BuildTextRun(const Font &font, POINTL origin, const WCHAR *text, ULONG count, const LONG *dx, FLONG options,
                  TextRun &run);
// Moves the glyphs of a device font's string that its face lacks into
// `linked`, the string's part in the font's linked TrueType face (the
// same box and rectangles); answers that face, or null when the device
// face has every glyph.
std::shared_ptr<Font> SplitLinkedGlyphs(const Font &font, TextRun &run, TextRun &linked);

// The Impl behind a FONTOBJ the engine made for a realized font; null for
// font objects made by CreateFontObj.
const Font::Impl *FontImplOf(FONTOBJ *pfo);
// Makes the FONTOBJ of a realization.
FONTOBJ *CreateRealizedFontObj(const FontObjDesc &desc, const Font::Impl *owner);
void SetFontObjIfi(FONTOBJ *pfo, IFIMETRICS *pifi);

}  // namespace plat
