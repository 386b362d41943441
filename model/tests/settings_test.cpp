// Settings ids, UICB offsets, the default images and the playback marker.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <string>

#include "settings_fields.h"
#include "settings_ids.h"

namespace {

// Tests the model's fixed tables: where each settings id finds its field, the bytes of the default
// settings, and how a DEVMODE from journal playback is recognised. The id table gives only an area
// and a field name. LayOutDictionary works out the offsets by walking the field dictionary, and
// the tests compare them with the model's encoded offset, which carries the area in its top two
// bits and the place within the area below them. The image tests copy the default bytes into their
// structures and check single fields. The marker test edits one valid DEVMODE in different ways.
struct IdName {
    DWORD id;
    SETTINGS_AREA area;
    const char *name;
};

// The settings ids and the fields they name, as the model defines them.
// Offsets are not listed here: they come from the field dictionary.
const IdName kIds[] = {
    {1001, SA_DEVMODE, "iOrientation"}, {1002, SA_DEVMODE, "iPaperSize"},
    {1003, SA_DEVMODE, "iPaperWidth"}, {1004, SA_DEVMODE, "iPaperHeight"},
    {1005, SA_DEVMODE, "iCopies"}, {1006, SA_DEVMODE, "iPaperSource"},
    {1007, SA_DEVMODE, "iColour"}, {1008, SA_DEVMODE, "iDuplex"},
    {1009, SA_DEVMODE, "iTTOption"}, {1010, SA_DEVMODE, "iCollate"},
    {1011, SA_DEVMODE, "iICMMethod"}, {1012, SA_DEVMODE, "iICMIntent"},
    {1013, SA_DEVMODE, "iMediaType"}, {1014, SA_DEVMODE, "iDitherType"},
    {1015, SA_DEVMODE, "iResolution"}, {1016, SA_DEVMODE, "fEdge2Edge"},
    {1017, SA_DEVMODE, "iScale"}, {1018, SA_DEVMODE, "iScalePosition"},
    {1019, SA_DEVMODE, "fMirror"}, {1020, SA_DEVMODE, "fNegative"},
    {1021, SA_DEVMODE, "wRotation"}, {1022, SA_DEVMODE, "iPaperDest"},
    {1023, SA_DEVMODE, "iMultiImage"}, {1024, SA_DEVMODE, "iMultiPaperSize"},
    {1025, SA_DEVMODE, "iMultiPaperInd"}, {1026, SA_DEVMODE, "fMultiScale"},
    {1027, SA_DEVMODE, "fMultiSeparatorLines"}, {1028, SA_DEVMODE, "iMacroID"},
    {1029, SA_DEVMODE, "iMacroMode"}, {1030, SA_DEVMODE, "fMacroQuery"},
    {1031, SA_DEVMODE, "coloradj"}, {1032, SA_DEVMODE, "fEMFEnabled"},
    {1033, SA_DEVMODE, "fDownloadingFont"}, {1034, SA_DEVMODE, "szMacro"},
    {1035, SA_DEVMODE, "iMacroDest"}, {1036, SA_DEVMODE, "iOutputDestination"},
    {1037, SA_DEVMODE, "szFileName"}, {1100, SA_DEVMODE, "iGraphicsMode"},
    {1102, SA_DEVMODE, "iGraphicsQuality"}, {1103, SA_DEVMODE, "iUsePrinterFonts"},
    {1104, SA_DEVMODE, "iPageProtection"}, {1105, SA_DEVMODE, "iTTFontPackInstalled"},
    {1106, SA_DEVMODE, "iAlternateFontNames"}, {1107, SA_DEVMODE, "fAllTextToBlack"},
    {1108, SA_DEVMODE, "fUseDeviceFonts"}, {1109, SA_DEVMODE, "fUseHPGLText"},
    {2001, SA_PS, "iDuplexUnit"}, {2002, SA_PS, "iCollateUnit"},
    {2003, SA_PS, "iPrinterMemory"}, {2005, SA_PS, "szDefaultDir"},
    {2006, SA_PS, "DevHTInfo"}, {2010, SA_PS, "iCartridge1"},
    {2011, SA_PS, "iCartridge2"},
    {3000, SA_SS, "iPrinterClass"}, {3001, SA_SS, "iWinVersion"},
    {3002, SA_SS, "iCountryCode"}, {3003, SA_SS, "iOEM"},
    {3004, SA_SS, "iModel"}, {3010, SA_SS, "iPaperUnits"},
    {3011, SA_SS, "iPrinterMimic"}, {3012, SA_SS, "fEnableMacroQuery"},
    {3013, SA_SS, "lpMacroData"}, {3050, SA_SS, "iMDownloadNow"},
    {3051, SA_SS, "iMDeleteAll"}, {3052, SA_SS, "iMDeleteFromLocal"},
    {3053, SA_SS, "iMDeleteFromMemory"}, {3054, SA_SS, "iMDownloadNowDlg"},
    {3055, SA_SS, "iMDeleteAllDlg"}, {3056, SA_SS, "iMDownloadID"},
    {3057, SA_SS, "iMNumOfOverlays"}, {3100, SA_SS, "iDummyPCL"},
    {3101, SA_SS, "iSoftFontID"}, {3102, SA_SS, "iSoftFontDest"},
    {3103, SA_SS, "iSoftFontSize"}, {3104, SA_SS, "iSoftFontChar"},
    {3105, SA_SS, "szFontName"}, {3106, SA_SS, "iJobFinishType"},
    {3107, SA_SS, "iInstructionPageNumber"}, {3108, SA_SS, "iRepeatNumber"},
    {3109, SA_SS, "iPhysicalPageNumber"}, {3110, SA_SS, "iTotalPhysicalPages"},
    {3111, SA_SS, "iJobPageNumber"}, {3112, SA_SS, "iTotalJobPages"},
    {3113, SA_SS, "hPrinter"}, {3114, SA_SS, "iCopyNumber"},
    {3115, SA_SS, "iInsertedBlankPage"},
};

// Where a field lies: the area and the byte offset counted from that area's own start.
struct Placed {
    SETTINGS_AREA area;
    DWORD offset;
};

// Lays the dictionary out by its own sizes and the layout rule (a 4-byte
// unit starts on a multiple of 4), area by area.
std::map<std::pair<SETTINGS_AREA, std::string>, Placed> LayOutDictionary() {
    // The key holds the area as well as the name, so the same name may occur once in each area.
    std::map<std::pair<SETTINGS_AREA, std::string>, Placed> fields;
    // The two arrays go together by index and must keep the order in which the dictionary lists
    // its areas.
    const SETTINGS_AREA areas[] = {SA_DEVMODE, SA_PS, SA_SS};
    const DWORD sizes[] = {DM_AREA_SIZE, PS_AREA_SIZE, SS_AREA_SIZE};
    size_t area = 0;
    DWORD pos = 0;
    for (const MEANING &m : Meanings) {
        EXPECT_LT(area, 3u) << "field past the last area: " << m.szName;
        // The check above only records the failure, since this function returns a value and cannot
        // use ASSERT. The break keeps areas[3] and sizes[3] from being read.
        if (area >= 3)
            break;
        // strnlen stops at the end of the field, so a name without a terminator is not read past
        // it. The next check then reports such a name.
        const std::string name(m.szName, strnlen(m.szName, sizeof m.szName));
        EXPECT_LT(name.size(), sizeof m.szName) << name;
        // Types outside this list get no padding and start right where the previous field ended.
        const bool fourByteUnits = m.wType == MT_BOOL || m.wType == MT_DWORD || m.wType == MT_INT ||
                                   m.wType == MT_POINTER || m.wType == MT_HTINFO;
        if (fourByteUnits)
            pos = (pos + 3) & ~3u;
        EXPECT_TRUE(fields.emplace(std::make_pair(areas[area], name), Placed{areas[area], pos}).second)
            << name << " twice in one area";
        pos += m.wSize;
        // An area ends only when the position meets its size exactly. A wrong field size would
        // step over that point, the area would not advance, and the count of 3 below would fail.
        if (pos == sizes[area]) {
            ++area;
            pos = 0;
        }
    }
    EXPECT_EQ(area, 3u);
    return fields;
}

TEST(SettingsIds, EveryIdNamesItsFieldInTheDictionary) {
    // A new id must be added to the table too, or the counts differ and the test stops here.
    ASSERT_EQ(std::size(kIds), size_t{SETTINGS_ID_COUNT});
    const auto fields = LayOutDictionary();
    for (const IdName &e : kIds) {
        const auto it = fields.find({e.area, e.name});
        // ASSERT is needed because the lines below dereference the iterator.
        ASSERT_NE(it, fields.end()) << e.id << " " << e.name;
        // The tag stands for the area and is joined to the offset with OR, which works because
        // offsets stay below the tag bits.
        const WORD tag = e.area == SA_PS ? UICB_TAG_PS : e.area == SA_SS ? UICB_TAG_SS : UICB_TAG_DEVMODE;
        EXPECT_EQ(ModelGetOffsetUICB(e.id), DWORD{tag} | it->second.offset) << e.id << " " << e.name;
        const UICB_LOCATION loc = ModelDecodeUICB(ModelGetOffsetUICB(e.id));
        EXPECT_EQ(loc.area, e.area) << e.id;
        EXPECT_EQ(loc.offset, it->second.offset) << e.id;
    }
}

TEST(SettingsIds, KnownValuesAndUnknownIds) {
    // Fixed numbers check the encoding apart from the layout code above. 33324 is 0x8000 + 556,
    // 17048 is 0x4000 + 664 and 49316 is 0xC000 + 164.
    EXPECT_EQ(ModelGetOffsetUICB(1001), 33324u);
    EXPECT_EQ(ModelGetOffsetUICB(1015), 33380u);
    EXPECT_EQ(ModelGetOffsetUICB(2010), 17048u);
    EXPECT_EQ(ModelGetOffsetUICB(3106), 49316u);
    EXPECT_EQ(ModelGetOffsetUICB(3113), 49352u);
    EXPECT_EQ(ModelGetOffsetUICB(SID_hPrinter), DWORD{UICB_hPrinter});
    // These are gaps between the ids, values just outside them and extremes. 0x100003E9 has 1001
    // in its low 16 bits, so it would be found if the id were cut to a WORD.
    for (DWORD id : {1101u, 2004u, 3005u, 3099u, 0u, 1000u, 3116u, 0x100003E9u, 0xFFFFFFFFu})
        EXPECT_EQ(ModelGetOffsetUICB(id), 0u) << id;
}

TEST(SettingsIds, DecodeUICB) {
    // Bits 14 and 15 choose the area: 1 is the printer-sticky one, 3 the SS one, and 0 and 2 both
    // the DEVMODE. Only an input whose low 16 bits are all 0 could be mistaken for no setting,
    // which is why 0 and 0x8000 are both listed.
    struct Case {
        DWORD uicb;
        SETTINGS_AREA area;
        WORD offset;
    } const cases[] = {
        {0, SA_NONE, 0},
        {556, SA_DEVMODE, 556},             // tag 0
        {0x8000 + 612, SA_DEVMODE, 612},    // tag 2
        {0x8000, SA_DEVMODE, 0},            // dmDeviceName
        {0x4000 + 664, SA_PS, 664},
        {0xC000 + 164, SA_SS, 164},
        {0x10000 + 0x4000 + 664, SA_PS, 664},  // bits above 15 do not count
    };
    for (const Case &c : cases) {
        const UICB_LOCATION loc = ModelDecodeUICB(c.uicb);
        EXPECT_EQ(loc.area, c.area) << c.uicb;
        EXPECT_EQ(loc.offset, c.offset) << c.uicb;
    }
}

TEST(DefaultImages, DevmodeArea) {
    DM_AREA dm;
    // Copying the bytes gives a properly aligned structure, whatever the alignment of the image.
    std::memcpy(&dm, DocStickyInitial0, sizeof dm);
    EXPECT_EQ(std::u16string(dm.dm.dmDeviceName), u"9xx PCL5e");
    EXPECT_EQ(std::u16string(dm.szDeviceName), u"9xx PCL5e");
    EXPECT_EQ(std::u16string(dm.szPortName), u"LPT1:");
    EXPECT_EQ(dm.dm.dmSpecVersion, 0x401);
    // 220 is the size of the public DEVMODEW. With the 1876 driver bytes the DEVMODE takes 2096
    // bytes.
    EXPECT_EQ(dm.dm.dmSize, 220);
    EXPECT_EQ(dm.dm.dmDriverExtra, 1876);
    EXPECT_EQ(dm.dm.dmFields, 0x400D70Fu);
    EXPECT_EQ(dm.dm.dmPaperSize, 0);  // chosen by country when the block is built
    EXPECT_EQ(dm.dm.dmPrintQuality, DMRES_HIGH);
    EXPECT_EQ(dm.dm.dmTTOption, DMTT_DOWNLOAD_OUTLINE);
    EXPECT_EQ(dm.iVersion, 1);
    EXPECT_EQ(dm.iPrivateDevmodeSize, 2844);
    EXPECT_EQ(dm.iCompleteDevmodeSize, 5060);
    // The SS area begins at 2844, where the private DEVMODE ends. That leaves 5060 - 2844 = 2216
    // bytes for it in the complete block.
    EXPECT_EQ(dm.iOffsetSS, 2844);
    EXPECT_EQ(dm.iResolution, 1);
    // 2550 units at 300 per inch are 8.5 inches, the width of Letter.
    EXPECT_EQ(dm.iPaperWidth, 2550);
    EXPECT_EQ(dm.iScalePosition, 5);
    // Joining the two with OR tests both gap elements for 0 at once.
    EXPECT_EQ(dm.gap638[0] | dm.gap638[1], 0);
    // COLORADJUSTMENT is twelve 16-bit fields, so 24 bytes. A gamma of 10000 in it means no
    // correction.
    EXPECT_EQ(dm.coloradj.caSize, 24);
    EXPECT_EQ(dm.coloradj.caRedGamma, 10000);
    EXPECT_EQ(dm.coloradj.caReferenceWhite, 10000);
    EXPECT_EQ(dm.coloradj.caRedGreenTint, 0);
    EXPECT_EQ(dm.fEMFEnabled, TRUE);
    // The value is in tenths of a millimetre: 2794 is 279.4 mm, or 11 inches, the length of
    // Letter.
    EXPECT_EQ(dm.iCustomPaperSizeHeightMM, 2794);
}

TEST(DefaultImages, PrinterStickyArea) {
    PS_AREA ps;
    std::memcpy(&ps, PrtStickyInitial, sizeof ps);
    EXPECT_EQ(std::u16string(ps.szDefaultDir), u"C:\\PAGEOVER");
    // The ids 2010 and 2011 name these two array elements as iCartridge1 and iCartridge2.
    EXPECT_EQ(ps.iCartridge[0], 1);
    EXPECT_EQ(ps.iCartridge[1], 0);
    EXPECT_EQ(ps.iPrinterMemory, 2);
    EXPECT_EQ(ps.FinisherConfiguration, 2);
    const DEVHTINFO &ht = ps.DevHTInfo;
    EXPECT_EQ(ht.HTFlags, 2u);
    EXPECT_EQ(ht.HTPatternSize, 7u);
    EXPECT_EQ(ht.DevPelsDPI, 0u);
    const COLORINFO &ci = ht.ColorInfo;
    // Halftone colour values are whole numbers with four decimal places: 6380 stands for 0.6380
    // and the gamma of 12500 for 1.25.
    EXPECT_EQ(ci.Red.x, 6380);
    EXPECT_EQ(ci.Red.y, 3350);
    EXPECT_EQ(ci.Blue.y, 932);
    EXPECT_EQ(ci.Yellow.x, 4750);
    EXPECT_EQ(ci.AlignmentWhite.x, 3127);
    EXPECT_EQ(ci.AlignmentWhite.y, 3290);
    EXPECT_EQ(ci.AlignmentWhite.Y, 0);
    EXPECT_EQ(ci.BlueGamma, 12500);
    EXPECT_EQ(ci.MagentaInCyanDye, 585);
    EXPECT_EQ(ci.YellowInCyanDye, 120);
    EXPECT_EQ(ci.CyanInYellowDye, 0);
    EXPECT_EQ(ci.MagentaInYellowDye, 10000);
}

// A DEVMODE with room behind it, marked as the journal recorder marks it.
struct MarkedDevmode {
    // dm must come first with extra right behind it, because dmDriverExtra counts the bytes that
    // follow the public part.
    DEVMODEW dm{};
    BYTE extra[16]{};
    MarkedDevmode() {
        dm.dmSize = sizeof(DEVMODEW);
        dm.dmDriverExtra = sizeof extra;
        // Four bytes fill the DWORD exactly, so the literal's terminator is left out. The space
        // belongs to the marker.
        std::memcpy(&dm.dmDisplayFlags, "VQD ", 4);
        std::memcpy(&dm.dmDisplayFrequency, "DSPL", 4);
        // Both display bits are set here. The cases show that either one is enough, but that the
        // two words must both match.
        dm.dmFields = DM_ORIENTATION | DM_DISPLAYFLAGS | DM_DISPLAYFREQUENCY;
    }
};

TEST(PlaybackMarker, Cases) {
    struct Case {
        const char *what;
        // The lambdas capture nothing, so they convert to this plain function pointer. Each one
        // changes a new MarkedDevmode.
        void (*edit)(MarkedDevmode &);
        // How many bytes the caller vouches for, apart from the sizes the DEVMODE states itself.
        // Both have to cover the public 220 bytes: a dmSize of 219 fails with plenty of room, and
        // so does a count of 219 with a correct dmSize.
        size_t cbValid;
        BOOL expected;
    } const cases[] = {
        {"both bits", [](MarkedDevmode &) {}, sizeof(MarkedDevmode), TRUE},
        {"flags bit alone", [](MarkedDevmode &m) { m.dm.dmFields &= ~DM_DISPLAYFREQUENCY; },
         sizeof(MarkedDevmode), TRUE},
        {"frequency bit alone", [](MarkedDevmode &m) { m.dm.dmFields &= ~DM_DISPLAYFLAGS; },
         sizeof(MarkedDevmode), TRUE},
        {"neither bit", [](MarkedDevmode &m) { m.dm.dmFields = DM_ORIENTATION; },
         sizeof(MarkedDevmode), FALSE},
        {"flags word wrong", [](MarkedDevmode &m) { std::memcpy(&m.dm.dmDisplayFlags, "VQD!", 4); },
         sizeof(MarkedDevmode), FALSE},
        {"frequency word wrong", [](MarkedDevmode &m) { std::memcpy(&m.dm.dmDisplayFrequency, "DSPM", 4); },
         sizeof(MarkedDevmode), FALSE},
        {"words swapped", [](MarkedDevmode &m) {
             std::memcpy(&m.dm.dmDisplayFlags, "DSPL", 4);
             std::memcpy(&m.dm.dmDisplayFrequency, "VQD ", 4);
         }, sizeof(MarkedDevmode), FALSE},
        {"public part only, 220 bytes", [](MarkedDevmode &m) { m.dm.dmDriverExtra = 0; }, sizeof(DEVMODEW), TRUE},
        {"size 219", [](MarkedDevmode &m) { m.dm.dmSize = 219; m.dm.dmDriverExtra = 0; },
         sizeof(MarkedDevmode), FALSE},
        {"caller has fewer bytes than the marker needs", [](MarkedDevmode &) {}, sizeof(DEVMODEW) - 1, FALSE},
    };
    for (const Case &c : cases) {
        MarkedDevmode m;
        c.edit(m);
        EXPECT_EQ(ModelIsPlaybackDevmode(&m.dm, c.cbValid), c.expected) << c.what;
    }
    // Null is refused even though the stated size would be large enough.
    EXPECT_EQ(ModelIsPlaybackDevmode(nullptr, 1000), FALSE);
}

}  // namespace
