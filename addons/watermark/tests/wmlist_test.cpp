// The list file of the user watermarks: item strings, numbering, the
// defaults of the language library, and the refusal of lists that this
// add-on could not have written.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "wm_fixture.h"
#include "wmlist.h"

namespace {

using wmtest::WithModel;

_WATERMARK Record(const char16_t *text, LONG x = 0, LONG y = 0) {
    _WATERMARK r{};
    plat::wcopy(r.szText, std::size(r.szText), text);
    plat::wcopy(r.szFace, std::size(r.szFace), u"Arial");
    r.iSize = 100;
    r.iWeight = 400;
    r.iAngle = 450;
    r.iRed = r.iGreen = r.iBlue = 192;
    r.x = x;
    r.y = y;
    r.fChanged = 1;
    return r;
}

std::string Text(const WCHAR *s) { return plat::to_utf8(s); }

using WatermarkList = WithModel;

TEST_F(WatermarkList, ItemsRoundTripAndAreReadByNumber) {
    EXPECT_EQ(CountWatermarkItems(mcb_), 0);
    _WATERMARK a = Record(u"Kun, til, intern brug", -150, 75);
    a.iAngle = 3150;
    a.fItalic = 1;
    _WATERMARK b = Record(u"KOPI");
    EXPECT_TRUE(WriteWatermarkItem(1, &a, mcb_));
    EXPECT_EQ(a.fChanged, 0);
    EXPECT_TRUE(WriteWatermarkItem(2, &b, mcb_));
    // Numbers stay without gaps: neither 4 nor 0 can be written.
    EXPECT_FALSE(WriteWatermarkItem(4, &b, mcb_));
    EXPECT_FALSE(WriteWatermarkItem(0, &b, mcb_));
    EXPECT_EQ(CountWatermarkItems(mcb_), 2);
    EXPECT_NE(ListFile().find("Item1=-150,75,192,192,192,3150,400,1,0,100,Arial,Kun, til, intern brug"),
              std::string::npos)
        << ListFile();

    _WATERMARK r{};
    EXPECT_TRUE(ReadWatermarkItem(1, &r, mcb_));
    EXPECT_EQ(Text(r.szText), "Kun, til, intern brug");
    EXPECT_EQ(r.x, -150);
    EXPECT_EQ(r.y, 75);
    EXPECT_EQ(r.iAngle, 3150);
    EXPECT_EQ(WatermarkDegrees(r.iAngle), -45);
    WCHAR text[WATERMARK_MAX_TEXT + 1];
    EXPECT_EQ(ReadWatermarkText(2, mcb_, text), 4);
    EXPECT_EQ(Text(text), "KOPI");
    EXPECT_EQ(ReadWatermarkText(3, mcb_, text), 0);

    // A number beyond the list reads as a missing item: the defaults.
    EXPECT_FALSE(ReadWatermarkItem(3, &r, mcb_));
    EXPECT_EQ(Text(r.szText), "");
    EXPECT_EQ(Text(r.szFace), "Arial");
    EXPECT_EQ(r.iSize, 72);
    EXPECT_EQ(r.iCharSet, 1);
    EXPECT_FALSE(ReadPrintWatermark(3, &r, mcb_));
}

TEST_F(WatermarkList, DefaultsSeedAnEmptySectionOnce) {
    EXPECT_EQ(SeedDefaultWatermarks(mcb_), 6);
    ASSERT_EQ(CountWatermarkItems(mcb_), 6);  // strings 19101 to 19106; 19107 is missing
    WCHAR text[WATERMARK_MAX_TEXT + 1];
    ReadWatermarkText(1, mcb_, text);
    EXPECT_EQ(Text(text), "FORTROLIGT");
    ReadWatermarkText(3, mcb_, text);
    EXPECT_EQ(Text(text), "KLADDE");

    // A section that has Item1 is never seeded again, however short.
    for (int n = 6; n > 1; --n) ASSERT_TRUE(RemoveWatermark(n, mcb_));
    EXPECT_EQ(SeedDefaultWatermarks(mcb_), 1);
    EXPECT_EQ(CountWatermarkItems(mcb_), 1);
}

TEST_F(WatermarkList, TheLastItemTakesTheNumberOfOneDeleted) {
    for (const char16_t *t : {u"A", u"B", u"C", u"D"}) {
        _WATERMARK r = Record(t);
        ASSERT_TRUE(WriteWatermarkItem(CountWatermarkItems(mcb_) + 1, &r, mcb_));
    }
    EXPECT_TRUE(RemoveWatermark(2, mcb_));
    WCHAR text[WATERMARK_MAX_TEXT + 1];
    std::string order;
    for (LONG n = 1; n <= CountWatermarkItems(mcb_); ++n) order += ReadWatermarkText(n, mcb_, text) ? Text(text) : "?";
    EXPECT_EQ(order, "ADC");
    EXPECT_EQ(ListFile().find("Item4"), std::string::npos);
    EXPECT_TRUE(RemoveWatermark(3, mcb_));  // the last: only its key goes
    EXPECT_EQ(CountWatermarkItems(mcb_), 2);
    EXPECT_FALSE(RemoveWatermark(3, mcb_));
    // Only the last key may go on its own, so no gap can be made.
    EXPECT_FALSE(DeleteWatermarkKey(1, mcb_, nullptr));
    EXPECT_EQ(CountWatermarkItems(mcb_), 2);
}

// A change or delete finds the watermark the page read wherever another
// page moved it; one another page changed or deleted meanwhile is left as
// that page left it, and a change of it becomes a watermark of its own.
TEST_F(WatermarkList, ChangesFindTheWatermarkThePageReadWhereverItMoved) {
    for (const char16_t *t : {u"A", u"B", u"C", u"D"}) {
        _WATERMARK r = Record(t);
        ASSERT_GT(AddWatermarkItem(&r, mcb_), 0);
    }
    _WATERMARK d;
    ASSERT_TRUE(ReadPrintWatermark(4, &d, mcb_));
    _WATERMARK b;
    ASSERT_TRUE(ReadPrintWatermark(2, &b, mcb_));
    ASSERT_TRUE(RemoveWatermark(2, mcb_, &b));  // another page: D now 2
    _WATERMARK changed = Record(u"D2");
    EXPECT_EQ(ChangeWatermarkItem(4, d, &changed, mcb_), 2);
    EXPECT_EQ(changed.fChanged, 0);
    // B is gone: deleting it again deletes nothing; changing it adds.
    LONG removed = -1;
    EXPECT_FALSE(RemoveWatermark(2, mcb_, &b, &removed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(removed, -1);
    _WATERMARK again = Record(u"B2");
    EXPECT_EQ(ChangeWatermarkItem(2, b, &again, mcb_), 4);
    WCHAR text[WATERMARK_MAX_TEXT + 1];
    std::string order;
    for (LONG n = 1; n <= CountWatermarkItems(mcb_); ++n) order += ReadWatermarkText(n, mcb_, text) ? Text(text) : "?";
    EXPECT_EQ(order, "AD2CB2");
}

TEST_F(WatermarkList, AHundredItemsTakeNoMore) {
    std::string text = "[9xx PCL5e]\n";
    for (int n = 1; n <= 100; ++n)
        text += "Item" + std::to_string(n) + "=0,0,0,0,0,0,400,0,0,72,Arial,W" + std::to_string(n) + "\n";
    WriteListFile(text);
    ASSERT_EQ(CountWatermarkItems(mcb_), 100);
    _WATERMARK r = Record(u"for mange");
    EXPECT_FALSE(WriteWatermarkItem(101, &r, mcb_));
    EXPECT_EQ(ListFile(), text);
}

TEST_F(WatermarkList, RecordsNoItemStringMayCarryAreNotWritten) {
    _WATERMARK r = Record(u"\x1b" u"E");  // a printer command in the text
    EXPECT_FALSE(WriteWatermarkItem(1, &r, mcb_));
    r = Record(u"ok");
    plat::wcopy(r.szFace, std::size(r.szFace), u"A face name of thirty-two letters");
    EXPECT_FALSE(WriteWatermarkItem(1, &r, mcb_));
    r = Record(u"ok");
    r.iRed = 256;
    EXPECT_FALSE(WriteWatermarkItem(1, &r, mcb_));
    r = Record(u"   ");  // no text once the blanks that end it are dropped
    EXPECT_FALSE(WriteWatermarkItem(1, &r, mcb_));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(CountWatermarkItems(mcb_), 0);
}

// A list with anything this add-on would not have written is refused
// whole: it reads as empty, prints nothing and is never written to.
struct Damage {
    const char *what;
    const char *section;
};

class DamagedList : public WithModel, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedList, IsRefusedWholeAndLeftAsItIs) {
    const std::string good = "Item1=0,0,0,0,0,450,400,0,0,100,Arial,GOD\n";
    const std::string text = std::string("[9xx PCL5e]\n") + good + GetParam().section;
    WriteListFile(text);
    EXPECT_EQ(CheckWatermarkList(mcb_), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_EQ(CountWatermarkItems(mcb_), 0);
    _WATERMARK r{};
    EXPECT_FALSE(ReadPrintWatermark(1, &r, mcb_));
    EXPECT_FALSE(ReadWatermarkItem(1, &r, mcb_));
    _WATERMARK added = Record(u"ny");
    EXPECT_FALSE(WriteWatermarkItem(1, &added, mcb_));
    EXPECT_FALSE(WriteWatermarkItem(2, &added, mcb_));
    EXPECT_FALSE(RemoveWatermark(1, mcb_));
    SeedDefaultWatermarks(mcb_);
    EXPECT_EQ(ListFile(), text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedList,
    ::testing::Values(Damage{"gap", "Item3=0,0,0,0,0,0,400,0,0,100,Arial,X\n"},
                      Damage{"foreign key", "Farve=1\n"},
                      Damage{"leading zero", "Item02=0,0,0,0,0,0,400,0,0,100,Arial,X\n"},
                      Damage{"beyond 100", "Item101=0,0,0,0,0,0,400,0,0,100,Arial,X\n"},
                      Damage{"too few commas", "Item2=0,0,0,0,0,0,400,0,0,100\n"},
                      Damage{"not a digit", "Item2=0,0,0,0,0,0,4x0,0,0,100,Arial,X\n"},
                      Damage{"empty number", "Item2=0,,0,0,0,0,400,0,0,100,Arial,X\n"},
                      Damage{"minus on a colour", "Item2=0,0,-1,0,0,0,400,0,0,100,Arial,X\n"},
                      Damage{"colour above 255", "Item2=0,0,256,0,0,0,400,0,0,100,Arial,X\n"},
                      Damage{"angle between", "Item2=0,0,0,0,0,1800,400,0,0,100,Arial,X\n"},
                      Damage{"size 0", "Item2=0,0,0,0,0,0,400,0,0,0,Arial,X\n"},
                      Damage{"offset overflowing", "Item2=99999999999,0,0,0,0,0,400,0,0,100,Arial,X\n"},
                      Damage{"long face", "Item2=0,0,0,0,0,0,400,0,0,100,Face names of thirty-two letters,X\n"},
                      Damage{"long text",
                             "Item2=0,0,0,0,0,0,400,0,0,100,Arial,"
                             "12345678901234567890123456789012345678901234567890"
                             "123456789012345678901234567890123456789012345678901\n"},
                      Damage{"control character", "Item2=0,0,0,0,0,0,400,0,0,100,Arial,\x1b" "E\n"},
                      Damage{"empty item", "Item2=\n"},
                      Damage{"key twice", "Item2=0,0,0,0,0,0,400,0,0,100,Arial,X\nItem1=0,0,0,0,0,0,400,0,0,100,Arial,Y\n"},
                      Damage{"key twice in another case", "ITEM1=0,0,0,0,0,450,400,0,0,100,Arial,GOD\n"}),
    [](const auto &info) {
        std::string n = info.param.what;
        std::replace(n.begin(), n.end(), ' ', '_');
        return n;
    });

// Why a list is refused, in the words the editor shows.
TEST_F(WatermarkList, ARefusedListSaysWhereItIsDamaged) {
    const struct {
        const char *section;
        WatermarkListFault fault;
        const char *says;
    } cases[] = {
        {"Item1=0,0,0,0,0,0,400,0,0,100,Arial,A\nitem1=0,0,0,0,0,0,400,0,0,100,Arial,B\n", WATERMARK_LIST_DUPLICATE,
         "nøglen \"item1\" står mere end én gang."},
        {"Farve=1\n", WATERMARK_LIST_FOREIGN_KEY, "nøglen \"Farve\" er ikke et vandmærke."},
        {"Item2=0,0,0,0,0,0,400,0,0,100,Arial,A\n", WATERMARK_LIST_GAP, "vandmærket Item1 mangler."},
        {"Item1=0,0,0,0,0,1800,400,0,0,100,Arial,A\n", WATERMARK_LIST_DAMAGED, "vandmærket Item1 er beskadiget."},
    };
    for (const auto &c : cases) {
        WriteListFile(std::string("[9xx PCL5e]\n") + c.section);
        ::WatermarkList list;
        EXPECT_FALSE(ReadWatermarkList(mcb_, &list)) << c.section;
        EXPECT_EQ(list.count, -1);
        EXPECT_EQ(list.fault, c.fault) << c.section;
        const std::string text = plat::to_utf8(WatermarkListProblem(mcb_, list, FALSE));
        EXPECT_EQ(text.rfind("Listen over vandmærker i TVWATER.INI kan ikke bruges: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
    }
}

// A FIFO, or anything but a regular file, in the list's place is refused
// at once: nothing waits for a writer that never comes.
TEST_F(WatermarkList, AFifoInTheListsPlaceIsRefusedWithoutWaiting) {
    const std::string host = plat::store::WindowsFolder() + "/TVWATER.INI";
    ASSERT_EQ(mkfifo(host.c_str(), 0600), 0);
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        alarm(20);
        ::WatermarkList list;
        _WATERMARK r = Record(u"ny");
        const bool ok = !ReadWatermarkList(mcb_, &list) && list.fault == WATERMARK_LIST_UNREADABLE &&
                        SeedDefaultWatermarks(mcb_) == -1 && !WriteWatermarkItem(1, &r, mcb_) &&
                        WatermarkListProblem(mcb_, list, FALSE).find(u"filen kan ikke læses.") != std::u16string::npos;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(WatermarkList, CustomColoursAreStoredAsRedGreenBlue) {
    EXPECT_EQ(ReadCustomColour(mcb_, 3), 0u);  // missing: black
    EXPECT_TRUE(WriteCustomColour(mcb_, 0x00C08040, 3));
    EXPECT_NE(ListFile().find("Color3=64,128,192"), std::string::npos) << ListFile();
    EXPECT_EQ(ReadCustomColour(mcb_, 3), 0x00C08040u);
    EXPECT_FALSE(WriteCustomColour(mcb_, 0, 16));
    WriteListFile("[Custom Colors]\nColor1=1,2\nColor2=300,0,0\n");
    EXPECT_EQ(ReadCustomColour(mcb_, 1), 0u);
    EXPECT_EQ(ReadCustomColour(mcb_, 2), 0u);
}

TEST_F(WatermarkList, AnotherProcessReadsTheList) {
    _WATERMARK r = Record(u"DELT");
    ASSERT_TRUE(WriteWatermarkItem(1, &r, mcb_));
    ASSERT_TRUE(WriteWatermarkItem(2, &r, mcb_));
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // Only what the file holds: no state of this process is used.
        WCHAR text[WATERMARK_MAX_TEXT + 1];
        _exit(CountWatermarkItems(mcb_) == 2 && ReadWatermarkText(2, mcb_, text) == 4 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
