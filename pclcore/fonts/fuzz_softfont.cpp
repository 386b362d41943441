// Fuzzes the soft-font file reader as escapes 15011 and 15012 reach it: the
// bytes are loaded into a PDEV's font list as an installed soft-font file
// and as the font database, then every font they added is asked for its
// metrics, glyph set, kerning, widths and device metrics, its glyphs are
// mapped to printer codes, and an install id is chosen among them.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core.h"
#include "model_tables.h"
#include "plat/engine.h"
#include "settings_fields.h"
#include "settings_ids.h"
#include "text/text.h"

namespace {

// A single-byte glyph set of the default character set: ASCII and Latin-1
// at their own codes, symbol set 19U.
std::vector<BYTE> DefaultTable() {
    // The parts lie end to end: a 56-byte header, one 16-byte character-set row at 56, one 6-byte
    // range row at 72 and a code byte per glyph from 78, 302 bytes in all.
    const DWORD glyphs = 224, charsets = 56, ranges = 56 + 16, codes = ranges + 6;
    std::vector<BYTE> t(codes + glyphs, 0);
    pcl::WrU32(&t[pcl::GST_SIZE], static_cast<DWORD>(t.size()));
    pcl::WrU16(&t[pcl::GST_CHARSET_COUNT], 1);
    pcl::WrU32(&t[pcl::GST_MASK_LOW], pcl::DEFAULT_MASK_LOW);
    pcl::WrU32(&t[pcl::GST_MASK_HIGH], pcl::DEFAULT_MASK_HIGH);
    pcl::WrU16(&t[pcl::GST_RANGE_COUNT], 1);
    pcl::WrU32(&t[pcl::GST_RANGES], ranges);
    pcl::WrU16(&t[pcl::GST_GLYPH_COUNT], glyphs);
    pcl::WrU32(&t[pcl::GST_CODES8], codes);
    pcl::WrU32(&t[pcl::GST_CHARSETS], charsets);
    std::memcpy(&t[charsets], "19U", 4);
    pcl::WrU16(&t[charsets + 6], 629);
    pcl::WrU32(&t[charsets + 8], pcl::DEFAULT_MASK_LOW);
    pcl::WrU32(&t[charsets + 12], pcl::DEFAULT_MASK_HIGH);
    // The row's third word, its first glyph handle, stays zero, so character 0x20 is glyph 0 and
    // 0x41 is glyph 33, whose code byte is 0x41 again.
    pcl::WrU16(&t[ranges], 0x20);
    pcl::WrU16(&t[ranges + 2], 0xFF);
    for (DWORD i = 0; i < glyphs; ++i) t[codes + i] = static_cast<BYTE>(0x20 + i);
    return t;
}

struct Model {
    _MCB mcb{};
    std::vector<BYTE> block;
    std::vector<BYTE> table = DefaultTable();
    Model() {
        mcb.lpModelData = &ModelData0;
        mcb.iDevmodeSize = DM_AREA_SIZE;
        mcb.iSaveDevmodeSize = DM_AREA_SIZE + PS_AREA_SIZE;
        mcb.iCompleteDevmodeSize = SETTINGS_BLOCK_SIZE;
        mcb.ModelGetOffsetUICB = ModelGetOffsetUICB;
        block.assign(SETTINGS_BLOCK_SIZE, 0);
    }
};

}  // namespace

// Each run builds a fresh PDEV on the stack with a pool of its own, while the model and its glyph
// set are made once and shared by the runs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Model model;
    PDEV pdev{};
    pdev.lpPool = pcl::PoolCreate();
    if (pdev.lpPool == nullptr)
        return 0;
    pdev.dwSignature = pdev.dwSignatureEnd = PDEV_SIGNATURE;
    pdev.lpMCB = &model.mcb;
    pdev.lpSettings = model.block.data();
    pdev.iSettingsOffset = 0;
    // DeviceMetrics divides by iYRes when it works out the leading, so the resolution must not be
    // zero.
    pdev.iXRes = pdev.iYRes = 600;
    pdev.iRenderMode = RENDER_VECTOR;
    pdev.dwFlags = PDEVF_DOC_STARTED | PDEVF_JOB_STARTED | PDEVF_PAGE_STARTED | PDEVF_PAGE_OPEN;
    pdev.iLanguage = PDL_PCL;
    PDEV_SPOOL &s = pdev.spool;
    s.lpBuffer = static_cast<BYTE *>(pcl::PoolAlloc(pdev.lpPool, PDEV_SPOOL_CAPACITY));
    s.cbCapacity = PDEV_SPOOL_CAPACITY;
    s.cbUsed = pcl::OUT_RECORD_HEADER;
    s.iRecordType = pcl::OUT_RECORD_PLAIN;
    s.fRecordOpen = TRUE;
    // The array must be a block of this pool: when FindGlyphSet registers a merged table, Register
    // hands the old array to PoolFree.
    auto **sets = static_cast<const BYTE **>(pcl::PoolAlloc(pdev.lpPool, sizeof(const BYTE *)));
    if (s.lpBuffer == nullptr || sets == nullptr) {
        pcl::PoolDestroy(pdev.lpPool);
        return 0;
    }
    sets[0] = model.table.data();
    pdev.fonts.lpGlyphSets = sets;
    pdev.fonts.nGlyphSets = 1;
    pdev.fonts.lpDefaultGlyphSet = model.table.data();
    pdev.fonts.lpDefaultCharSet = pcl::GlyphSetCharSet(model.table.data(), 0);
    pcl::ResetTextState(&pdev);
    // The queries below refuse a PDEV that fails ValidatePDEV, so it is filled in and registered
    // before the first of them.
    pcl::RegisterPdev(&pdev);

    // The two loads give the same fonts different row flags: only the second sets
    // FONTROW_SOFT_FONT, which the marking and the choice of an id look for.
    pcl::LoadFontContainer(&pdev, data, static_cast<ULONG>(size), FALSE);
    pcl::LoadFontContainer(&pdev, data, static_cast<ULONG>(size), TRUE);
    // The same bytes as the database sent again, and a shorter one.
    pcl::MarkDeletedFonts(&pdev, data, static_cast<ULONG>(size));
    // Fonts that the first half no longer lists are marked as gone; if the half cannot be walked,
    // nothing is marked.
    pcl::MarkDeletedFonts(&pdev, data, static_cast<ULONG>(size / 2));
    const DHPDEV dh = reinterpret_cast<DHPDEV>(&pdev);
    for (ULONG face = 1; face <= pcl::FontRowCount(&pdev); ++face) {
        ULONG_PTR id = 0;
        pcl::pdlQueryFont(dh, 0, face, &id);
        pcl::pdlQueryFontTree(dh, 0, face, QFT_GLYPHSET, &id);
        pcl::pdlQueryFontTree(dh, 0, face, QFT_KERNPAIRS, &id);
        for (FLONG sims : {FLONG{0}, FO_SIM_BOLD | FO_SIM_ITALIC}) {
            plat::FontObjDesc d;
            d.iFace = face;
            d.flFontType = FO_TYPE_DEVICE | sims;
            // At this scale a width of 1000 units is 50 pixels, which is 800 in 28.4.
            d.xform = XFORML{0.05f, 0, 0, 0.05f, 0, 0};
            d.pifi = const_cast<IFIMETRICS *>(pcl::RecordIfi(pcl::FontRow(&pdev, face)->lpRecord));
            d.iUniq = face;
            FONTOBJ *pfo = plat::CreateFontObj(d);
            HGLYPH handles[300];
            USHORT widths[300];
            // Handles up to 299 run past the 224 glyphs of the table and past any width table
            // shorter than 300, where entry 0 is used instead.
            for (ULONG i = 0; i < 300; ++i) handles[i] = i;
            pcl::pdlQueryAdvanceWidths(dh, pfo, QAW_GETWIDTHS, handles, widths, 300);
            FD_DEVICEMETRICS dm;
            pcl::pdlQueryFontData(dh, pfo, QFD_MAXEXTENTS, 0, nullptr, &dm, sizeof dm);
            GLYPHDATA gd;
            pcl::pdlQueryFontData(dh, pfo, QFD_GLYPHANDBITMAP, 65, &gd, nullptr, 0);
            for (HGLYPH g : {HGLYPH{0}, HGLYPH{32}, HGLYPH{65}, HGLYPH{255}, HGLYPH{256}, HGLYPH{0xFFFF}}) {
                pcl::DeviceGlyph out;
                // The character wraps at 16 bits: handle 0xFFFF goes with 0x1F.
                pcl::DeviceGlyphCode(&pdev, pcl::FontRow(&pdev, face), g, static_cast<WCHAR>(g + 0x20), nullptr,
                                     PDL_PCL, pfo, &out);
                // Drops whatever the call put in the spool, so that output does not pile up over
                // the glyphs and faces.
                pdev.spool.cbUsed = pcl::OUT_RECORD_HEADER;
            }
            plat::DeleteFontObj(pfo);
        }
    }
    pcl::ChooseSoftFontID(&pdev, u"Seed font 1");
    // The PDEV is a local variable, so it must leave the register before the function returns.
    pcl::UnregisterPdev(&pdev);
    pcl::PoolDestroy(pdev.lpPool);
    return 0;
}
