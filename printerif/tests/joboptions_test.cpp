// The job options of the printer interface library loaded by file name:
// the model's controls in the document and device sheets as the common
// property-sheet UI shows them (the user's steps scripted), secure and
// delayed print, covers and accounting in the job stream, the per-job
// hand-off record, and the configuration file beside the library.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

#include "job_fixture.h"
#include "sheet_fixture.h"
#include "macrolist.h"
#include "mcb.h"
#include "pcl/drvesc.h"
#include "plat/base.h"
#include "plat/commdlg.h"
#include "plat/compstui.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/gdi.h"
#include "plat/memory.h"
#include "plat/module.h"
#include "plat/printui.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "plat/testing.h"
#include "plat/userscript.h"
#include "settings_fields.h"
#include "uicore/request.h"
#include "uicore/sheet.h"

namespace {

namespace fs = std::filesystem;
using namespace plat::user;
using sheettest::Dm;
using sheettest::JobOptions;

// ---------------------------------------------------------------------------
// The model's controls change the settings they own.

TEST_F(JobOptions, PaperPickerControlsChangeTheirLinkedSettings) {
    StorePrinterSettings([](PS_AREA &ps) {
        ps.fEnableCharSubst = 0;
        ps.iInTray[2] = 11;
    });
    std::vector<BYTE> dm = DocumentSheet({ClickOn(1007),
                                          // The main body from tray 3 takes the paper of tray 3.
                                          Choose(3514, 3),
                                          ShowCoversTab,
                                          // Front and rear covers clear the front cover.
                                          ClickOn(3515), ClickOn(3516), ClickOn(3528), Press(IDOK), SheetOk()});
    ASSERT_FALSE(dm.empty()) << (ScriptLog().empty() ? "" : ScriptLog()[0]);
    EXPECT_EQ(Dm(dm).iPaperSource, 3);
    EXPECT_EQ(Dm(dm).iPaperSize, 11);
    EXPECT_EQ(Dm(dm).iMainBodyType, 20);
    EXPECT_EQ(Dm(dm).fFrontCover, 0);
    EXPECT_EQ(Dm(dm).fFrontBackCover, 1);
    EXPECT_EQ(Dm(dm).fUnimagedCovers, 1);
}

TEST_F(JobOptions, DefaultButtonsResetTheirSettings) {
    std::vector<BYTE> start = Devmode([](DM_AREA &a) {
        a.iCopies = 4;
        a.iStaple = 3;
        a.iJFOption = 2;
        a.iTJobType = 2;
    });
    // The paper and output defaults leave the finishing options.
    std::vector<BYTE> dm = DocumentSheet(start, {ClickOn(1014), SheetOk()});
    ASSERT_FALSE(dm.empty());
    EXPECT_EQ(Dm(dm).iCopies, 1);
    EXPECT_EQ(Dm(dm).iStaple, 1);
    EXPECT_EQ(Dm(dm).iTJobType, 0);
    EXPECT_EQ(Dm(dm).iJFOption, 2);
    // All defaults reach the finishing options too.
    dm = DocumentSheet(start, {ClickOn(1013), SheetOk()});
    ASSERT_FALSE(dm.empty());
    EXPECT_EQ(Dm(dm).iJFOption, 0);
    EXPECT_EQ(Dm(dm).iTJobType, 0);
    EXPECT_EQ(Dm(dm).LightDark, 3);
}

TEST_F(JobOptions, ABookletChosenOnTheLayoutTabGetsItsSignatureAndDuplexAtOk) {
    // The output tab's end handling runs when the sheet closes, after
    // Apply: its rule must still reach the DEVMODE.
    std::vector<BYTE> dm = DocumentSheet(Devmode([](DM_AREA &a) { a.iSignature = 0; }),
                                         {ShowTabWith(4070), ClickOn(4072), SheetOk()});
    ASSERT_FALSE(dm.empty()) << (ScriptLog().empty() ? "" : ScriptLog()[0]);
    EXPECT_EQ(Dm(dm).iJFOption, 2);
    EXPECT_EQ(Dm(dm).iSignature, 4);
    EXPECT_EQ(Dm(dm).iDuplex, 2);
}

TEST_F(JobOptions, TheAboutTabNamesTheDriverAndItsVersion) {
    std::u16string name, version;
    DocumentSheet({ShowTabWith(7001),
                   [&](HWND m) {
                       WCHAR text[64] = {};
                       GetWindowTextW(Control(m, 7001), text, 64);
                       name = text;
                       GetWindowTextW(Control(m, 7004), text, 64);
                       version = text;
                   },
                   SheetOk()});
    EXPECT_EQ(name, u"Tavik Orvane 910 PCL5e");
    EXPECT_EQ(version, u"1.00.12  02.05.28");
}

TEST_F(JobOptions, ACustomPaperSizeTypedInEitherUnitReachesTheSettingsAndTheTicket) {
    struct Case {
        int unit;                  // the radio button chosen
        int widthEdit, heightEdit;
        const char16_t *width, *height;
        LONG dots[2];              // the paper in 1/300 inch
        const char *ticket;
    } cases[] = {
        {2502, 2505, 2508, u"8.50", u"11.00", {2550, 3300}, "(215.9 279.4);"},
        // 210.0 mm is 2480.3 dots: the paper the ticket names, not one a
        // dot wider that the DEVMODE would give as 210.1 mm.
        {2503, 2510, 2512, u"210.0", u"297.0", {2480, 3508}, "(210.0 297.0);"},
    };
    for (const Case &c : cases) {
        std::vector<BYTE> start = Devmode([](DM_AREA &a) {
            a.iDefaultPaperSize = 22;
            a.iPaperSize = 22;
            a.dm.dmPaperSize = DMPAPER_USER;
        });
        std::vector<BYTE> dm = DocumentSheet(start, {ShowTabWith(5005), ClickOn(5005), ClickOn(c.unit),
                                                     TypeIn(c.widthEdit, c.width), TypeIn(c.heightEdit, c.height),
                                                     Press(IDOK), SheetOk()});
        ASSERT_FALSE(dm.empty()) << c.unit;
        EXPECT_EQ(Dm(dm).iPaperWidth, c.dots[0]) << c.unit;
        EXPECT_EQ(Dm(dm).iPaperHeight, c.dots[1]) << c.unit;
        Job job = Print(dm);
        ASSERT_TRUE(job.printed) << job.error;
        EXPECT_TRUE(Has(job.stream, std::string("@PJL COMMENT OID_ATT_PCL_CUSTOM_DIMENSIONS ") + c.ticket + "\r\n"))
            << c.unit;
    }
}

// ---------------------------------------------------------------------------
// Secure print.

TEST_F(JobOptions, ASecureJobCarriesItsTicketAndTheIdGoesOnlyToTheRecord) {
    // Two different IDs keep the dialog open with the rule's text.
    std::vector<BYTE> dm = DocumentSheet({Choose(1002, 3), ClickOn(1006), TypeIn(4501, u"4711"),
                                          TypeIn(4502, u"4712"), Press(IDOK), Press(IDOK), TypeIn(4502, u"4711"), Press(IDOK),
                                          SheetOk()});
    ASSERT_FALSE(dm.empty());
    ASSERT_EQ(Dm(dm).iTJobType, 3);
    bool told = false;
    for (const std::string &line : ScriptLog()) told |= Has(line, "message box: Sikker udskrivning:") && Has(line, "10");
    EXPECT_TRUE(told);
    // The user's ID is kept scrambled, never as typed, and the dialog
    // shows it again (masked) when reopened.
    std::string stored = UserValue(u"Printers\\Tvk\\SPPs");
    EXPECT_EQ(stored.size(), 4u);
    EXPECT_NE(stored, "4711");
    // The files that hold the user's values are the user's alone.
    std::set<unsigned> modes;
    for (const auto &e : std::filesystem::recursive_directory_iterator(root_.path() + "/registry/HKCU"))
        if (e.is_regular_file()) modes.insert(static_cast<unsigned>(e.status().permissions()) & 0777);
    EXPECT_EQ(modes, std::set<unsigned>{0600});
    std::u16string shown;
    DocumentSheet(dm, {Choose(1002, 3), ClickOn(1006),
                       [&](HWND m) {
                           WCHAR text[16] = {};
                           GetWindowTextW(Control(m, 4501), text, 16);
                           shown = text;
                           EXPECT_TRUE(GetWindowLongPtrW(Control(m, 4501), GWL_STYLE) & ES_PASSWORD);
                       },
                       Press(IDCANCEL), SheetOk()});
    EXPECT_EQ(shown, u"4711");

    Job job = Print(dm);
    ASSERT_TRUE(job.printed) << job.error;
    EXPECT_TRUE(Has(job.stream, "@PJL COMMENT OID_ATT_JOB_TYPE OID_VAL_JOB_TYPE_SECURE_PRINT;\r\n"
                                "@PJL COMMENT OID_ATT_JOB_PASSWORD;\r\n"));
    EXPECT_FALSE(Has(job.stream, "4711"));
    EXPECT_FALSE(Has(job.stream, stored));
    mode_t mode = 0;
    std::string record = Record(job.id, &mode);
    ASSERT_EQ(record.size(), 369u);
    EXPECT_EQ(mode, 0600u);
    EXPECT_EQ(Text(record, 0, 12), stored);
    EXPECT_EQ(Text(record, 113, 256), "");  // accounting is off
}

// A newly typed ID is the user's only once the sheet is applied: after
// Cancel the next secure job is released with the ID stored before.
TEST_F(JobOptions, CancelKeepsTheStoredSecurePrintIdAndApplyStoresTheNewOne) {
    auto typeId = [](const char16_t *id, ScriptStep close) {
        return std::vector<ScriptStep>{Choose(1002, 3), ClickOn(1006), TypeIn(4501, id), TypeIn(4502, id),
                                       Press(IDOK), std::move(close)};
    };
    ASSERT_FALSE(DocumentSheet(typeId(u"4711", SheetOk())).empty());
    const std::string stored = UserValue(u"Printers\\Tvk\\SPPs");
    ASSERT_EQ(stored.size(), 4u);

    EXPECT_TRUE(DocumentSheet(typeId(u"99887766", [](HWND m) { SendMessageW(m, PSM_PRESSBUTTON, PSBTN_CANCEL, 0); }))
                    .empty());
    EXPECT_EQ(UserValue(u"Printers\\Tvk\\SPPs"), stored);
    Job job = Print(Devmode([](DM_AREA &a) { a.iTJobType = 3; }));
    ASSERT_TRUE(job.printed) << job.error;
    EXPECT_EQ(Text(Record(job.id), 0, 12), stored);

    // Apply stores it, whatever closes the sheet afterwards.
    DocumentSheet(typeId(u"99887766", [](HWND m) {
        SendMessageW(m, PSM_PRESSBUTTON, PSBTN_APPLYNOW, 0);
        SendMessageW(m, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    }));
    const std::string applied = UserValue(u"Printers\\Tvk\\SPPs");
    EXPECT_EQ(applied.size(), 8u);
    job = Print(Devmode([](DM_AREA &a) { a.iTJobType = 3; }));
    ASSERT_TRUE(job.printed) << job.error;
    EXPECT_EQ(Text(Record(job.id), 0, 12), applied);
}

TEST_F(JobOptions, ASecurePrintOnlyConfigurationCancelsAJobWithoutId) {
    WriteConfig("[CustomOptions]\nUseConfigFile=1\nJobTypeOption=1\n");
    Job job = Print(Devmode([](DM_AREA &a) { a.iTJobType = 3; }));
    EXPECT_GT(job.id, 0);
    EXPECT_FALSE(job.printed);
    // The record is still left, and the file says it was read.
    EXPECT_EQ(Record(job.id).size(), 369u);
    EXPECT_TRUE(Has(ReadAll(dir_ + "/r38eN.cfg"), "DefaultsHaveBeenApplied=1"));
    // With an ID the job prints; a file no longer in use forces nothing.
    SetUserValue(u"Printers\\Tvk\\SPPs", "\x01\x02\x03\x04");
    EXPECT_TRUE(Print(Devmode([](DM_AREA &a) { a.iTJobType = 3; })).printed);
    // An ID longer than the length the file sets is still an ID.
    WriteConfig("[CustomOptions]\nUseConfigFile=1\nJobTypeOption=1\nSecurePrintPinMax=4\n");
    SetUserValue(u"Printers\\Tvk\\SPPs", "\x01\x02\x03\x04\x05\x06\x07\x08");
    EXPECT_TRUE(Print(Devmode([](DM_AREA &a) { a.iTJobType = 3; })).printed);
    SetUserValue(u"Printers\\Tvk\\SPPs", "");
    WriteConfig("[CustomOptions]\nUseConfigFile=1\nJobTypeOption=1\n"
                "[DriverInstallation]\nResetAnyExistingDeviceOptions=0\nDefaultsHaveBeenApplied=1\n");
    EXPECT_TRUE(Print(Devmode([](DM_AREA &a) { a.iTJobType = 3; })).printed);
    // The output tab forces the secure job type while the file is in use.
    WriteConfig("[CustomOptions]\nUseConfigFile=1\nJobTypeOption=1\n");
    std::vector<BYTE> dm = DocumentSheet({SheetOk()});
    ASSERT_FALSE(dm.empty());
    EXPECT_EQ(Dm(dm).iTJobType, 3);
    EXPECT_EQ(Dm(dm).iSecurePrintOnly, 1);
}

TEST_F(JobOptions, TheConfigurationFileSurvivesItsReadingAndADamagedOneForcesNothing) {
    // Nothing in the driver writes the file but the flag that says it was
    // read: the administrator's file keeps every other line as it stood.
    const std::string file =
        "; Tavik OV 910 installation\n[CustomOptions]\nUseConfigFile=1\nJobTypeOption=1\nSecurePrintPinMax=6\n"
        "[DriverInstallation]\nResetAnyExistingDeviceOptions=1\nDefaultsHaveBeenApplied=0\n"
        "[Defaults]\nDEFAULTRequestBannerSheet=0\nDEFAULTDuplex=3\nDEFAULTStaple=2\nPCL_DEFAULTGraphicsMode=0\n"
        "PCL_DEFAULTTTFontOption=1\nPCL_DEFAULTAlwaysSendTTFontsToPrinter=1\nAccountingRequired=0\n";
    std::string read = file;
    read.replace(read.find("DefaultsHaveBeenApplied=0"), 25, "DefaultsHaveBeenApplied=1");
    WriteConfig(file);
    std::vector<BYTE> dm = DocumentSheet({SheetOk()});
    ASSERT_FALSE(dm.empty());
    EXPECT_EQ(Dm(dm).iTJobType, 3);
    EXPECT_EQ(Dm(dm).iSecurePrintOnly, 1);
    EXPECT_EQ(ReadAll(dir_ + "/r38eN.cfg"), read);
    // Read at every job while it resets: a job without an ID is stopped,
    // one with an ID is a secure job; the file still reads the same.
    EXPECT_FALSE(Print(Devmode([](DM_AREA &) {})).printed);
    SetUserValue(u"Printers\\Tvk\\SPPs", "\x05\x06\x07\x08");
    Job secure = Print(dm);
    ASSERT_TRUE(secure.printed) << secure.error;
    EXPECT_TRUE(Has(secure.stream, "OID_VAL_JOB_TYPE_SECURE_PRINT;\r\n"));
    EXPECT_EQ(ReadAll(dir_ + "/r38eN.cfg"), read);

    // A damaged file is refused whole: it forces nothing and is left as
    // it is, not marked as read.
    SetUserValue(u"Printers\\Tvk\\SPPs", "");
    const std::string head = "[CustomOptions]\nUseConfigFile=1\nJobTypeOption=1\n";
    for (const std::string &damaged :
         {head + "SecurePrintPinMax=six\n", head + "[Defaults]\nDEFAULTDuplex=2x\n", head + "SecurePrintPinMax=-\n",
          head + "[Defaults]\nAccountingRequired=99999999999\n", head + "; " + std::string(70000, 'x') + "\n"}) {
        WriteConfig(damaged);
        EXPECT_TRUE(Print(Devmode([](DM_AREA &) {})).printed) << damaged.substr(0, 80);
        EXPECT_EQ(ReadAll(dir_ + "/r38eN.cfg"), damaged) << damaged.substr(0, 80);
    }
}

// The flag that says the file was read is the only thing a job writes
// into it: the administrator's comment in Latin-1, the line ends and the
// lack of a last one stay byte for byte.
TEST_F(JobOptions, MarkingTheConfigurationFileReadChangesOnlyThatLine) {
    const std::string file = "; Oprettet af J\xf8rgen \xc6r\xf8, IT-afdelingen \xa9\r\n[CustomOptions]\r\n"
                             "UseConfigFile=1\r\n[DriverInstallation]\r\nResetAnyExistingDeviceOptions=0\r\n"
                             "DefaultsHaveBeenApplied = 0";
    WriteConfig(file);
    ASSERT_TRUE(Print(Devmode([](DM_AREA &) {})).printed);
    EXPECT_EQ(ReadAll(dir_ + "/r38eN.cfg"), file.substr(0, file.size() - 1) + "1");
}

// A FIFO in the place of a profile file (the configuration file beside
// the library, WIN.INI, the watermark list) is no file to read: the job
// prints at once, as if it were missing.
TEST_F(JobOptions, AFifoInThePlaceOfAProfileFileHoldsNoJob) {
    for (const std::string &path : {dir_ + "/r38eN.cfg", plat::store::WindowsFolder() + "/WIN.INI",
                                    plat::store::WindowsFolder() + "/TVWATER.INI"})
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    std::vector<BYTE> dm = Devmode([](DM_AREA &) {});
    // The watermark's area ends the devmode area: watermark 1 chosen.
    const DWORD first = 1;
    std::memcpy(dm.data() + dm.size() - 24, &first, sizeof first);
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        alarm(60);
        _exit(Print(dm).printed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// ---------------------------------------------------------------------------
// Delayed print.

TEST_F(JobOptions, ADelayedJobNamesItsTimeAndABadTimeIsRefused) {
    std::vector<BYTE> dm =
        DocumentSheet({Choose(1002, 2), ClickOn(1003),
                       [](HWND m) {
                           // Without a stored time the dialog starts at 12:00.
                           WCHAR h[8] = {}, mm[8] = {};
                           GetWindowTextW(Control(m, 5501), h, 8);
                           GetWindowTextW(Control(m, 5502), mm, 8);
                           EXPECT_EQ(std::u16string(h) + u":" + mm, u"12:00");
                       },
                       TypeIn(5501, u"25"),
                       [](HWND m) {
                           WCHAR h[8] = {};
                           GetWindowTextW(Control(m, 5501), h, 8);
                           EXPECT_EQ(std::u16string(h), u"2");
                       },
                       TypeIn(5501, u"07"), TypeIn(5502, u"5"), Press(IDOK), SheetOk()});
    ASSERT_FALSE(dm.empty());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(Dm(dm).szDelayPrintHHMM)), "0705");
    Job job = Print(dm);
    ASSERT_TRUE(job.printed) << job.error;
    EXPECT_TRUE(Has(job.stream, "@PJL COMMENT OID_ATT_JOB_PRINT_AFTER \"070500\";\r\n"));

    for (const char *bad : {"2575", "", "7:5", "1260"}) {
        Job refused = Print(Devmode([&](DM_AREA &a) {
            a.iTJobType = 2;
            std::memset(a.szDelayPrintHHMM, 0, sizeof a.szDelayPrintHHMM);
            std::memcpy(a.szDelayPrintHHMM, bad, std::strlen(bad));
        }));
        EXPECT_LE(refused.id, 0) << bad;
        EXPECT_EQ(refused.error, ERROR_PRINT_CANCELLED) << bad;
    }
}

// Delayed print chosen without a time, the dialog never opened or
// cancelled, comes back with the time the dialog shows, and prints.
TEST_F(JobOptions, ADelayedJobChosenWithoutATimeTakesTheTimeTheDialogShows) {
    const std::vector<ScriptStep> ways[] = {{Choose(1002, 2), SheetOk()},
                                            {Choose(1002, 2), ClickOn(1003), Press(IDCANCEL), SheetOk()}};
    for (const auto &steps : ways) {
        std::vector<BYTE> dm = DocumentSheet(steps);
        ASSERT_FALSE(dm.empty());
        EXPECT_EQ(Dm(dm).iTJobType, 2);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(Dm(dm).szDelayPrintHHMM)), "1200");
        Job job = Print(dm);
        ASSERT_TRUE(job.printed) << job.error;
        EXPECT_TRUE(Has(job.stream, "@PJL COMMENT OID_ATT_JOB_PRINT_AFTER \"120000\";\r\n"));
    }
}

// The arrows beside the time step from what the edit shows, typed or not.
TEST_F(JobOptions, TheDelayArrowsStepFromTheTimeTyped) {
    std::u16string hour, minute;
    auto step = [](int edit, std::u16string *shown) {
        return [=](HWND m) {
            EXPECT_TRUE(Spin(Control(m, 5509), 1));
            WCHAR text[8] = {};
            GetWindowTextW(Control(m, edit), text, 8);
            *shown = text;
        };
    };
    std::vector<BYTE> dm = DocumentSheet({Choose(1002, 2), ClickOn(1003), TypeIn(5501, u"07"), step(5501, &hour),
                                          TypeIn(5502, u"30"), step(5502, &minute), Press(IDOK), SheetOk()});
    ASSERT_FALSE(dm.empty());
    EXPECT_EQ(hour, u"08");
    EXPECT_EQ(minute, u"31");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(Dm(dm).szDelayPrintHHMM)), "0831");
    Job job = Print(dm);
    ASSERT_TRUE(job.printed) << job.error;
    EXPECT_TRUE(Has(job.stream, "@PJL COMMENT OID_ATT_JOB_PRINT_AFTER \"083100\";\r\n"));
}

// ---------------------------------------------------------------------------
// Covers and accounting in the job and its record.

TEST_F(JobOptions, CoversAndAccountingReachTheJobAndItsRecord) {
    SetUserValue(u"Printers\\Tvk\\UICOVERS", "210.0 297.0");
    SetUserValue(u"Printers\\Tvk\\ACCT_ID", "konto-7");
    SetUserValue(u"Printers\\Tvk\\ACCT_UID", "bruger 9");
    auto accounting = [](LONG remember) {
        return Devmode([=](DM_AREA &a) {
            a.fFrontCover = 1;
            a.fUnimagedCovers = 1;
            a.iAccounting = 1;
            a.iUserPAcctngRemInfo = remember;
        });
    };
    Job job = Print(accounting(1));
    ASSERT_TRUE(job.printed) << job.error;
    EXPECT_TRUE(Has(job.stream, "@PJL COMMENT OID_ATT_FIRST_PAGE_UNIMAGED;\r\n"
                                "@PJL COMMENT OID_ATT_FIRST_PAGE_MEDIA_SIZE (215.9 279.4);\r\n"));
    EXPECT_TRUE(Has(job.stream, "@PJL COMMENT OID_ATT_ACCOUNTING_INFORMATION;\r\n"));
    EXPECT_FALSE(Has(job.stream, "konto-7"));
    std::string record = Record(job.id);
    ASSERT_EQ(record.size(), 369u);
    EXPECT_EQ(Text(record, 12, 34), "konto-7");
    EXPECT_EQ(Text(record, 46, 34), "bruger 9");
    EXPECT_EQ(Text(record, 80, 33), "210.0 297.0");
    EXPECT_EQ(Text(record, 113, 256), "LPT1:");
    // The application's own process asks nothing and confirms nothing.
    HKEY k = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavik\\Brellway\\Print Drivers\\Data", 0, KEY_READ, &k),
              ERROR_SUCCESS);

    // Ids not remembered are not carried, and not kept for the user.
    job = Print(accounting(0));
    ASSERT_TRUE(job.printed);
    record = Record(job.id);
    EXPECT_EQ(Text(record, 12, 34), "");
    EXPECT_EQ(Text(record, 46, 34), "");
    EXPECT_EQ(UserValue(u"Printers\\Tvk\\ACCT_ID"), "");
}

TEST_F(JobOptions, CoversChosenOnThePaperPickerReachTheJobTicketAndTheRecord) {
    // Front and rear covers of letterhead, unimaged, on paper 11 (DL), chosen
    // as a user would.
    std::vector<BYTE> dm = DocumentSheet({ClickOn(1007), Choose(3514, 1),
                                          ShowCoversTab,
                                          ClickOn(3516), Choose(3518, 4), ClickOn(3528), Choose(3529, 11), Press(IDOK),
                                          SheetOk()});
    ASSERT_FALSE(dm.empty()) << (ScriptLog().empty() ? "" : ScriptLog()[0]);
    EXPECT_EQ(Dm(dm).iPaperPickerUCPaperSize, 11);
    Job job = Print(dm);
    ASSERT_TRUE(job.printed) << job.error;
    EXPECT_TRUE(Has(job.stream, "@PJL COMMENT OID_ATT_FIRSTLAST_PAGE_MEDIA_TYPE \"Letterhead\";\r\n"
                                "@PJL COMMENT OID_ATT_FIRSTLAST_PAGE_MEDIA_COLOR \""));
    EXPECT_TRUE(Has(job.stream, "@PJL COMMENT OID_ATT_FIRSTLAST_PAGE_UNIMAGED;\r\n"
                                "@PJL COMMENT OID_ATT_FIRSTLAST_PAGE_MEDIA_SIZE (110.0 220.0);\r\n"));
    EXPECT_FALSE(Has(job.stream, "OID_ATT_FIRST_PAGE_"));
    EXPECT_FALSE(Has(job.stream, "PAGE_IMAGED;"));
    // The covers' size is the user's, stored when the sheet closed, and
    // goes to the port monitor in the job's record.
    EXPECT_EQ(UserValue(u"Printers\\Tvk\\UICOVERS").substr(0, 11), "110.0 220.0");
    EXPECT_EQ(Text(Record(job.id), 80, 33), "110.0 220.0");
}

TEST_F(JobOptions, OkOnThePaperPickerWithoutAChangeKeepsTheColoursAndTheTicket) {
    std::vector<BYTE> start = Devmode([](DM_AREA &a) { a.fFrontCover = 1; });
    const std::string before = Print(start).stream;
    ASSERT_TRUE(Has(before, "@PJL COMMENT OID_ATT_DEFAULT_MEDIUM_COLOUR \"White\";\r\n"));
    ASSERT_TRUE(Has(before, "@PJL COMMENT OID_ATT_FIRST_PAGE_MEDIA_COLOR \"White\";\r\n"));
    // Both colour lists shown, then OK in the picker and the sheet.
    std::vector<BYTE> dm = DocumentSheet(start, {ClickOn(1007), Shown(3510), ShowCoversTab, Shown(3519), Press(IDOK),
                                                 SheetOk()});
    ASSERT_FALSE(dm.empty()) << (ScriptLog().empty() ? "" : ScriptLog()[0]);
    EXPECT_EQ(Dm(dm).iMainBodyColor, 0);
    EXPECT_EQ(Dm(dm).iFrontPageColor, 0);
    Job job = Print(dm);
    ASSERT_TRUE(job.printed) << job.error;
    EXPECT_TRUE(Has(job.stream, "@PJL COMMENT OID_ATT_DEFAULT_MEDIUM_COLOUR \"White\";\r\n"));
    EXPECT_TRUE(Has(job.stream, "@PJL COMMENT OID_ATT_FIRST_PAGE_MEDIA_COLOR \"White\";\r\n"));
}

TEST_F(JobOptions, AColourChosenByItsNameIsTheColourTheTicketPrints) {
    const struct {
        bool covers;
        int list;
        const char16_t *name;
        LONG DM_AREA::*field;
        LONG value;
        const char *ticket;
    } cases[] = {
        {false, 3510, u"Blå", &DM_AREA::iMainBodyColor, 1, "OID_ATT_DEFAULT_MEDIUM_COLOUR \"Blue\";"},
        {false, 3510, u"Orange", &DM_AREA::iMainBodyColor, 11, "OID_ATT_DEFAULT_MEDIUM_COLOUR \"Orange\";"},
        {true, 3519, u"Gennemsigtig", &DM_AREA::iFrontPageColor, 5, "OID_ATT_FIRST_PAGE_MEDIA_COLOR \"Clear\";"},
        {true, 3519, u"Ikke angivet", &DM_AREA::iFrontPageColor, 20, "OID_ATT_FIRST_PAGE_MEDIA_COLOR \"Unspecified\";"},
    };
    for (const auto &c : cases) {
        std::vector<ScriptStep> steps{ClickOn(1007)};
        if (c.covers) steps.push_back(ShowCoversTab);
        steps.push_back([&](HWND m) {
            HWND box = Control(m, c.list);
            const LRESULT at = SendMessageW(box, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                            reinterpret_cast<LPARAM>(c.name));
            EXPECT_TRUE(at >= 0 && SelectIndex(box, static_cast<int>(at))) << c.ticket;
        });
        steps.push_back(Press(IDOK));
        steps.push_back(SheetOk());
        std::vector<BYTE> dm = DocumentSheet(Devmode([](DM_AREA &a) { a.fFrontCover = 1; }), std::move(steps));
        ASSERT_FALSE(dm.empty()) << c.ticket;
        EXPECT_EQ(Dm(dm).*c.field, c.value) << c.ticket;
        Job job = Print(dm);
        ASSERT_TRUE(job.printed) << job.error;
        EXPECT_TRUE(Has(job.stream, std::string("@PJL COMMENT ") + c.ticket + "\r\n")) << c.ticket;
    }
}

// Every list with pictures keeps the value it opened with through OK, at
// its first entry (the default) as at a later one, shown or hidden.
TEST_F(JobOptions, OkWithoutAChangeKeepsTheValueOfEveryPictureList) {
    const struct {
        int list;
        LONG DM_AREA::*field;
        LONG later;
        LONG DM_AREA::*shownBy;   // a setting the list needs to be shown
        LONG shownWith;
        bool picker, covers, hidden;
    } cases[] = {
        {3510, &DM_AREA::iMainBodyColor, 20, nullptr, 0, true, false, false},
        {3519, &DM_AREA::iFrontPageColor, 12, &DM_AREA::fFrontCover, 1, true, true, false},
        {2009, &DM_AREA::iSeperatorColor, 19, &DM_AREA::iSeperators, 1, false, false, false},
        {2010, &DM_AREA::iSeperatorColor, 7, &DM_AREA::iSeperators, 2, false, false, false},
        {4001, &DM_AREA::iJFOption, 3, nullptr, 0, false, false, true},
        {4005, &DM_AREA::iMultiImage, 5, nullptr, 0, false, false, true},
        {4008, &DM_AREA::iPageLayout, 5, nullptr, 0, false, false, true},
        {4013, &DM_AREA::iBorderType, 14, nullptr, 0, false, false, true},
        {4016, &DM_AREA::iScalePosition, 8, nullptr, 0, false, false, true},
        {4059, &DM_AREA::iPosterType, 3, nullptr, 0, false, false, true},
    };
    for (const auto &c : cases)
        for (LONG value : {LONG{0}, c.later}) {
            std::vector<BYTE> start = Devmode([&](DM_AREA &a) {
                if (c.shownBy) a.*c.shownBy = c.shownWith;
                a.*c.field = value;
            });
            std::vector<ScriptStep> steps;
            if (c.picker) steps.push_back(ClickOn(1007));
            if (c.covers) steps.push_back(ShowCoversTab);
            if (!c.picker) steps.push_back(ShowTabWith(c.list));
            steps.push_back([&](HWND m) { EXPECT_NE(IsWindowVisible(Control(m, c.list)), c.hidden) << c.list; });
            if (c.picker) steps.push_back(Press(IDOK));
            steps.push_back(SheetOk());
            std::vector<BYTE> dm = DocumentSheet(start, std::move(steps));
            ASSERT_FALSE(dm.empty()) << c.list;
            EXPECT_EQ(Dm(dm).*c.field, value) << c.list;
        }
}

TEST_F(JobOptions, TheRecordIsNeverWrittenThroughALink) {
    const int next = Print(Devmode([](DM_AREA &) {})).id + 1;
    const std::string victim = root_.path() + "/victim";
    std::ofstream(victim) << "keep";
    const std::string link = plat::store::HostPath(plat::to_u16("c:\\~tb" + std::to_string(next)));
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    Job job = Print(Devmode([](DM_AREA &) {}));
    ASSERT_EQ(job.id, next);
    EXPECT_EQ(ReadAll(victim), "keep");
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 369);
}

// ---------------------------------------------------------------------------
// The system configuration for the port monitor.

TEST_F(JobOptions, TheSystemConfigurationIsSavedAndRestoredPerPort) {
    StorePrinterSettings([](PS_AREA &ps) {
        ps.ModelID = 1;
        ps.HasTray3and4 = 1;
        ps.FinisherConfiguration = 3;
        for (int i = 0; i < 5; ++i) ps.iInTray[i] = 10 + i;
    });
    auto run = reinterpret_cast<PFNCOMMONPROPERTYSHEETUIW>(GetProcAddress(common_, "CommonPropertySheetUIW"));
    auto device = reinterpret_cast<PFNPROPSHEETUI>(GetProcAddress(ui_, "DrvDevicePropertySheets"));
    DEVICEPROPERTYHEADER h{sizeof h, 0, printer_, const_cast<LPWSTR>(kPrinter)};
    ScriptPush(ClickOn(6019));
    ScriptPush([](HWND m) { SendMessageW(m, PSM_PRESSBUTTON, PSBTN_CANCEL, 0); });
    DWORD result = 0;
    ASSERT_GT(run(nullptr, device, reinterpret_cast<LPARAM>(&h), &result), 0);
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Tavik\\9xx PCL5e",
                            0, KEY_READ, &k),
              ERROR_SUCCESS);
    uint32_t record[10] = {};
    DWORD size = sizeof record, type = 0;
    ASSERT_EQ(RegQueryValueExW(k, u"LPT1:", nullptr, &type, reinterpret_cast<BYTE *>(record), &size), ERROR_SUCCESS);
    RegCloseKey(k);
    ASSERT_EQ(size, 36u);
    const uint32_t want[9] = {1, 1, 0, 3, 10, 11, 12, 13, 14};
    EXPECT_EQ(std::memcmp(record, want, sizeof want), 0);

    // Restoring gives the stored values back to the sheet.
    StorePrinterSettings([](PS_AREA &ps) { ps.FinisherConfiguration = 0; });
    ScriptPush(ClickOn(6020));
    ScriptPush([](HWND m) { SendMessageW(m, PSM_PRESSBUTTON, PSBTN_OK, 0); });
    ASSERT_GT(run(nullptr, device, reinterpret_cast<LPARAM>(&h), &result), 0);
    std::vector<BYTE> block = Defaults();
    const auto *area = reinterpret_cast<const DM_AREA *>(block.data());
    const auto *ps = reinterpret_cast<const PS_AREA *>(block.data() + area->iOffsetPS);
    EXPECT_EQ(ps->FinisherConfiguration, 3);
    EXPECT_EQ(ps->iInTray[4], 14);
}

// ---------------------------------------------------------------------------
// Page overlays: created by one job, downloaded, laid under every page of
// a later job, deleted.

TEST_F(JobOptions, AnOverlayIsRecordedDownloadedUsedOnEveryPageAndDeleted) {
    const char16_t *const file = u"C:\\Brevpapir.ovl";
    auto withOverlay = [&](LONG mode, LONG dest, BOOL query = FALSE) {
        return Devmode([&](DM_AREA &a) {
            a.iMacroMode = mode;
            a.iMacroID = 7;
            a.iMacroDest = dest;
            a.fMacroQuery = query;
            plat::wcopy(a.szMacro, 260, file);
        });
    };
    // The overlay page asked for a new overlay: the next job asks the user
    // and becomes that overlay.
    ASSERT_EQ(SetPrinterDataW(printer_, u"MacroCreateName", REG_SZ, reinterpret_cast<const BYTE *>(file),
                              static_cast<DWORD>((std::char_traits<char16_t>::length(file) + 1) * 2)),
              ERROR_SUCCESS);
    ScriptPush([](HWND m) { ClickItem(m, IDYES); });
    Job created = Print(Devmode([](DM_AREA &) {}));
    ASSERT_GT(created.id, 0) << created.error;
    bool asked = false;
    for (const std::string &line : ScriptLog()) asked |= Has(line, "Opret nyt sideoverlay?");
    EXPECT_TRUE(asked);
    const std::string overlay = ReadAll(plat::store::HostPath(file));
    ASSERT_FALSE(overlay.empty());
    EXPECT_EQ(overlay.rfind("\x1b%0BCOM\"Options", 0), 0u) << overlay.substr(0, 40);
    EXPECT_FALSE(Has(overlay, "@PJL"));
    EXPECT_FALSE(Has(overlay, "\x0c"));
    // It exists now: the next job is an ordinary one.
    Job plain = Print(Devmode([](DM_AREA &) {}));
    ASSERT_TRUE(plain.printed);
    EXPECT_TRUE(Has(plain.stream, "@PJL"));

    // Downloaded into the printer's memory as a permanent macro, whose
    // definition is the recorded overlay.
    Job download = Print(withOverlay(3, 1));
    ASSERT_TRUE(download.printed) << download.error;
    EXPECT_TRUE(Has(download.stream, "\x1b&f7Y\x1b&f0X" + overlay + "\x1b&f1X\x1b&f10X"));
    // Used on every page of a later job.
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(withOverlay(0, 1).data()));
    DOCINFOW di{sizeof di, u"Faktura", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &di), 0);
    for (int page = 0; page < 3; ++page) {
        ASSERT_GT(StartPage(dc), 0);
        PatBlt(dc, 300, 300 + 100 * page, 600, 50, BLACKNESS);
        ASSERT_GT(EndPage(dc), 0);
    }
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    const std::string used = ReadAll(plat::spooler::LastJobFile());
    size_t calls = 0;
    for (size_t at = used.find("\x1b&f7Y\x1b&f3X"); at != std::string::npos; at = used.find("\x1b&f7Y\x1b&f3X", at + 1))
        ++calls;
    EXPECT_EQ(calls, 3u);
    // An overlay on the local disk goes with the job as a temporary macro,
    // unless the user declines it when asked.
    Job local = Print(withOverlay(0, 0));
    EXPECT_TRUE(Has(local.stream, "\x1b&f7Y\x1b&f0X" + overlay + "\x1b&f1X\x1b&f9X"));
    ScriptPush([](HWND m) { ClickItem(m, IDNO); });
    Job declined = Print(withOverlay(0, 0, TRUE));
    ASSERT_TRUE(declined.printed);
    EXPECT_FALSE(Has(declined.stream, "\x1b&f7Y"));
    // Deleted from the printer.
    Job removed = Print(withOverlay(2, 1));
    ASSERT_TRUE(removed.printed);
    EXPECT_TRUE(Has(removed.stream, "\x1b&f7Y\x1b&f8X"));
    EXPECT_FALSE(Has(removed.stream, "\x1b&f3X"));
    // A file gone since it was listed defines an empty macro; the job
    // still prints.
    ASSERT_TRUE(fs::remove(plat::store::HostPath(file)));
    Job gone = Print(withOverlay(3, 1));
    ASSERT_TRUE(gone.printed);
    EXPECT_TRUE(Has(gone.stream, "\x1b&f7Y\x1b&f0X\x1b&f1X\x1b&f10X"));
}

// ---------------------------------------------------------------------------
// The overlay page.  The model's sheet has no such page, so a test page of
// its controls is made under the document sheet the library opened; its
// frames reach the library through the sheet's request as the UI core
// sends them for a page of the tables.

class OverlayPage {
public:
    enum Item { kList = 100, kStatus, kCreation, kLoad, kCreate, kDelete, kDownload, kDeleteAll, kCounter };

    OverlayPage(HWND sheet, bool readOnly) : readOnly_(readOnly) {
        // The page state of the model's pages, kept by a page below the
        // sheet.
        std::function<HANDLE(HWND)> find = [&](HWND w) -> HANDLE {
            if (HANDLE h = GetPropW(w, u"TV_UI_PS")) return h;
            for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                if (HANDLE h = find(c)) return h;
            return nullptr;
        };
        HANDLE h = find(sheet);
        state_ = static_cast<_PAGESTATE *>(GlobalLock(h));
        GlobalUnlock(h);
        mcb_ = state_ && state_->pRequest ? state_->pRequest->lpMCB : nullptr;
        page_ = CreateWindowExW(0, WC_DIALOG, u"overlay", WS_CHILD, 0, 0, 300, 200, sheet, nullptr, nullptr, nullptr);
        auto add = [&](const char16_t *cls, int id, DWORD style, DWORD callback, LONG uicb = UI_NONE) {
            CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 100, 20, page_,
                            reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
            _CONTROL c{};
            c.idItem = static_cast<DWORD>(id);
            c.idCallback = callback;
            c.uicbSetting = uicb;
            controls_.push_back(c);
        };
        add(WC_LISTBOX, kList, LBS_NOTIFY | LBS_USETABSTOPS, 355);
        add(WC_STATIC, kStatus, 0, 353);
        add(WC_STATIC, kCreation, 0, 354);
        add(WC_BUTTON, kLoad, 0, 356);
        add(WC_BUTTON, kCreate, 0, 357);
        add(WC_BUTTON, kDelete, 0, 358);
        add(WC_BUTTON, kDownload, 0, 360);
        add(WC_BUTTON, kDeleteAll, 0, 359);
        add(WC_BUTTON, kCounter, 0, 363, static_cast<LONG>(0xC000 + offsetof(SS_AREA, DeletePCMCIALower)));
        tab_.idCallback = 362;
        tab_.cControls = static_cast<DWORD>(controls_.size());
        tab_.pControls = controls_.data();
        SetPropW(page_, u"TV_UI_TB", &tab_);
        EXPECT_NE(mcb_, nullptr);
        Send(362, UIREASON_INIT);
        Send(355, UIREASON_SHOW_VALUE);
    }
    ~OverlayPage() {
        Send(362, UIREASON_DESTROY);
        RemovePropW(page_, u"TV_UI_TB");
        DestroyWindow(page_);
    }

    // One frame as the UI core sends it; the client's result.
    LONG_PTR Send(DWORD callback, DWORD reason, LONG_PTR code = 0) {
        if (!mcb_) return 0;
        _UICALLBACK f{};
        f.idCallback = callback;
        f.hwnd = page_;
        f.iReason = reason;
        f.code = code;
        f.pSettings = PageStateCurrent(state_);
        f.fReadOnly = readOnly_ ? -1 : 0;
        for (const _CONTROL &c : controls_)
            if (c.idCallback == callback) f.pControl = &c, f.idItem = c.idItem;
        f.pTab = &tab_;
        mcb_->MiniLibDriverCallBack(0, &f, mcb_, f.pSettings);
        return f.result;
    }
    void Press(DWORD callback) { Send(callback, UIREASON_COMMAND); }
    // The download and delete-all buttons act when their step ends.
    void Finish(DWORD callback) { Send(callback, UIREASON_DESTROY, 1); }
    void Choose(int entry) {
        SendMessageW(Item(kList), LB_SETCURSEL, static_cast<WPARAM>(entry), 0);
        Send(355, UIREASON_COMMAND, 1);
    }

    HWND Item(int id) const { return GetDlgItem(page_, id); }
    std::u16string Text(int id) const {
        WCHAR buf[1024] = {};
        GetWindowTextW(Item(id), buf, 1024);
        return buf;
    }
    std::vector<std::u16string> Entries() const {
        std::vector<std::u16string> out;
        for (LRESULT i = 0, n = SendMessageW(Item(kList), LB_GETCOUNT, 0, 0); i < n; ++i) {
            WCHAR buf[600] = {};
            SendMessageW(Item(kList), LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
            out.emplace_back(buf);
        }
        return out;
    }
    LRESULT Selected() const { return SendMessageW(Item(kList), LB_GETCURSEL, 0, 0); }
    DM_AREA &Dm() const { return *reinterpret_cast<DM_AREA *>(PageStateCurrent(state_)); }
    SS_AREA &Ss() const { return *reinterpret_cast<SS_AREA *>(PageStateCurrent(state_) + mcb_->iSaveDevmodeSize); }

private:
    bool readOnly_;
    _PAGESTATE *state_ = nullptr;
    _MCB *mcb_ = nullptr;
    HWND page_ = nullptr;
    std::vector<_CONTROL> controls_;
    _TAB tab_{};
};

class Overlays : public JobOptions {
protected:
    void SetUp() override {
        JobOptions::SetUp();
        fs::create_directories(Host(u"C:\\PAGEOVER"));
        std::ofstream(Host(kBrev), std::ios::binary) << kBrevBody;
        std::ofstream(Host(kPlain), std::ios::binary) << "\x1b*c100a100b0P";
        // Two overlays known already, with ids 1 and 3.
        StoreList({printerif::MacroItem{1, 0, u"C:\\PAGEOVER\\a.ovl", u"a.ovl"},
                   printerif::MacroItem{3, 1, u"C:\\PAGEOVER\\b.ovl", u"b.ovl"}});
    }
    static std::string Host(const char16_t *path) { return plat::store::HostPath(path); }

    void StoreList(const std::vector<printerif::MacroItem> &items) {
        std::vector<BYTE> bytes = printerif::FormatMacroData(items);
        ASSERT_EQ(SetPrinterDataW(printer_, u"MacroData", REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
    }
    std::vector<BYTE> StoredBytes() {
        DWORD type = 0, needed = 0;
        GetPrinterDataW(printer_, u"MacroData", &type, nullptr, 0, &needed);
        std::vector<BYTE> bytes(needed);
        if (needed) GetPrinterDataW(printer_, u"MacroData", &type, bytes.data(), needed, &needed);
        return bytes;
    }
    std::vector<printerif::MacroItem> Stored() {
        std::vector<BYTE> bytes = StoredBytes();
        std::vector<printerif::MacroItem> items;
        EXPECT_TRUE(printerif::ParseMacroData(bytes.data(), bytes.size(), items));
        return items;
    }
    void StoreText(const char16_t *name, const std::u16string &text) {
        ASSERT_EQ(SetPrinterDataW(printer_, name, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                                  static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
                  ERROR_SUCCESS);
    }
    std::u16string StoredText(const char16_t *name) {
        WCHAR buf[MAX_PATH + 1] = {};
        DWORD type = 0, needed = 0;
        if (GetPrinterDataW(printer_, name, &type, reinterpret_cast<BYTE *>(buf), MAX_PATH * 2, &needed) !=
            ERROR_SUCCESS)
            return u"<none>";
        return buf;
    }

    // The document sheet with the overlay page; `act` runs on it, and the
    // steps after it answer the dialogs it opens, in order.
    std::vector<BYTE> WithPage(bool readOnly, std::function<void(OverlayPage &)> act,
                               std::vector<ScriptStep> answers = {}) {
        std::vector<ScriptStep> steps;
        steps.push_back([=](HWND sheet) {
            OverlayPage page(sheet, readOnly);
            act(page);
        });
        for (auto &a : answers) steps.push_back(std::move(a));
        steps.push_back(SheetOk());
        return DocumentSheet(std::move(steps));
    }
    static ScriptStep FileNamed(const char16_t *name) {
        return [=](HWND dlg) {
            EXPECT_TRUE(Type(GetDlgItem(dlg, IDC_FILE_NAME_EDIT), name));
            ClickItem(dlg, IDOK);
        };
    }
    static ScriptStep Answer(int button) {
        return [=](HWND box) { ClickItem(box, button); };
    }
    // The message boxes the script answered: "caption: text".
    static std::vector<std::string> Questions() {
        std::vector<std::string> out;
        for (const std::string &line : ScriptLog())
            if (line.rfind("message box: ", 0) == 0) out.push_back(line.substr(13));
        return out;
    }

    static constexpr const char16_t *kBrev = u"C:\\PAGEOVER\\brev.ovl";
    static constexpr const char16_t *kPlain = u"C:\\PAGEOVER\\plain.ovl";
    static constexpr const char *kBrevBody = "\x1b%0BCOM\"Brev (600 dpi)\"PU0,0PD100,100\x1b%0A";
};

TEST_F(Overlays, LoadedFilesJoinTheListWithTheirIdsAndJobNames) {
    std::vector<BYTE> dm = WithPage(false, [](OverlayPage &page) {
        EXPECT_EQ(page.Entries(), (std::vector<std::u16string>{u"Intet overlay", u"a\tC:\\PAGEOVER\\a.ovl",
                                                               u"b\tC:\\PAGEOVER\\b.ovl"}));
        EXPECT_EQ(page.Selected(), 0);
        EXPECT_EQ(page.Text(OverlayPage::kCreation), u"Der oprettes ikke noget sideoverlay.");
        // A file without the macro header: known by its file name, and the
        // smallest free id.
        page.Press(356);
        EXPECT_EQ(page.Selected(), 3);
        EXPECT_EQ(page.Dm().iMacroID, 2);
        EXPECT_EQ(std::u16string(page.Dm().szMacro), kPlain);
        EXPECT_EQ(page.Text(OverlayPage::kStatus),
                  u"C:\\PAGEOVER\\plain.ovl\nplain.ovl\nOverlay-id: 2\nLokal harddisk\n");
        // Loaded again: still one record, with its first id.
        page.Press(356);
        EXPECT_EQ(page.Entries().size(), 4u);
        EXPECT_EQ(page.Dm().iMacroID, 2);
        // A recorded overlay names its job.
        page.Press(356);
        EXPECT_EQ(page.Dm().iMacroID, 4);
        EXPECT_EQ(page.Text(OverlayPage::kStatus),
                  u"C:\\PAGEOVER\\brev.ovl\n\"Brev (600 dpi)\"\nOverlay-id: 4\nLokal harddisk\n");
        // Choosing "no overlay" clears the choice; choosing one on the
        // printer takes its place.
        page.Choose(0);
        EXPECT_EQ(page.Dm().iMacroID, 0);
        EXPECT_EQ(page.Dm().szMacro[0], 0);
        EXPECT_EQ(page.Text(OverlayPage::kStatus), u"");
        page.Choose(2);
        EXPECT_EQ(page.Dm().iMacroID, 3);
        EXPECT_EQ(page.Dm().iMacroDest, 1);
        EXPECT_EQ(page.Ss().fEnableMacroQuery, 0);
        page.Choose(3);
        EXPECT_EQ(page.Ss().fEnableMacroQuery, 1);
        EXPECT_EQ(page.Ss().iMNumOfOverlays, 4);
        page.Send(363, UIREASON_COMMAND);
        page.Send(363, UIREASON_COMMAND);
        EXPECT_EQ(page.Ss().DeletePCMCIALower, 2);
    }, {FileNamed(kPlain), FileNamed(kPlain), FileNamed(kBrev)});
    ASSERT_FALSE(dm.empty());
    // The job takes the overlay chosen last.
    EXPECT_EQ(Dm(dm).iMacroID, 2);
    EXPECT_EQ(std::u16string(Dm(dm).szMacro), kPlain);
    const auto items = Stored();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[2].id, 2u);
    EXPECT_EQ(items[2].jobName, u"plain.ovl");
    EXPECT_EQ(items[3].jobName, u"\"Brev (600 dpi)\"");
    EXPECT_EQ(StoredText(u"MacroDefaultDir"), u"<none>");
}

TEST_F(Overlays, DownloadAndDeleteRunServiceJobsAndKeepTheListInStep) {
    StoreList({printerif::MacroItem{5, 0, kBrev, u"\"Brev (600 dpi)\""}});
    std::vector<std::string> streams;
    auto lastJob = [&] { streams.push_back(ReadAll(plat::spooler::LastJobFile())); };
    WithPage(false, [&](OverlayPage &page) {
        page.Choose(1);
        // Into the printer's memory, as a permanent macro of the file.
        page.Dm().iMacroDest = 1;
        page.Finish(360);
        lastJob();
        EXPECT_EQ(page.Dm().iMacroMode, 0);
        EXPECT_EQ(page.Text(OverlayPage::kStatus),
                  u"C:\\PAGEOVER\\brev.ovl\n\"Brev (600 dpi)\"\nOverlay-id: 5\nPrinterhukommelse\n");
        // Deleted there: a delete job, and the overlay is local again.
        page.Press(358);
        lastJob();
        EXPECT_EQ(page.Dm().iMacroDest, 0);
        // Deleted from the local disk: the record and the file go.
        page.Press(358);
        EXPECT_EQ(page.Entries().size(), 1u);
        EXPECT_EQ(page.Selected(), 0);
    }, {Answer(IDYES), Answer(IDYES), Answer(IDYES)});
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_TRUE(Has(streams[0], std::string("\x1b&f5Y\x1b&f0X") + kBrevBody + "\x1b&f1X\x1b&f10X"));
    EXPECT_TRUE(Has(streams[0], "Downloading"));
    EXPECT_TRUE(Has(streams[1], "\x1b&f5Y\x1b&f8X"));
    EXPECT_FALSE(Has(streams[1], "\x1b&f0X"));
    const std::vector<std::string> asked = Questions();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], "Indlæs sideoverlay?: C:\\PAGEOVER\\brev.ovl");
    EXPECT_EQ(asked[1], "Slet sideoverlay fra Printerhukommelse?: C:\\PAGEOVER\\brev.ovl");
    EXPECT_EQ(asked[2], "Slet sideoverlay fra den lokale harddisk?: C:\\PAGEOVER\\brev.ovl");
    EXPECT_TRUE(Stored().empty());
    EXPECT_FALSE(fs::exists(Host(kBrev)));
}

TEST_F(Overlays, DeleteAllEmptiesTheChosenPlaces) {
    StoreList({printerif::MacroItem{1, 0, kBrev, u""}, printerif::MacroItem{2, 2, kPlain, u""},
               printerif::MacroItem{3, 1, u"C:\\PAGEOVER\\a.ovl", u""}});
    std::string stream;
    WithPage(false, [&](OverlayPage &page) {
        page.Ss().DeleteLocalHardDisk = 1;
        page.Ss().DeletePrinterHardDisk = 1;
        page.Finish(359);
        stream = ReadAll(plat::spooler::LastJobFile());
        EXPECT_EQ(page.Entries().size(), 3u);
    }, {Answer(IDYES)});
    // The local files are named before they go.
    ASSERT_EQ(Questions().size(), 1u);
    EXPECT_TRUE(Has(Questions()[0], "C:\\PAGEOVER\\brev.ovl"));
    EXPECT_FALSE(fs::exists(Host(kBrev)));
    EXPECT_TRUE(fs::exists(Host(kPlain)));
    EXPECT_TRUE(Has(stream, "\x1b&f6X"));
    const auto items = Stored();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].path, kPlain);
    EXPECT_EQ(items[0].location, 0u);
    EXPECT_EQ(items[1].location, 1u);
}

TEST_F(Overlays, ANewOverlayIsAskedForByThePageAndListedWhenTheJobMadeIt) {
    const char16_t *const made = u"C:\\PAGEOVER\\ny.ovl";
    WithPage(false, [&](OverlayPage &page) {
        EXPECT_EQ(page.Send(357, UIREASON_COMMAND), -1);
        EXPECT_EQ(page.Dm().iMacroMode, 1);
        EXPECT_EQ(page.Text(OverlayPage::kCreation), u"Næste udskriftsjob gemmes som sideoverlay i:\nC:\\PAGEOVER\\andet.ovl");
        EXPECT_EQ(page.Text(OverlayPage::kCreate), u"&Annuller oprettelse");
        // A second press cancels it; a third asks again.
        page.Press(357);
        EXPECT_EQ(page.Dm().iMacroMode, 0);
        EXPECT_EQ(page.Text(OverlayPage::kCreation), u"Der oprettes ikke noget sideoverlay.");
        EXPECT_EQ(page.Text(OverlayPage::kCreate), u"&Opret nyt...");
        page.Press(357);
        EXPECT_EQ(page.Dm().iMacroMode, 1);
        page.Send(357, UIREASON_APPLY);
    }, {FileNamed(u"C:\\PAGEOVER\\andet"), FileNamed(u"C:\\PAGEOVER\\ny")});
    EXPECT_EQ(StoredText(u"MacroCreateName"), made);
    EXPECT_EQ(StoredText(u"MacroDefaultDir"), u"C:\\PAGEOVER");
    // The next job asks, and its output is the overlay.
    ScriptReset();
    ScriptPush(Answer(IDYES));
    ASSERT_TRUE(Print(Devmode([](DM_AREA &) {})).id > 0);
    ASSERT_TRUE(fs::exists(Host(made)));
    // The page opened later finds the file and lists it.
    WithPage(false, [&](OverlayPage &page) {
        EXPECT_EQ(page.Entries().back(), u"ny\tC:\\PAGEOVER\\ny.ovl");
        EXPECT_EQ(page.Dm().iMacroMode, 0);
    });
    EXPECT_EQ(StoredText(u"MacroCreateName"), u"");
    const auto items = Stored();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2].id, 2u);
    EXPECT_EQ(items[2].jobName, u"\"Options (300 dpi)\"");
}

// A page held open while another sheet asks for a new overlay and
// chooses the folder, then applied, stores only what its own user
// changed: a creation it calls off is its own, and one another sheet
// asked for since stays.
TEST_F(Overlays, APageAppliedKeepsTheNewOverlayAndFolderAnotherSheetChose) {
    const std::u16string mine = u"C:\\PAGEOVER\\min.ovl", theirs = u"C:\\PAGEOVER\\deres.ovl";
    const std::u16string folder = u"C:\\ANDRE";
    const struct {
        const char *what;
        std::u16string pendingAtOpen;  // asked for before the page opened
        int presses;                   // of the create button
        int asked;                     // of them, those that ask for a file
        bool meanwhile;                // another sheet asks and chooses
        std::u16string name, dir;
    } cases[] = {
        {"no change", u"", 0, 0, true, theirs, folder},
        {"a creation asked for and called off", u"", 2, 1, true, theirs, folder},
        {"the creation read called off", mine, 1, 0, true, theirs, folder},
        {"the creation read called off, alone", mine, 1, 0, false, u"", u"C:\\PAGEOVER"},
        {"a creation asked for", u"", 1, 1, true, mine, folder},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StoreText(u"MacroCreateName", c.pendingAtOpen);
        StoreText(u"MacroDefaultDir", u"C:\\PAGEOVER");
        std::vector<ScriptStep> answers;
        for (int n = 0; n < c.asked; ++n) answers.push_back(FileNamed(mine.c_str()));
        WithPage(false, [&](OverlayPage &page) {
            for (int n = 0; n < c.presses; ++n) page.Press(357);
            if (c.meanwhile) {
                StoreText(u"MacroCreateName", theirs);
                StoreText(u"MacroDefaultDir", folder);
            }
            page.Send(357, UIREASON_APPLY);
        }, answers);
        EXPECT_EQ(StoredText(u"MacroCreateName"), c.name);
        EXPECT_EQ(StoredText(u"MacroDefaultDir"), c.dir);
    }
}

// A page held open while another sheet changes the list, then changing
// it itself, keeps the other's change: each change goes over the list
// stored at that moment.
TEST_F(Overlays, AChangeOfTheListKeepsWhatAnotherSheetStoredMeanwhile) {
    using Placed = std::vector<std::pair<std::u16string, DWORD>>;
    const std::u16string a = u"C:\\PAGEOVER\\a.ovl", b = u"C:\\PAGEOVER\\b.ovl";
    const struct {
        const char *what;
        std::function<void(OverlayPage &)> act;
        std::vector<ScriptStep> answers;
        Placed stored;
    } cases[] = {
        {"a file loaded", [](OverlayPage &page) { page.Press(356); }, {FileNamed(kPlain)},
         {{a, 0}, {b, 1}, {kBrev, 2}, {kPlain, 0}}},
        {"a local overlay deleted",
         [](OverlayPage &page) {
             page.Choose(1);
             page.Press(358);
         },
         {Answer(IDYES)}, {{b, 1}, {kBrev, 2}}},
        {"the printer's disk emptied",
         [](OverlayPage &page) {
             page.Ss().DeletePrinterHardDisk = 1;
             page.Finish(359);
         },
         {}, {{a, 0}, {b, 1}, {kBrev, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        StoreList({printerif::MacroItem{1, 0, a, u"a.ovl"}, printerif::MacroItem{3, 1, b, u"b.ovl"}});
        WithPage(false, [&](OverlayPage &page) {
            StoreList({printerif::MacroItem{1, 0, a, u"a.ovl"}, printerif::MacroItem{3, 1, b, u"b.ovl"},
                       printerif::MacroItem{2, 2, kBrev, u"brev.ovl"}});
            c.act(page);
        }, c.answers);
        Placed stored;
        for (const printerif::MacroItem &i : Stored()) stored.emplace_back(i.path, i.location);
        EXPECT_EQ(stored, c.stored);
    }
}

TEST_F(Overlays, DecliningTheNewOverlayInAJournaledJobMarksItsMacroMode) {
    StorePrinterSettings([](PS_AREA &ps) { ps.fEnableCharSubst = 1; });
    StoreText(u"MacroCreateName", u"C:\\PAGEOVER\\ny.ovl");
    ScriptPush(Answer(IDNO));
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(Devmode([](DM_AREA &) {}).data()));
    ASSERT_NE(dc, nullptr);
    DOCINFOW di{sizeof di, u"Kladde", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &di), 0);
    const std::vector<BYTE> block = Block(dc);
    AbortDoc(dc);
    DeleteDC(dc);
    ASSERT_GE(block.size(), sizeof(DM_AREA));
    EXPECT_EQ(Dm(block).iMacroMode, 255);
    // The question's flags drop the pending name.
    EXPECT_EQ(StoredText(u"MacroCreateName"), u"<none>");
}

TEST_F(Overlays, AReadOnlySheetOffersNoChangeAndWritesNothing) {
    const std::vector<BYTE> before = StoredBytes();
    StoreText(u"MacroCreateName", kBrev);
    WithPage(true, [&](OverlayPage &page) {
        for (int id : {OverlayPage::kLoad, OverlayPage::kCreate, OverlayPage::kDelete, OverlayPage::kDownload,
                       OverlayPage::kDeleteAll})
            EXPECT_FALSE(IsWindowEnabled(page.Item(id))) << id;
        EXPECT_TRUE(IsWindowEnabled(page.Item(OverlayPage::kList)));
        // Frames that reach the page anyway change nothing.
        page.Choose(1);
        page.Press(356);
        page.Press(357);
        page.Press(358);
        page.Ss().DeleteLocalHardDisk = 1;
        page.Finish(359);
        page.Send(357, UIREASON_APPLY);
    });
    EXPECT_TRUE(ScriptPending() == 0);
    EXPECT_TRUE(Questions().empty());
    EXPECT_EQ(StoredBytes(), before);
    EXPECT_EQ(StoredText(u"MacroCreateName"), kBrev);
    EXPECT_EQ(StoredText(u"MacroDefaultDir"), u"<none>");
}

// While it lives, this process writes no file (a full or read-only disk).
class NoFileWrites {
public:
    NoFileWrites() {
        getrlimit(RLIMIT_FSIZE, &old_);
        const rlimit none{0, old_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &none);
        signal_ = signal(SIGXFSZ, SIG_IGN);
    }
    ~NoFileWrites() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, signal_);
    }

private:
    rlimit old_{};
    void (*signal_)(int) = nullptr;
};

// A list the printer cannot store is told each time, and a newly made
// overlay stays to be listed once it can be.
TEST_F(Overlays, AListThePrinterCannotStoreIsTold) {
    const std::vector<BYTE> before = StoredBytes();
    StoreText(u"MacroCreateName", kBrev);
    {
        NoFileWrites full;
        WithPage(false, [&](OverlayPage &page) {
            EXPECT_EQ(page.Entries().back(), u"brev\tC:\\PAGEOVER\\brev.ovl");
            page.Press(356);
        }, {Answer(IDOK), FileNamed(kPlain), Answer(IDOK)});
    }
    const std::vector<std::string> told = Questions();
    ASSERT_EQ(told.size(), 2u);
    for (const std::string &t : told) EXPECT_TRUE(Has(t, ": Indstillingerne kunne ikke gemmes.")) << t;
    EXPECT_EQ(StoredBytes(), before);
    EXPECT_EQ(StoredText(u"MacroCreateName"), kBrev);
}

// A new overlay the printer cannot store keeps the sheet from taking its
// settings, and the printer keeps the one asked for before.
TEST_F(Overlays, ANewOverlayThePrinterCannotStoreKeepsTheSheetFromTakingIt) {
    StoreText(u"MacroCreateName", u"");
    WithPage(false, [&](OverlayPage &page) {
        page.Press(357);
        NoFileWrites full;
        EXPECT_EQ(page.Send(357, UIREASON_APPLY), -1);
    }, {FileNamed(u"C:\\PAGEOVER\\ny")});
    EXPECT_EQ(StoredText(u"MacroCreateName"), u"");
}

TEST_F(Overlays, ADamagedListIsRefusedAndKeptAsStored) {
    std::vector<BYTE> damaged = printerif::FormatMacroData({printerif::MacroItem{1, 0, kBrev, u""}});
    damaged[0] = 0xF0;   // a record larger than the list
    SetPrinterDataW(printer_, u"MacroData", REG_BINARY, damaged.data(), static_cast<DWORD>(damaged.size()));
    WithPage(false, [&](OverlayPage &page) {
        EXPECT_EQ(page.Entries(), std::vector<std::u16string>{u"Intet overlay"});
    });
    EXPECT_EQ(StoredBytes(), damaged);
}

}  // namespace
