// The watermark page as users reach it: the printer's document sheet
// opened by ov910-properties, several of them at once in processes of
// their own; the list file afterwards as the next reader finds it.
#include "wm_fixture.h"
#include "wmlist.h"

namespace {

// Runs ov910-properties with the state root of the test.
plat::testing::Outcome RunProperties(std::vector<std::string> args) {
    args.insert(args.begin(), OV_PROPERTIES_TOOL);
    return plat::testing::run(std::move(args));
}

// Runs sheets at the same moment, each in a process of its own, held at
// their first step under the store's lock until all have come to it.
std::vector<plat::testing::Outcome> RunTogether(const std::vector<std::vector<std::string>> &runs) {
    std::vector<std::vector<std::string>> programs;
    for (std::vector<std::string> args : runs) {
        args.insert(args.begin(), OV_PROPERTIES_TOOL);
        programs.push_back(std::move(args));
    }
    std::vector<plat::testing::Outcome> outcomes = plat::testing::run_together_at_store_lock(programs);
    EXPECT_EQ(outcomes.size(), runs.size()) << "the sheets did not all come to the store's lock";
    return outcomes;
}

class WatermarkSheet : public wmtest::WithModel {
protected:
    // ov910-properties opens the sheet through the printer's interface
    // library, as the spooler does.
    WatermarkSheet() { printerInterface_ = u"R38eNU.DLL"; }

    // The list as the next reader finds it: its texts by number, or the
    // fault that refuses it.
    std::vector<std::string> Texts() const {
        WatermarkList list;
        if (!ReadWatermarkList(mcb_, &list))
            return {"refused: " + std::to_string(list.fault) + " " + plat::to_utf8(list.key)};
        std::vector<std::string> out;
        for (const _WATERMARK &r : list.records) out.push_back(plat::to_utf8(r.szText));
        return out;
    }

    // The watermark a saved DEVMODE selects.
    DWORD SelectedIn(const std::string &file) const {
        std::string dm;
        plat::store::ReadWholeFile(file, dm, 1 << 20);
        _WATERMARKDM wm{};
        if (dm.size() >= rec_->iOffsetDM + sizeof wm) std::memcpy(&wm, dm.data() + rec_->iOffsetDM, sizeof wm);
        return wm.iSelectedItem;
    }

    // The defaults seeded, behind another program's long section, so that
    // each read and write of the file takes a while.
    void PadListFile() {
        ASSERT_EQ(RunProperties({"--cancel"}).code, 0);
        std::string pad = "[Noter]\n";
        for (int i = 0; i < 8000; ++i) pad += "Linje" + std::to_string(i) + "=" + std::string(100, 'x') + "\n";
        WriteListFile(pad + ListFile());
    }
};

std::vector<std::string> AddArgs(const std::string &text, const std::string &save) {
    return {"--tab", "Vandmærker", "--set", "19002=" + text, "--click", "19014", "--ok", "--save", save};
}

// Two sheets adding a watermark at the same moment keep both, and each
// returns the settings that select its own.
TEST_F(WatermarkSheet, TwoSheetsAddingAtOnceKeepBothAndEachSelectsItsOwn) {
    PadListFile();
    const std::string a = root_->path() + "/a.dm", b = root_->path() + "/b.dm";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::vector<std::string> before = Texts();
        const std::string mine = "A" + std::to_string(round), theirs = "B" + std::to_string(round);
        for (const auto &r : RunTogether({AddArgs(mine, a), AddArgs(theirs, b)})) ASSERT_EQ(r.code, 0) << r.out;
        const std::vector<std::string> after = Texts();
        ASSERT_EQ(after.size(), before.size() + 2) << testing::PrintToString(after);
        for (const auto &[text, file] : {std::pair{mine, a}, std::pair{theirs, b}}) {
            const DWORD selected = SelectedIn(file);
            ASSERT_TRUE(selected >= 1 && selected <= after.size()) << selected;
            EXPECT_EQ(after[selected - 1], text);
        }
    }
}

// A delete at the same moment as an add leaves the numbers whole: the list
// is still read, it lost the deleted watermark and gained the new one.
TEST_F(WatermarkSheet, ADeleteAtTheSameTimeAsAnAddKeepsTheNumbersWhole) {
    PadListFile();
    const std::string b = root_->path() + "/b.dm";
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::string> expected = Texts();
        ASSERT_GE(expected.size(), 2u);
        const std::string added = "NY" + std::to_string(round);
        const std::vector<std::string> remove = {"--tab", "Vandmærker", "--set", "19013=2", "--click", "19015",
                                                 "--click", "6", "--ok"};
        const auto outcomes = RunTogether({remove, AddArgs(added, b)});
        for (const auto &r : outcomes) ASSERT_EQ(r.code, 0) << r.out;
        std::vector<std::string> after = Texts();
        expected.erase(expected.begin() + 1);
        expected.push_back(added);
        std::sort(expected.begin(), expected.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, expected);
    }
}

// The last watermark takes the place of a deleted one with the bytes it
// had, whatever their encoding: a Latin-1 letter stays that letter.
TEST_F(WatermarkSheet, TheWatermarkThatTakesADeletedOnesPlaceKeepsItsBytes) {
    WriteListFile("[9xx PCL5e]\n"
                  "Item1=0,0,192,192,192,450,400,0,0,100,Arial,KOPI\n"
                  "Item2=0,0,192,192,192,450,400,0,0,100,Arial,SLET MIG\n"
                  "Item3=0,0,192,192,192,450,400,0,0,100,Arial,Bl\xe5 \xe6" "ble\n");
    const plat::testing::Outcome r =
        RunProperties({"--tab", "Vandmærker", "--set", "19013=2", "--click", "19015", "--click", "6", "--ok"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(ListFile(), "[9xx PCL5e]\n"
                          "Item1=0,0,192,192,192,450,400,0,0,100,Arial,KOPI\n"
                          "Item2=0,0,192,192,192,450,400,0,0,100,Arial,Bl\xe5 \xe6" "ble\n");
}

// A UTF-16 list file with an odd number of bytes is seeded once: the
// lines written stay whole code units, read back by the next sheet.
TEST_F(WatermarkSheet, AnOddByteAtTheEndOfAUtf16ListLeavesNewLinesReadable) {
    std::string file = "\xff\xfe";
    for (char c : std::string("[Noter]\r\nx=1\r\n")) file += std::string{c, '\0'};
    file += '\x01';
    WriteListFile(file);
    ASSERT_EQ(RunProperties({"--cancel"}).code, 0);
    const std::string seeded = ListFile();
    EXPECT_EQ(Texts().size(), 6u) << testing::PrintToString(Texts());
    EXPECT_EQ(seeded.substr(0, file.size() - 1), file.substr(0, file.size() - 1));
    EXPECT_EQ(seeded.back(), '\x01');
    const plat::testing::Outcome r = RunProperties({"--tab", "Vandmærker", "--dump", "--cancel"});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("\"KLADDE\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("note: message box"), std::string::npos) << r.out;
    EXPECT_EQ(ListFile(), seeded);
}

// What a text is stored as: what the next reader reads back, or a message
// that says why it cannot be stored.
TEST_F(WatermarkSheet, ATextIsStoredAsItIsReadBackOrRefusedWithItsReason) {
    const struct Case {
        const char *what;
        std::u16string typed;
        std::u16string stored;  // empty: nothing stored
        std::string told;       // and the sheet is left without storing it
    } cases[] = {
        {"a line break", u"TO\nLINJER", u"",
         "note: message box: Vandmærker: Vandmærket blev ikke gemt, fordi teksten ikke kan indeholde linjeskift "
         "eller andre styretegn."},
        {"trailing blanks", u"HALE   ", u"HALE", ""},
        {"a pair cut by the limit", std::u16string(99, u'A') + u"\U0001F600", std::u16string(99, u'A'), ""},
        {"a pair within the limit", std::u16string(98, u'A') + u"\U0001F600",
         std::u16string(98, u'A') + u"\U0001F600", ""},
    };
    ASSERT_EQ(RunProperties({"--cancel"}).code, 0);  // the defaults seeded
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> before = Texts();
        std::vector<std::string> args = {"--tab", "Vandmærker", "--set", "19002=" + plat::to_utf8(c.typed), "--click",
                                         "19014", "--ok"};
        // The message box, then the sheet's question on leaving: "No".
        if (!c.told.empty()) args.insert(args.end(), {"--ok", "--click", "7"});
        const plat::testing::Outcome r = RunProperties(args);
        EXPECT_EQ(r.code, 0) << r.out;
        std::vector<std::string> expected = before;
        if (!c.stored.empty()) expected.push_back(plat::to_utf8(c.stored));
        EXPECT_EQ(Texts(), expected);
        EXPECT_EQ(ListFile().find("\xef\xbf\xbd"), std::string::npos);
        if (!c.stored.empty()) {
            EXPECT_NE(ListFile().find("," + plat::to_utf8(c.stored) + "\n"), std::string::npos) << ListFile();
        }
        if (!c.told.empty()) {
            EXPECT_NE(r.out.find(c.told), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.out.find("note: message box: Vandmærker"), std::string::npos) << r.out;
        }
    }
}

}  // namespace
