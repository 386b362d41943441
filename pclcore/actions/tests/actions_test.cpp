// The action-list interpreter on small fixture lists, through a host that
// records what the PDEV would have been asked to do.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pcl/actions.h"

namespace {

// The three values differ enough that an offset taken from the wrong area reads other bytes:
// position 68 of VAR_SS is byte 668, of VAR_PS byte 468. SIZE is also the length hostPush copies,
// so each block handed to the host must be that long.
constexpr uint32_t PS = 400, SS = 600, SIZE = 1000;

// Writes go to one string and the other operations to a list, so a test can check the order within
// each, but not the order of a write relative to a log entry.
struct Host {
  std::string out;             // "<channel>:bytes|" per write
  std::vector<std::string> log;  // everything else, in order
  // Snapshot n is at index n - 1 and the last element is the top.
  std::vector<std::vector<uint8_t>> snapshots;
  uint8_t docName[160] = {};
  // All zero here; the Fixture constructor gives it the enable values through InitActionState.
  ActionState state{};

  static Host *of(void *p) { return static_cast<Host *>(p); }
};

// Turns each call into one piece of text, so "A" on PDL_PJL adds "1:A|" and a bare language switch
// to PCL adds "2:|". A null `data` is replaced by the empty string, which is only good for a
// length of 0.
int hostWrite(void *p, uint32_t channel, const void *data, uint32_t length) {
  Host *h = Host::of(p);
  h->out += std::to_string(channel) + ":" +
            std::string(static_cast<const char *>(data ? data : ""), length) + "|";
  return 1;
}
// Keeps the type, the word and whether data came with it, but not the bytes themselves. Six bytes
// of string data under type 0 read "record 0 6 data".
void hostRecord(void *p, uint32_t type, int32_t word, const void *data) {
  std::string s = "record " + std::to_string(type) + " " + std::to_string(word);
  if (data) s += " data";
  Host::of(p)->log.push_back(s);
}
// Takes a copy of the block, so a later change to the live block does not reach the snapshot.
int hostPush(void *p, const uint8_t *block) {
  Host::of(p)->snapshots.emplace_back(block, block + SIZE);
  Host::of(p)->log.push_back("push");
  return 1;
}
// Follows the numbering of the getSnapshot contract: with one snapshot held, n = 0 gives that one
// and n = 5 gives null.
uint8_t *hostGet(void *p, int32_t n) {
  Host *h = Host::of(p);
  // The empty check has to come first, since size() - 1 on an empty stack would wrap to a huge
  // index.
  if (h->snapshots.empty() || n > static_cast<int32_t>(h->snapshots.size())) return nullptr;
  return h->snapshots[n < 1 ? h->snapshots.size() - 1 : n - 1].data();
}
// Only logs the request; the snapshot stays in the vector and hostGet still finds it.
void hostDrop(void *p, int32_t n) { Host::of(p)->log.push_back("drop " + std::to_string(n)); }
// Ignores the block and gives numbers unlike those of Fixture::geometry, so the two sources of
// geometry can be told apart.
void hostGeometry(void *, const uint8_t *, PageGeometry *g) { *g = {10, 20, 8, 18, 1, 1}; }
void hostReset(void *p, int32_t mode) { Host::of(p)->log.push_back("reset " + std::to_string(mode)); }
int hostModelWrite(void *p, uint8_t *, uint32_t code, uint32_t arg, int32_t pages) {
  Host::of(p)->log.push_back("modelwrite " + std::to_string(code) + " " + std::to_string(arg) +
                             " " + std::to_string(pages));
  return 1;
}
// The fields `first` and `second` of the record are not logged, so a test says nothing about them.
void hostAddOn(void *p, uint8_t *, const AddOnCallRecord *rec, int32_t pages) {
  Host::of(p)->log.push_back("addon " + std::to_string(rec->addOnId) + " " +
                             std::to_string(pages));
}
// The size reported here is the bound for a document name that has no zero byte. For any other
// position `*size` is left untouched, so it may be read only after a non-null return.
uint8_t *hostField(void *p, int32_t position, uint32_t *size) {
  if (position != PDEV_DOCNAME) return nullptr;
  *size = sizeof Host::docName;
  return Host::of(p)->docName;
}

// The initialiser is positional and must follow the member order of ActionHostOps.
const ActionHostOps kOps = {hostWrite, hostRecord,   hostPush,       hostGet,   hostDrop,
                            hostGeometry, hostReset, hostModelWrite, hostAddOn, hostField};

// The context points into the object's own host and sent copy, so a copied Fixture would still
// work on the original's. Tests build a new one where they need a clean state.
struct Fixture {
  Host host;
  std::vector<uint8_t> block = std::vector<uint8_t>(SIZE);
  // Filled with 0xFF while the block starts as zeros, so the two compare equal only after a real
  // copy.
  std::vector<uint8_t> sent = std::vector<uint8_t>(SIZE, 0xFF);
  ActionContext ctx{};
  PageGeometry geometry{5100, 6600, 4959, 7014, 0, 0};

  // Sets page count 3, which the callback tests expect back, and 600 by 600 resolution, which the
  // picture frame test relies on. There is no default block.
  Fixture() {
    InitActionState(&host.state);
    ctx = {&kOps, &host, {PS, SS, SIZE, nullptr}, sent.data(), 3, 600, 600, &host.state};
  }
  // Goes through memcpy because an offset into the byte vector need not be aligned for an int32_t.
  void set(uint32_t at, int32_t v) { std::memcpy(&block[at], &v, 4); }
  int32_t get(uint32_t at) const {
    int32_t v;
    std::memcpy(&v, &block[at], 4);
    return v;
  }
  int run(const ActionNode *list) { return RunActionList(&ctx, list, block.data(), &geometry); }
};

// ---------------------------------------------------------------- fixtures

constexpr CommandRecord kA{0, "A", 1, PDL_PJL};
constexpr CommandRecord kB{0, "B", 1, PDL_PCL};
constexpr CommandRecord kC{0, "C", 1, PDL_HPGL};
// Used as the command of number and string nodes, where it contributes the channel and no bytes:
// with the value 5 the output is the single write "1:5|".
constexpr CommandRecord kPjl{0, "", 0, PDL_PJL};
constexpr CommandRecord kPcl{0, "", 0, PDL_PCL};
constexpr ActionRecord kRecA{&kA, 0, 0, 0};
constexpr ActionRecord kRecB{&kB, 0, 0, 0};
constexpr ActionRecord kRecC{&kC, 0, 0, 0};

// Serves as a branch target that sends nothing, so a wrongly taken else-list shows up as missing
// output.
constexpr ActionNode kReturn[] = {{ACT_RETURN, 0, nullptr}};
constexpr ActionNode kSubC[] = {{ACT_COMMAND, 0, &kRecC}, {ACT_RETURN, 0, nullptr}};
// then-list: B, call (C), B, return
constexpr ActionNode kThen[] = {{ACT_COMMAND, 0, &kRecB},
                                {ACT_CALL, 0, kSubC},
                                {ACT_COMMAND, 0, &kRecB},
                                {ACT_RETURN, 0, nullptr}};
constexpr ConditionalAction kAlways{nullptr, kThen, kReturn};
// Pushes 0 and ends, so the program's result is 0 and the else-list is taken.
constexpr int32_t kFalse[] = {0, DEP_END};
// The else-list sends C alone, so "3:C|" without any B around it proves which side ran.
constexpr ConditionalAction kNever{kFalse, kThen, kSubC};

TEST(ActionList, BranchesCallsAndReturns) {
  // A null program takes the then-list; the call inside it comes back to
  // the node after the call, the then-list's return to the node after the
  // branch.  An unknown opcode is skipped.
  static constexpr ActionNode list[] = {{ACT_BRANCH, 0, &kAlways}, {99, 0, nullptr},
                                 {ACT_NOP, 0, nullptr},     {ACT_COMMAND, 0, &kRecA},
                                 {ACT_BRANCH, 0, &kNever},  {ACT_END, 0, nullptr},
                                 {ACT_COMMAND, 0, &kRecA}};
  Fixture f;
  EXPECT_EQ(f.run(list), 1);
  // The first branch gives B, C, B; node 99 and the NOP add nothing; then comes A, and the false
  // branch gives the last C. The A behind ACT_END must not appear.
  EXPECT_EQ(f.host.out, "2:B|3:C|2:B|1:A|3:C|");
}

TEST(ActionList, ZeroLengthCommandStillNamesItsChannel) {
  static constexpr ActionRecord rec{&kPcl, 0, 0, 0};
  static constexpr ActionNode list[] = {{ACT_COMMAND, 0, &rec}, {ACT_END, 0, nullptr}};
  Fixture f;
  f.run(list);
  EXPECT_EQ(f.host.out, "2:|");
}

TEST(ActionList, TopLevelReturnEnds) {
  // With no call or branch open there is no node to go back to, so the return finishes the run as
  // a normal end, and B is not sent.
  static constexpr ActionNode list[] = {{ACT_COMMAND, 0, &kRecA}, {ACT_RETURN, 0, nullptr},
                                 {ACT_COMMAND, 0, &kRecB}};
  Fixture f;
  EXPECT_EQ(f.run(list), 1);
  EXPECT_EQ(f.host.out, "1:A|");
}

// A list that calls itself: the return stack runs full and the run stops.
extern const ActionNode kSelf[];
// Each pass sends A before it calls itself, so the number of A's measures the depth reached.
// ACT_END is never executed.
constexpr ActionNode kSelf[] = {{ACT_COMMAND, 0, &kRecA}, {ACT_CALL, 0, kSelf},
                                {ACT_END, 0, nullptr}};

TEST(ActionList, NestingDeeperThanTheReturnStackStops) {
  Fixture f;
  EXPECT_EQ(f.run(kSelf), 0);
  // Fifty calls fit on the return stack and the fifty-first stops the run, but its pass has
  // already sent A. That makes 51 writes of the four characters "1:A|", 204 in all.
  EXPECT_EQ(f.host.out.size(), (ACT_RETURN_DEPTH + 1) * 4u);
}

TEST(ActionList, TableRowsAreBoundedByTheTable) {
  static constexpr CommandRecord rows[] = {
      {0, "r0", 2, PDL_PJL}, {0, "r1", 2, PDL_PJL}, {0, "", 0, PDL_PJL}};
  // The limit of 3 equals the number of rows and has to change with them.
  static constexpr ActionRecord rec{rows, VAR_BLOCK, 100, 3};
  static constexpr ActionNode list[] = {{ACT_TABLE, 0, &rec}, {ACT_END, 0, nullptr}};
  // Value 2 picks the empty row, which still switches language and gives "1:|". Value 3 is the
  // first one past the table and, like the negative and the largest value, gives no write at all,
  // not even a switch.
  const struct {
    int32_t value;
    const char *out;
  } cases[] = {{0, "1:r0|"}, {1, "1:r1|"}, {2, "1:|"}, {3, ""}, {-1, ""}, {0x7FFFFFFF, ""}};
  for (const auto &c : cases) {
    Fixture f;
    f.set(100, c.value);
    f.run(list);
    EXPECT_EQ(f.host.out, c.out) << c.value;
  }
}

TEST(ActionList, NumbersAndEscapeTemplates) {
  // The template leaves out the escape byte, which the interpreter puts in front, and the number
  // goes before the last character: 5 turns "*cD" into ESC "*c5D".
  static constexpr CommandRecord tmpl{0, "*cD", 3, PDL_PCL};
  static constexpr ActionRecord num{&kPjl, VAR_SS, 68, 0};
  static constexpr ActionRecord esc{&tmpl, VAR_SS, 68, 0};
  static constexpr ActionNode list[] = {{ACT_NUMBER, 0, &num}, {ACT_ESCAPE, 0, &esc}, {ACT_END, 0, nullptr}};
  const struct {
    int32_t value;
    // Zero is where the two nodes differ: ACT_NUMBER prints "0", while the template is sent with
    // no number in it.
    const char *out;
  } cases[] = {{5, "1:5|2:\x1b*c5D|"}, {0, "1:0|2:\x1b*cD|"}, {-12, "1:-12|2:\x1b*c-12D|"}};
  for (const auto &c : cases) {
    Fixture f;
    f.set(SS + 68, c.value);  // SS area from the layout, not the block's words
    f.run(list);
    EXPECT_EQ(f.host.out, c.out) << c.value;
  }
}

TEST(ActionList, StringsCannotEndAQuotedPjlString) {
  // Document name with a quote, a line break and an escape: on PJL it
  // becomes one harmless run of text.
  static constexpr ActionRecord doc{&kPjl, VAR_PDEV, PDEV_DOCNAME, 0};
  static constexpr CommandRecord hpgl{0, "", 0, PDL_HPGL};
  static constexpr ActionRecord docGl{&hpgl, VAR_PDEV, PDEV_DOCNAME, 0};
  // PCL is the contrast case: text on this channel is sent with its bytes unchanged.
  static constexpr ActionRecord docPcl{&kPcl, VAR_PDEV, PDEV_DOCNAME, 0};
  static constexpr ActionNode list[] = {{ACT_STRING, 0, &doc}, {ACT_STRING, 0, &docGl},
                                 {ACT_STRING, 0, &docPcl}, {ACT_END, 0, nullptr}};
  Fixture f;
  const char name[] = "a\"b\r\n@PJL RESET\x1b%-12345X\x7f\xe6";
  // sizeof counts the terminating zero too, which ends the name inside the 160-byte field.
  std::memcpy(f.host.docName, name, sizeof name);
  f.run(list);
  // The quote, CR, LF, ESC and DEL each become one question mark, so the length stays the same.
  // Byte 0xE6 is above the control range and passes.
  const std::string clean = "a?b??@PJL RESET?%-12345X?\xe6";
  EXPECT_EQ(f.host.out, "1:" + clean + "|3:" + clean + "|2:" + std::string(name) + "|");
}

TEST(ActionList, StringsAreBoundedByTheirField) {
  // A 12-byte field without its zero byte stops at the field's end; a
  // variable reaching the end of the block stops there.
  static constexpr ActionRecord field{&kPjl, VAR_BLOCK, 200, 12};
  // Position 396 of the SS area is byte 996, the last four bytes of the block. The limit of 0
  // leaves the end of the area as the only bound.
  static constexpr ActionRecord tail{&kPjl, VAR_SS, SIZE - SS - 4, 0};
  // Position 400 is byte 1000, the first one past the block, so the string is empty but its
  // channel is still named.
  static constexpr ActionRecord outside{&kPjl, VAR_SS, SIZE - SS, 0};
  static constexpr ActionNode list[] = {{ACT_STRING, 0, &field}, {ACT_STRING, 0, &tail},
                                 {ACT_STRING, 0, &outside}, {ACT_END, 0, nullptr}};
  Fixture f;
  // Forty sevens without a zero byte among them: only the field size of 12 can stop the copy.
  std::memset(&f.block[200], '7', 40);
  std::memset(&f.block[SIZE - 4], 'z', 4);
  f.run(list);
  EXPECT_EQ(f.host.out, "1:777777777777|1:zzzz|1:|");
  // The whole document name field fills without a terminator.
  static constexpr ActionRecord doc{&kPjl, VAR_PDEV, PDEV_DOCNAME, 0};
  static constexpr ActionNode docList[] = {{ACT_STRING, 0, &doc}, {ACT_END, 0, nullptr}};
  Fixture g;
  // No zero byte is left in the field, so the length must come from the size hostField reports.
  std::memset(g.host.docName, 'n', sizeof g.host.docName);
  g.run(docList);
  EXPECT_EQ(g.host.out, "1:" + std::string(160, 'n') + "|");
}

TEST(ActionList, VariablesOutsideTheirAreasReadNothing) {
  // Raw-address areas and positions outside the block are not honoured.
  static constexpr ActionRecord area7{&kPjl, 7, 0, 0};
  static constexpr ActionRecord negative{&kPjl, VAR_BLOCK, -4, 0};
  // 400 + 0x7FFFFFFF does not fit in a signed 32-bit number, so this also covers a bounds check
  // whose sum could overflow.
  static constexpr ActionRecord far{&kPjl, VAR_PS, 0x7FFFFFFF, 0};
  // Position 4 is one for which hostField returns null.
  static constexpr ActionRecord pdevOther{&kPjl, VAR_PDEV, 4, 0};
  static constexpr ActionNode list[] = {{ACT_NUMBER, 0, &area7},   {ACT_NUMBER, 0, &negative},
                                 {ACT_NUMBER, 0, &far},     {ACT_NUMBER, 0, &pdevOther},
                                 {ACT_STRING, 0, &area7},   {ACT_END, 0, nullptr}};
  Fixture f;
  // With every byte of the block non-zero, a stray read would print something other than 0. The
  // zeros expected below therefore mean that no block byte was used.
  std::memset(f.block.data(), 0x11, SIZE);
  f.run(list);
  EXPECT_EQ(f.host.out, "1:0|1:0|1:0|1:0|1:|");
}

TEST(ActionList, PictureFrame) {
  static constexpr ActionNode list[] = {{ACT_PAGEFRAME, 0, nullptr}, {ACT_END, 0, nullptr}};
  Fixture f;
  f.run(list);
  // The expected sizes equal (printable size + 1) * 720 / resolution with one decimal: 4960 * 720
  // / 600 = 5952.0 and 7015 * 720 / 600 = 8418.0.
  EXPECT_EQ(f.host.out, "2:\x1b*pxY|2:\x1b*c5952.0x8418.0yT|");
  Fixture g;
  g.ctx.xRes = g.ctx.yRes = 300;
  g.geometry.printableWidth = 2399;
  g.geometry.printableLength = 3167;
  g.run(list);
  // By the same sum, 2400 * 720 / 300 = 5760.0 and 3168 * 720 / 300 = 7603.2, a case with a
  // non-zero decimal.
  EXPECT_EQ(g.host.out, "2:\x1b*pxY|2:\x1b*c5760.0x7603.2yT|");
  Fixture h;  // no resolution: nothing rather than a division by zero
  // One zero resolution is enough to drop the whole node, including the cursor command that
  // otherwise comes first.
  h.ctx.xRes = 0;
  h.run(list);
  EXPECT_EQ(h.host.out, "");
}

TEST(ActionList, CallbacksGetTheirArguments) {
  static constexpr WriteCallRecord wc{0, 1, 9};
  static constexpr AddOnCallRecord ao{4, 12, 5};
  static constexpr ActionNode list[] = {{ACT_WRITECALL, 0, &wc}, {ACT_ADDON, 0, &ao}, {ACT_END, 0, nullptr}};
  Fixture f;
  f.run(list);
  // The trailing 3 in both entries is the page count of the context, not a value from either
  // record.
  EXPECT_EQ(f.host.log, (std::vector<std::string>{"modelwrite 1 9 3", "addon 12 3"}));
  // Without the host's callbacks the nodes are skipped.
  ActionHostOps none{};
  Fixture g;
  g.ctx.ops = &none;
  // A missing operation does not count as a failure: the list still runs to its end and returns 1.
  EXPECT_EQ(g.run(list), 1);
}

TEST(ActionList, LoopsRestoreTheirVariable) {
  // Loop bounds are dependency programs, here a single literal each. The loops below use both
  // programs as start or end, whatever their names say.
  static constexpr int32_t first1[] = {1, DEP_END};
  static constexpr int32_t last3[] = {3, DEP_END};
  static constexpr ActionRecord num{&kPjl, VAR_BLOCK, 100, 0};
  static constexpr ActionNode body[] = {{ACT_NUMBER, 0, &num}, {ACT_RETURN, 0, nullptr}};
  static constexpr LoopAction up{VAR_BLOCK, 100, first1, 1, last3, body};
  // Counts 3, 1 and stops, because the next value, -1, has passed the end value 1.
  static constexpr LoopAction down{VAR_BLOCK, 100, last3, -2, first1, body};
  // A step of 0 could never reach the end value; the body is not run even once.
  static constexpr LoopAction stuck{VAR_BLOCK, 100, last3, 0, first1, body};
  // Starts at 3, already beyond the end value 1 for a step of +1, so the body does not run.
  static constexpr LoopAction empty{VAR_BLOCK, 100, last3, 1, first1, body};
  static constexpr ActionNode list[] = {{ACT_LOOP, 0, &up},    {ACT_LOOP, 0, &down}, {ACT_LOOP, 0, &stuck},
                                 {ACT_LOOP, 0, &empty}, {ACT_NUMBER, 0, &num}, {ACT_END, 0, nullptr}};
  Fixture f;
  f.set(100, 42);
  EXPECT_EQ(f.run(list), 1);
  // The first three writes come from `up`, the next two from `down`, and none from `stuck` or
  // `empty`. The closing 42 is the value from before the loops, restored although they count in
  // the same variable.
  EXPECT_EQ(f.host.out, "1:1|1:2|1:3|1:3|1:1|1:42|");
  EXPECT_EQ(f.get(100), 42);
}

TEST(ActionList, CopyControlFlags) {
  Fixture f;
  EXPECT_EQ(f.host.state.fCopyAtPage, 1);
  EXPECT_EQ(f.host.state.fCopyAtEnd, 0);
  EXPECT_EQ(f.host.state.fSnapshotCopy, 1);
  static constexpr ActionNode setAll[] = {{ACT_COPYFLAGS, COPY_CLEAR_AT_PAGE, nullptr},
                                   {ACT_COPYFLAGS, COPY_SET_AT_END, nullptr},
                                   {ACT_COPYFLAGS, COPY_CLEAR_SNAPSHOT, nullptr},
                                   {ACT_END, 0, nullptr}};
  f.run(setAll);
  EXPECT_EQ(f.host.state.fCopyAtPage, 0);
  EXPECT_EQ(f.host.state.fCopyAtEnd, 1);
  EXPECT_EQ(f.host.state.fSnapshotCopy, 0);
  static constexpr ActionNode again[] = {{ACT_COPYFLAGS, COPY_SET_AT_PAGE, nullptr},
                                  {ACT_COPYFLAGS, COPY_SET_SNAPSHOT, nullptr},
                                  {ACT_COPYFLAGS, COPY_CLEAR_AT_END, nullptr},
                                  {ACT_END, 0, nullptr}};
  // Runs on the same fixture, so it starts from the state the previous list left behind; flags
  // last between runs.
  f.run(again);
  EXPECT_EQ(f.host.state.fCopyAtPage + f.host.state.fSnapshotCopy, 2);
  EXPECT_EQ(f.host.state.fCopyAtEnd, 0);
  static constexpr ActionNode clear[] = {{ACT_COPYFLAGS, COPY_CLEAR_ALL, nullptr},
                                  {ACT_COPYFLAGS, COPY_BLOCK_TO_SENT, nullptr},
                                  {ACT_END, 0, nullptr}};
  // Gives the block a mark of its own, so the comparison at the end covers more than zeros.
  f.set(0, 1234);
  f.run(clear);
  EXPECT_EQ(f.host.state.fCopyAtPage + f.host.state.fCopyAtEnd + f.host.state.fSnapshotCopy, 0);
  // The copy is done by the node itself, at once, and does not depend on the flags, which were all
  // cleared just before it.
  EXPECT_EQ(f.sent, f.block);
}

TEST(ActionList, StreamActionsOutsideRecordMode) {
  // Snapshots are pushed, played and dropped and the drawing state reset
  // whether or not the host writes stream records.
  static constexpr ActionRecord num{&kPjl, VAR_BLOCK, 100, 0};
  // The sub-list ends with ACT_END, which ends only the playing of the snapshot; the outer list
  // goes on with its next node.
  static constexpr ActionNode play[] = {{ACT_NUMBER, 0, &num}, {ACT_END, 0, nullptr}};
  // The start, play and end modes get the different values 2, 4 and 3, so each "reset" entry in
  // the log shows which state word was used.
  static constexpr StreamAction setStart{STREAM_SET_START_RESET, 0, 0, 2, nullptr};
  static constexpr StreamAction setPlay{STREAM_SET_PLAY_RESET, 0, 0, 4, nullptr};
  static constexpr StreamAction setEnd{STREAM_SET_END_RESET, 0, 0, 3, nullptr};
  static constexpr StreamAction level{STREAM_SET_RECORD_LEVEL, 0, 0, 0, nullptr};
  static constexpr StreamAction push{STREAM_PUSH, 0, 0, 0, nullptr};
  static constexpr StreamAction playTop{STREAM_PLAY, 0, 0, 0, play};
  // Only one snapshot exists. Asking for the fifth still produces its stream record, but no reset
  // and no run of the sub-list.
  static constexpr StreamAction playMissing{STREAM_PLAY, 0, 0, 5, play};
  static constexpr StreamAction end{STREAM_END_SNAPSHOT, 0, 0, 0, nullptr};
  static constexpr StreamAction drop{STREAM_DROP, 0, 0, 1, nullptr};
  static constexpr StreamAction str{STREAM_STRING, VAR_BLOCK, 300, 0, nullptr};
  // A position before the block has no string to send, so the record carries the word -1 and no
  // data.
  static constexpr StreamAction noData{STREAM_STRING, VAR_BLOCK, -1, 0, nullptr};
  static constexpr ActionNode list[] = {
      {ACT_STREAM, 0, &setStart}, {ACT_STREAM, 0, &setPlay}, {ACT_STREAM, 0, &setEnd},
      {ACT_STREAM, 0, &level},    {ACT_STREAM, 0, &push},    {ACT_STREAM, 0, &playTop},
      {ACT_STREAM, 0, &playMissing}, {ACT_STREAM, 0, &end},  {ACT_STREAM, 0, &drop},
      {ACT_STREAM, 0, &str},      {ACT_STREAM, 0, &noData},  {ACT_END, 0, nullptr}};
  Fixture f;
  // Has to be set before the list runs, because the push copies the block and the played list
  // prints the value from there.
  f.set(100, 7);
  // Two UTF-16 characters and their zero, six bytes, which is the word expected in the string's
  // record.
  std::memcpy(&f.block[300], u"ab", 6);
  f.run(list);
  EXPECT_EQ(f.host.state.iRecordLevel, 0);
  EXPECT_EQ(f.host.log, (std::vector<std::string>{
                            "push", "reset 2", "record 1 0",            // push
                            "reset 4", "record 4 0",                    // play the top
                            "record 4 5",                               // no snapshot 5
                            "reset 3", "record 2 0",                    // end
                            "drop 1", "record 3 1",                     // drop
                            "record 0 6 data",                          // "ab" and its zero
                            "record 0 -1"}));
  // The played snapshot ran its sub-list and became the sent copy; each
  // step switched to PCL.
  EXPECT_EQ(f.host.out, "2:|1:7|2:|2:|");
  // The copy happens because InitActionState leaves fSnapshotCopy on. The live block did not
  // change after the push, so comparing with it is the same as comparing with the snapshot.
  EXPECT_EQ(f.sent, f.block);
}

}  // namespace
