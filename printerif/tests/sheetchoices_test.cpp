// Choices made on the document sheet against what the returned DEVMODE
// prints: the custom paper and its size, the defaults buttons and the
// printer-font check box, a tray chosen against a paper size, values the
// controls do not offer, forced values given back, and the separator
// sheets' lists.

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings_fields.h"
#include "sheet_fixture.h"

namespace {

using namespace plat::user;
using sheettest::Dm;

class SheetChoices : public sheettest::JobOptions {
protected:
    // The text an edit, list or combo box shows.
    static std::u16string TextOf(HWND modal, int id) {
        WCHAR text[128] = {};
        GetWindowTextW(Control(modal, id), text, 128);
        return text;
    }
    // The value the entry a list or combo box shows stands for (-1 none).
    static LONG ShownValue(HWND modal, int id) {
        HWND box = Control(modal, id);
        const LRESULT sel = SendMessageW(box, CB_GETCURSEL, 0, 0);
        return sel < 0 ? -1 : LOWORD(static_cast<uintptr_t>(SendMessageW(box, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0)));
    }
    static ScriptStep SheetCancel() {
        return [](HWND m) { SendMessageW(m, PSM_PRESSBUTTON, PSBTN_CANCEL, 0); };
    }
};

// A page's paper as the application lays it out, in tenths of a
// millimetre.
struct PageSize {
    long width = 0, length = 0;
};

PageSize PageOf(HDC dc) {
    const auto tenths = [](long pixels, long dpi) { return dpi > 0 ? (pixels * 254 + dpi / 2) / dpi : 0; };
    return {tenths(GetDeviceCaps(dc, PHYSICALWIDTH), GetDeviceCaps(dc, LOGPIXELSX)),
            tenths(GetDeviceCaps(dc, PHYSICALHEIGHT), GetDeviceCaps(dc, LOGPIXELSY))};
}

// The custom paper's size that a job's ticket names ("" when it names
// none), and that of a DEVMODE, both as millimetres with one decimal.
std::string TicketSize(const std::string &job) {
    std::smatch m;
    return std::regex_search(job, m, std::regex("OID_ATT_PCL_CUSTOM_DIMENSIONS \\(([^)]*)\\);")) ? m.str(1) : "";
}
std::string Millimetres(long tenths) { return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10); }
std::string SizeText(long width, long length) { return Millimetres(width) + " " + Millimetres(length); }

// A line in one of the printer's own fonts, and whether a job downloaded
// a font for it.
void PrinterFontText(HDC dc) {
    HFONT font = CreateFontW(-100, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Courier");
    HGDIOBJ old = SelectObject(dc, font);
    TextOutW(dc, 300, 300, u"Tavik", 5);
    SelectObject(dc, old);
    DeleteObject(font);
}
bool DownloadsAFont(const std::string &job) { return std::regex_search(job, std::regex("\x1b\\)s[0-9]+W")); }

// The custom paper chosen in the paper list is the custom size stored
// with the settings: the page has that size and the ticket names it, as
// the DEVMODE does; a ticket text left from elsewhere does not count.
TEST_F(SheetChoices, TheCustomPaperChosenInTheListPrintsTheSizeItHas) {
    const struct {
        LONG width, height;      // the custom size stored, 1/300 inch
        const char *texts;       // the ticket texts the DEVMODE carried
        const char *size;
    } cases[] = {
        {2550, 3300, "", "215.9 279.4"},
        {2480, 3508, "99999", "210.0 297.0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<BYTE> start = Devmode([&](DM_AREA &a) {
            a.iPaperWidth = c.width;
            a.iPaperHeight = c.height;
            std::memcpy(a.szCustomPaperWidth, c.texts, std::strlen(c.texts));
            std::memcpy(a.szCustomPaperHeight, c.texts, std::strlen(c.texts));
        });
        std::vector<BYTE> dm = DocumentSheet(start, {Choose(1008, 22), SheetOk()});
        ASSERT_FALSE(dm.empty());
        EXPECT_EQ(Dm(dm).iPaperSize, 22);
        EXPECT_EQ(SizeText(Dm(dm).dm.dmPaperWidth, Dm(dm).dm.dmPaperLength), c.size);
        PageSize page;
        Job job = Print(dm, [&](HDC dc) {
            page = PageOf(dc);
            PatBlt(dc, 300, 300, 600, 100, BLACKNESS);
        });
        ASSERT_TRUE(job.printed) << job.error;
        EXPECT_TRUE(Has(job.stream, "\x1b&l101A"));
        EXPECT_EQ(SizeText(page.width, page.length), c.size);
        EXPECT_EQ(TicketSize(job.stream), c.size);
    }
}

// A custom size typed beyond what the dialog and the printer take is held,
// and the ticket, the DEVMODE and the page all name the held size, in
// either unit; a size inside the limits stays as typed.
TEST_F(SheetChoices, ACustomSizeBeyondTheLimitsPrintsAsTheHeldSizeEverywhere) {
    const struct {
        int unit, widthEdit, heightEdit;
        const char16_t *width, *height;
        const char *size;    // millimetres
        const char *inches;  // the same size in inches
    } cases[] = {
        {2503, 2510, 2512, u"99999", u"-5", "296.9 148.1", "11.69 5.83"},
        {2502, 2505, 2508, u"99.99", u"0.5", "296.9 148.1", "11.69 5.83"},
        {2503, 2510, 2512, u"210.0", u"297.0", "210.0 297.0", "8.27 11.69"},
        {2502, 2505, 2508, u"8.50", u"11.01", "215.9 279.7", "8.50 11.01"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<BYTE> start = Devmode([](DM_AREA &a) { a.iDefaultPaperSize = 22; });
        std::vector<BYTE> dm = DocumentSheet(start, {Choose(1008, 22), ShowTabWith(5005), ClickOn(5005), ClickOn(c.unit),
                                                     TypeIn(c.widthEdit, c.width), TypeIn(c.heightEdit, c.height),
                                                     Press(IDOK), SheetOk()});
        ASSERT_FALSE(dm.empty());
        EXPECT_EQ(SizeText(Dm(dm).dm.dmPaperWidth, Dm(dm).dm.dmPaperLength), c.size);
        PageSize page;
        Job job = Print(dm, [&](HDC dc) { page = PageOf(dc); });
        ASSERT_TRUE(job.printed) << job.error;
        EXPECT_EQ(SizeText(page.width, page.length), c.size);
        EXPECT_EQ(TicketSize(job.stream), c.size);
        // Opened again, the dialog shows that size in both units.
        std::u16string mm, inches;
        DocumentSheet(dm, {ShowTabWith(5005), ClickOn(5005), ClickOn(2503),
                           [&](HWND m) { mm = TextOf(m, 2510) + u" " + TextOf(m, 2512); }, ClickOn(2502),
                           [&](HWND m) { inches = TextOf(m, 2505) + u" " + TextOf(m, 2508); }, Press(IDCANCEL),
                           SheetCancel()});
        EXPECT_EQ(plat::to_utf8(mm.c_str()), c.size);
        EXPECT_EQ(plat::to_utf8(inches.c_str()), c.inches);
    }
}

// Cancel in the custom size dialog leaves the paper as it was, even when
// the dialog's edits held another size than the paper has.
TEST_F(SheetChoices, CancelInTheCustomSizeDialogKeepsThePaper) {
    std::vector<BYTE> start = Devmode([](DM_AREA &a) {
        a.iDefaultPaperSize = 22;
        a.iPaperSize = 22;
        a.dm.dmPaperSize = DMPAPER_USER;
        a.iPaperWidth = 2480;
        a.iPaperHeight = 3508;
    });
    std::vector<BYTE> dm = DocumentSheet(start, {ShowTabWith(5005), ClickOn(5005), Press(IDCANCEL), SheetOk()});
    ASSERT_FALSE(dm.empty());
    EXPECT_EQ(Dm(dm).iPaperWidth, 2480);
    EXPECT_EQ(Dm(dm).iPaperHeight, 3508);
    Job job = Print(dm);
    ASSERT_TRUE(job.printed) << job.error;
    EXPECT_EQ(TicketSize(job.stream), "210.0 297.0");
}

// Both defaults buttons give what a fresh sheet gives: printer fonts on,
// collation as the printer has it; and so the jobs print alike.
TEST_F(SheetChoices, TheDefaultsButtonsGiveWhatAFreshSheetGives) {
    const std::vector<BYTE> fresh = DocumentSheet({SheetOk()});
    ASSERT_FALSE(fresh.empty());
    const Job freshJob = Print(fresh, PrinterFontText);
    ASSERT_TRUE(freshJob.printed) << freshJob.error;
    EXPECT_FALSE(DownloadsAFont(freshJob.stream));
    const std::vector<BYTE> changed = Devmode([](DM_AREA &a) {
        a.iCopies = 3;
        a.iStaple = 2;
        a.iOrientation = 1;
    });
    for (int button : {1013, 1014}) {
        SCOPED_TRACE(button);
        std::vector<BYTE> dm = DocumentSheet(changed, {ClickOn(button), SheetOk()});
        ASSERT_FALSE(dm.empty());
        EXPECT_EQ(Dm(dm).fUseDeviceFonts, Dm(fresh).fUseDeviceFonts);
        EXPECT_EQ(Dm(dm).iCollate, Dm(fresh).iCollate);
        EXPECT_EQ(Dm(dm).TavikCollation, Dm(fresh).TavikCollation);
        EXPECT_EQ(Dm(dm).dm.dmCollate, Dm(fresh).dm.dmCollate);
        EXPECT_TRUE(dm == fresh) << "the DEVMODE differs from a fresh sheet's";
        Job job = Print(dm, PrinterFontText);
        ASSERT_TRUE(job.printed) << job.error;
        EXPECT_EQ(job.stream.size(), freshJob.stream.size());
        EXPECT_FALSE(DownloadsAFont(job.stream));
    }
}

// "Brug printerens fonte" shows whether the printer's fonts are used and
// decides it: a job of the returned DEVMODE downloads a font for a line in
// a printer font only with the box cleared.
TEST_F(SheetChoices, ThePrinterFontBoxShowsAndDecidesWhetherPrinterFontsAreUsed) {
    bool checked = false;
    std::vector<BYTE> dm = DocumentSheet({ShowTabWith(3016),
                                          [&](HWND m) {
                                              checked = IsDlgButtonChecked(GetParent(Control(m, 3016)), 3016) ==
                                                        BST_CHECKED;
                                          },
                                          ClickOn(3016), SheetOk()});
    ASSERT_FALSE(dm.empty());
    EXPECT_TRUE(checked);
    Job job = Print(dm, PrinterFontText);
    ASSERT_TRUE(job.printed) << job.error;
    EXPECT_TRUE(DownloadsAFont(job.stream));

    dm = DocumentSheet(dm, {ShowTabWith(3016),
                            [&](HWND m) {
                                checked = IsDlgButtonChecked(GetParent(Control(m, 3016)), 3016) == BST_CHECKED;
                            },
                            ClickOn(3016), SheetOk()});
    ASSERT_FALSE(dm.empty());
    EXPECT_FALSE(checked);
    job = Print(dm, PrinterFontText);
    ASSERT_TRUE(job.printed) << job.error;
    EXPECT_FALSE(DownloadsAFont(job.stream));
}

// A tray chosen in the paper dialog decides the paper there and on the
// first page alike: the page's paper list shows the tray's paper and takes
// no other, and the job asks the tray for the paper it holds and lays its
// page out on it.
TEST_F(SheetChoices, ATrayChosenDecidesThePaperOnThePageAsInTheDialog) {
    StorePrinterSettings([](PS_AREA &ps) {
        ps.fEnableCharSubst = 0;
        ps.iInTray[0] = 4;  // A4
    });
    bool enabled = true;
    std::u16string shown;
    std::vector<BYTE> dm = DocumentSheet({ClickOn(1007), Choose(3514, 1), Press(IDOK),
                                          [&](HWND m) {
                                              HWND box = Control(m, 1008);
                                              enabled = IsWindowEnabled(box);
                                              SelectIndex(box, 1);  // Legal, when it takes it
                                              shown = TextOf(m, 1008);
                                          },
                                          SheetOk()});
    ASSERT_FALSE(dm.empty());
    EXPECT_FALSE(enabled);
    EXPECT_EQ(shown, u"A4");
    EXPECT_EQ(Dm(dm).iPaperSource, 1);
    EXPECT_EQ(Dm(dm).iPaperSize, 4);
    PageSize page;
    Job job = Print(dm, [&](HDC dc) { page = PageOf(dc); });
    ASSERT_TRUE(job.printed) << job.error;
    // A4 as the printer's metrics lay it out (3506 of 1/300 inch down),
    // not Legal's 215.9 x 355.6.
    EXPECT_EQ(SizeText(page.width, page.length), "210.0 296.8");
    EXPECT_TRUE(Has(job.stream, "\x1b&l26A"));
    EXPECT_FALSE(Has(job.stream, "\x1b&l3A"));

    // The paper-and-output defaults give the paper back to the list.
    dm = DocumentSheet(dm, {ClickOn(1014), [&](HWND m) { enabled = IsWindowEnabled(Control(m, 1008)); }, SheetOk()});
    ASSERT_FALSE(dm.empty());
    EXPECT_TRUE(enabled);
    EXPECT_EQ(Dm(dm).iPaperSource, 0);
}

// Values the paper dialog's lists do not offer (type and colour 15 are
// entries the ticket has no line for) come back as the entries the lists
// show, and the job has their lines.
TEST_F(SheetChoices, ThePaperDialogsListsReturnTheEntriesTheyShow) {
    std::vector<BYTE> start = Devmode([](DM_AREA &a) {
        a.iMainBodyType = 15;
        a.iMainBodyColor = 15;
    });
    LONG type = -1, colour = -1;
    DocumentSheet(start, {ClickOn(1007),
                          [&](HWND m) {
                              type = ShownValue(m, 3509);
                              colour = ShownValue(m, 3510);
                          },
                          Press(IDCANCEL), SheetCancel()});
    std::vector<BYTE> dm = DocumentSheet(start, {SheetOk()});
    ASSERT_FALSE(dm.empty());
    EXPECT_EQ(Dm(dm).iMainBodyType, type);
    EXPECT_EQ(Dm(dm).iMainBodyColor, colour);
    Job job = Print(dm);
    ASSERT_TRUE(job.printed) << job.error;
    EXPECT_TRUE(Has(job.stream, "@PJL COMMENT OID_ATT_DEFAULT_MEDIUM_TYPE \"System-Default\";\r\n"));
    EXPECT_TRUE(Has(job.stream, "@PJL COMMENT OID_ATT_DEFAULT_MEDIUM_COLOUR \"White\";\r\n"));
}

// A setting no control shows keeps its value: the model's poster overlap
// is not held to the range of a spinner nobody sees.
TEST_F(SheetChoices, OkKeepsWhatNoControlShows) {
    std::vector<BYTE> dm = DocumentSheet({SheetOk()});
    ASSERT_FALSE(dm.empty());
    EXPECT_EQ(Dm(dm).iPosterOverlap, Dm(Devmode([](DM_AREA &) {})).iPosterOverlap);
    EXPECT_EQ(Dm(dm).iPosterOverlap, 100);
}

// A value forced on a control while it is disabled lasts only that long:
// leaving a booklet gives back the duplex chosen before it, leaving a fax
// the copies.
TEST_F(SheetChoices, LeavingABookletOrAFaxGivesBackWhatWasChosenBeforeIt) {
    std::u16string during, after;
    std::vector<BYTE> dm = DocumentSheet({Choose(1009, 1), ShowTabWith(4072), ClickOn(4072), ShowTabWith(1009),
                                          [&](HWND m) { during = TextOf(m, 1009); }, ShowTabWith(4070), ClickOn(4070),
                                          ShowTabWith(1009), [&](HWND m) { after = TextOf(m, 1009); }, SheetOk()});
    ASSERT_FALSE(dm.empty());
    EXPECT_EQ(during, u"Kort kant");
    EXPECT_EQ(after, u"Lang kant");
    EXPECT_EQ(Dm(dm).iJFOption, 0);
    EXPECT_EQ(Dm(dm).iDuplex, 1);
    Job job = Print(dm);
    ASSERT_TRUE(job.printed) << job.error;
    EXPECT_TRUE(Has(job.stream, "\x1b&l1S"));

    dm = DocumentSheet({TypeIn(1004, u"5"), Choose(1002, 1), [&](HWND m) { during = TextOf(m, 1004); },
                        Choose(1002, 0), [&](HWND m) { after = TextOf(m, 1004); }, SheetOk()});
    ASSERT_FALSE(dm.empty());
    EXPECT_EQ(during, u"1");
    EXPECT_EQ(after, u"5");
    EXPECT_EQ(Dm(dm).iCopies, 5);
    job = Print(dm);
    ASSERT_TRUE(job.printed) << job.error;
    EXPECT_TRUE(Has(job.stream, "@PJL SET COPIES=5\r\n"));
}

// The separator sheets go between transparencies: their lists take a
// choice only with transparencies as the paper, where the job prints them.
TEST_F(SheetChoices, TheSeparatorListsAreEnabledWhereTheyPrint) {
    struct Seen {
        bool kinds = false, colour = false;
    } plain, transparent;
    auto look = [](Seen &s) {
        return [&s](HWND m) {
            s.kinds = IsWindowEnabled(Control(m, 2005));
            s.colour = IsWindowEnabled(Control(m, 2009));
        };
    };
    std::vector<BYTE> dm = DocumentSheet(Devmode([](DM_AREA &a) { a.iSeperators = 1; }),
                                         {ShowTabWith(2005), look(plain), ShowTabWith(1007), ClickOn(1007),
                                          Choose(3509, 3), Press(IDOK), ShowTabWith(2005), look(transparent),
                                          Choose(2009, 1), SheetOk()});
    ASSERT_FALSE(dm.empty());
    EXPECT_FALSE(plain.kinds);
    EXPECT_FALSE(plain.colour);
    EXPECT_TRUE(transparent.kinds);
    EXPECT_TRUE(transparent.colour);
    Job job = Print(dm);
    ASSERT_TRUE(job.printed) << job.error;
    EXPECT_TRUE(Has(job.stream, "@PJL COMMENT OID_ATT_INTERLEAVE OID_VAL_INTERLEAVE_IMAGED;\r\n"));
    EXPECT_TRUE(Has(job.stream, "@PJL COMMENT OID_ATT_INTERLEAVE_COLOR \"Blue\";\r\n"));
    // On plain paper they print nothing, and say so by being disabled.
    job = Print(Devmode([](DM_AREA &a) { a.iSeperators = 1; }));
    ASSERT_TRUE(job.printed) << job.error;
    EXPECT_FALSE(Has(job.stream, "OID_ATT_INTERLEAVE"));
}

}  // namespace
