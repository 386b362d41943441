// The model's job command lists, run by the PCL core's interpreter on a
// settings block built from the model's default images: the job header
// and ticket, the page set-up, overlay macros, the end of the job and the
// soft-font frames, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "generated/jobcmds.h"
#include "pcl/actions.h"
#include "settings_fields.h"

namespace {

// PS follows DM and SS follows PS with no gap. These offsets place the images in the block and are
// also handed to the interpreter, so both sides must use the same ones.
constexpr uint32_t OFFSET_PS = DM_AREA_SIZE;
constexpr uint32_t OFFSET_SS = DM_AREA_SIZE + PS_AREA_SIZE;
constexpr uint32_t BLOCK_SIZE = SETTINGS_BLOCK_SIZE;

// The default settings block of a half without add-ons: the two default
// images, the SS area zero but for the printer class and Windows version,
// the layout words set from the area sizes, Letter paper.
std::vector<uint8_t> DefaultBlock() {
  // Zeroing first matters for the SS area, which no image covers.
  std::vector<uint8_t> b(BLOCK_SIZE, 0);
  std::memcpy(b.data(), DocStickyInitial0, DM_AREA_SIZE);
  std::memcpy(b.data() + OFFSET_PS, PrtStickyInitial, PS_AREA_SIZE);
  // Copies the bytes instead of storing through an int32_t pointer, since the block is just an
  // array of bytes and has no such objects in it.
  auto put = [&](size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); };
  const uint16_t letter = 1;
  // The public devmode lies at the start of the DM area, so this must come after the image is
  // copied or it would be overwritten. Just 2 bytes are written: put() writes 4 and would spill
  // into the next field.
  std::memcpy(&b[offsetof(DEVMODEW, dmPaperSize)], &letter, 2);
  put(offsetof(DM_AREA, iPublicDevmodeSize), DM_AREA_SIZE);
  put(offsetof(DM_AREA, iPrivateDevmodeSize), BLOCK_SIZE);
  put(offsetof(DM_AREA, iOffsetPS), OFFSET_PS);
  put(offsetof(DM_AREA, iOffsetSS), OFFSET_SS);
  put(OFFSET_SS + offsetof(SS_AREA, iPrinterClass), 1);
  put(OFFSET_SS + offsetof(SS_AREA, iWinVersion), 0x500);
  return b;
}

// Any channel not listed, PDL_NONE included, would show as [LABEL]. PjlText searches for these
// same markers, so a new name has to be added there too.
const char *ChannelName(uint32_t c) {
  switch (c) {
    case PDL_PJL: return "[PJL]";
    case PDL_PCL: return "[PCL]";
    case PDL_HPGL: return "[HPGL]";
    default: return "[LABEL]";
  }
}

// Plays the PDEV: records the bytes with a marker where the channel
// changes, and the model's picture frame as "<frame>".
struct Job {
  std::vector<uint8_t> block = DefaultBlock();
  // Filled with 0xFF so that it differs from the live settings. The first page then sends its
  // whole set-up, and a second page with the same settings sends nothing.
  std::vector<uint8_t> sent = std::vector<uint8_t>(BLOCK_SIZE, 0xFF);
  char docName[160] = "Report.doc";
  std::string out;
  // Starting from no channel makes the first write leave a marker.
  uint32_t channel = PDL_NONE;
  ActionState state{};
  ActionHostOps ops{};
  ActionContext ctx{};
  PageGeometry geometry{5100, 6600, 4900, 6400, 100, 100};

  // The callbacks capture nothing; they get the Job back from the handle that the context passes
  // to them.
  static Job *of(void *p) { return static_cast<Job *>(p); }

  Job() {
    InitActionState(&state);
    ops.write = [](void *p, uint32_t ch, const void *data, uint32_t n) {
      Job *j = of(p);
      // The marker is added before the length is looked at, so a write of no bytes still shows a
      // change of channel. That is how "[PCL]" can stand alone in an expected string.
      if (ch != j->channel) j->out += ChannelName(ch);
      j->channel = ch;
      // append() wants a valid pointer even for a length of 0, so null is replaced by an empty
      // string.
      j->out.append(static_cast<const char *>(data ? data : ""), n);
      return 1;
    };
    ops.modelWrite = [](void *p, uint8_t *, uint32_t code, uint32_t, int32_t) {
      // Code 1 alone leaves a trace; other codes are accepted in silence. The frame leaves the
      // channel as it is, so PCL text after it gets no new marker.
      if (code == 1) of(p)->out += "<frame>";
      return 1;
    };
    ops.pdevField = [](void *p, int32_t position, uint32_t *size) -> uint8_t * {
      // The document name is the one PDEV field offered here. The size reported is the whole
      // buffer of 160 bytes, not the length of the text.
      if (position != PDEV_DOCNAME) return nullptr;
      *size = sizeof docName;
      return reinterpret_cast<uint8_t *>(of(p)->docName);
    };
    // The context keeps the addresses of this object's own members, so a copied Job would go on
    // working with the original's state and sent settings. The page count starts at 0 and both
    // resolutions at 600.
    ctx = {&ops, this, {OFFSET_PS, OFFSET_SS, BLOCK_SIZE, nullptr}, sent.data(), 0, 600, 600, &state};
  }

  void set(const char *area, size_t offset, int32_t v) {
    // The second letter tells the areas apart first: "DM" has no S there and gets base 0, then P
    // or S chooses between the PS and SS offsets.
    size_t base = area[1] == 'S' ? (area[0] == 'P' ? OFFSET_PS : OFFSET_SS) : 0;
    std::memcpy(&block[base + offset], &v, 4);
  }
  // Copies the terminator as well. There is no check of the field's size, so the text must fit or
  // it runs into the next setting. For wide strings the tests copy the bytes themselves.
  void setText(size_t at, const char *text) { std::memcpy(&block[at], text, std::strlen(text) + 1); }
  int32_t get(size_t at) const {
    int32_t v;
    std::memcpy(&v, &block[at], 4);
    return v;
  }

  std::string run(const ActionNode *list) {
    // Only the text is cleared. Channel, action state and page count carry over to the next run,
    // so a list that goes on in the same channel begins without a marker.
    out.clear();
    RunActionList(&ctx, list, block.data(), &geometry);
    return out;
  }
  // The start of a page as the job flow runs it: the page list, the page
  // count, and the sent copy taking the live settings.
  std::string page() {
    std::string s = run(ActStartPageWithMacro);
    // Counted after the list has run, so that the list sees 0 on the first page.
    ++ctx.pageCount;
    // The copy waits until the list has compared old and new settings, and is made only if the
    // list asked for it. Both vectors are BLOCK_SIZE long, so the assignment reuses the storage
    // and the context's pointer to it stays good.
    if (state.fCopyAtPage) sent = block;
    return s;
  }
};

// Each macro expands to two items, the area's name and the offset. With the comma inside,
// DM(iCopies) fills two arguments of set() or both halves of a pair.
#define DM(field) "DM", offsetof(DM_AREA, field)
#define SS(field) "SS", offsetof(SS_AREA, field)
#define PS(field) "PS", offsetof(PS_AREA, field)

// These lines end in a bare \n, while most of the ticket's lines end in \r\n. The comparisons are
// byte for byte, so the difference must be kept.
const std::string kHeaderStart =
    "[PJL]\x1b%-12345X"
    "@PJL COMMENT DRIVER \"TAVIK OV 910 PCL5e 1.00.12  02.05.28\"\n"
    "@PJL COMMENT JOB NAME=\"Report.doc\"\n";

// The escape and the E of the closing reset are separate literals because E is a hexadecimal
// digit: written together, "\x1bE" would be read as one number. The same split recurs in the other
// expected strings.
TEST(JobCommands, DefaultJobHeader) {
  Job job;
  EXPECT_EQ(job.run(ActStartDocWithMacro),
            kHeaderStart +
                "@PJL SET RESOLUTION=600\n"
                "@PJL SET COPIES=1\r\n"
                "@PJL SET DENSITY=4\r\n"
                "@PJL SET JOBOFFSET=ON\r\n"
                "@PJL COMMENT TVKbegin\r\n"
                "@PJL COMMENT OID_ATT_START_SHEET OID_VAL_JOB_SHEET_FULL;\r\n"
                "@PJL COMMENT OID_ATT_JOB_TYPE OID_VAL_JOB_TYPE_PRINT; \r\n"
                "@PJL COMMENT OID_ATT_DEFAULT_MEDIUM_TYPE \"System-Default\";\r\n"
                "@PJL COMMENT OID_ATT_DEFAULT_MEDIUM_COLOUR \"White\";\r\n"
                "@PJL COMMENT OID_ATT_FINISHING OID_VAL_GENERIC_NONE;\r\n"
                "@PJL COMMENT OID_ATT_PUNCH 0;\r\n"
                "@PJL COMMENT OID_ATT_OUTPUT OID_VAL_OUTPUT_NO_PAGE_COLLATE;\r\n"
                "@PJL COMMENT OID_ATT_PRINT_QUALITY OID_VAL_PRINT_QUALITY_NORMAL;\r\n"
                // No document monitor is offered: none is named.
                "@PJL COMMENT TVKend\r\n"
                "[PCL]\x1b"
                "E");
}

// The settings are applied in order over the defaults. Then each text in present must occur
// somewhere in the header and no text in absent may.
struct TicketCase {
  const char *what;
  std::vector<std::pair<std::pair<const char *, size_t>, int32_t>> settings;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

TEST(JobCommands, JobTicketFollowsTheSettings) {
  const std::string staple = "@PJL COMMENT OID_ATT_FINISHING OID_VAL_FINISHING_STAPLE;\r\n";
  const std::string none = "@PJL COMMENT OID_ATT_FINISHING OID_VAL_GENERIC_NONE;\r\n";
  // The searches are for plain substrings, so the texts are chosen with care. "PAGE_COLLATE" also
  // occurs inside "NO_PAGE_COLLATE", hence the longer OID_VAL_OUTPUT_PAGE_COLLATE. Joined lines in
  // one present text also check that they follow each other directly, as with a cover's type,
  // colour and imaging lines.
  const TicketCase cases[] = {
      {"copies", {{{DM(iCopies)}, 12}}, {"@PJL SET COPIES=12\r\n"}, {}},
      {"collated copies, the printer's collator", {{{DM(iCollate)}, 1}},
       {"@PJL COMMENT OID_ATT_OUTPUT OID_VAL_OUTPUT_PAGE_COLLATE;\r\n"}, {"NO_PAGE_COLLATE"}},
      {"collated copies, sets made by the host", {{{DM(iCollate)}, 1}, {{PS(iCollateUnit)}, 0}},
       {"@PJL COMMENT OID_ATT_OUTPUT OID_VAL_OUTPUT_NO_PAGE_COLLATE;\r\n"}, {"OID_VAL_OUTPUT_PAGE_COLLATE"}},
      {"the hidden list of where to collate", {{{DM(TavikCollation)}, 1}},
       {"@PJL COMMENT OID_ATT_OUTPUT OID_VAL_OUTPUT_NO_PAGE_COLLATE;\r\n"}, {"OID_VAL_OUTPUT_PAGE_COLLATE"}},
      {"resolution and density", {{{DM(iResolution)}, 3}, {{DM(LightDark)}, 0}},
       {"@PJL SET RESOLUTION=300\n", "@PJL SET DENSITY=7\r\n"}, {}},
      {"draft, no job offset", {{{DM(DraftMode)}, 1}, {{DM(SetOffset)}, 0}},
       {"OID_VAL_PRINT_QUALITY_DRAFT;\r\n", "@PJL SET JOBOFFSET=OFF\r\n"}, {}},
      {"staple portrait", {{{DM(iStaple)}, 2}},
       {staple + "@PJL COMMENT TVKSTAPLE=PORTRAIT;\r\n"}, {none}},
      {"staple landscape", {{{DM(iStaple)}, 2}, {{DM(iOrientation)}, 1}},
       {staple + "@PJL COMMENT TVKSTAPLE=LANDSCAPE;\r\n"}, {"PORTRAIT"}},
      {"dual staple", {{{DM(iStaple)}, 3}}, {staple + "@PJL COMMENT TVKSTAPLE=DUAL;\r\n"}, {}},
      {"multiple staples",
       {{{DM(iStaple)}, 4}},
       {staple + "@PJL COMMENT OID_ATT_FINISHING OID_VAL_FINISHING_STAPLE_MULTIPLE;\r\n"},
       {}},
      {"no staple", {{{DM(iStaple)}, 0}}, {none}, {"STAPLE;"}},
      {"punching", {{{DM(iFold)}, 2}}, {"@PJL COMMENT OID_ATT_PUNCH 1;\r\n"}, {"PUNCH 0"}},
      {"booklet without staples",
       {{{DM(iFold)}, 3}},
       {none + "@PJL COMMENT OID_ATT_BOOKLET OID_VAL_BOOKLET_NOSTAPLE;\r\n"
               "@PJL COMMENT OID_ATT_PUNCH 0;\r\n"
               "@PJL COMMENT OID_ATT_FEED_EDGE OID_VAL_FEED_EDGE_SHORT_LEADING;\r\n"},
       {}},
      {"stapled booklet",
       {{{DM(iFold)}, 3}, {{DM(iStaple)}, 3}},
       {"@PJL COMMENT OID_ATT_BOOKLET OID_VAL_BOOKLET_STAPLE;\r\n"},
       {"TVKSTAPLE=DUAL", "NOSTAPLE"}},
      {"front cover",
       {{{DM(fFrontCover)}, 1}, {{DM(iFrontPageType)}, 20}, {{DM(iFrontPageColor)}, 1}},
       {"@PJL COMMENT OID_ATT_FIRST_PAGE_MEDIA_TYPE \"Unspecified\";\r\n"
        "@PJL COMMENT OID_ATT_FIRST_PAGE_MEDIA_COLOR \"Blue\";\r\n"
        "@PJL COMMENT OID_ATT_FIRST_PAGE_IMAGED;\r\n"},
       {"FIRSTLAST", "MEDIA_SIZE"}},
      {"blank front and back covers",
       {{{DM(fFrontBackCover)}, 1}, {{DM(iFrontPageType)}, 10}, {{DM(fUnimagedCovers)}, 1}},
       {"@PJL COMMENT OID_ATT_FIRSTLAST_PAGE_MEDIA_TYPE \"Preprinted\";\r\n"
        "@PJL COMMENT OID_ATT_FIRSTLAST_PAGE_MEDIA_COLOR \"White\";\r\n"
        "@PJL COMMENT OID_ATT_FIRSTLAST_PAGE_UNIMAGED;\r\n"
        "@PJL COMMENT OID_ATT_FIRSTLAST_PAGE_MEDIA_SIZE (215.9 279.4);\r\n"},
       {"FIRST_PAGE_", "PAGE_IMAGED;"}},
      {"blank front cover",
       {{{DM(fFrontCover)}, 1}, {{DM(fUnimagedCovers)}, 1}, {{DM(iPaperPickerUCPaperSize)}, 4}},
       {"@PJL COMMENT OID_ATT_FIRST_PAGE_MEDIA_COLOR \"White\";\r\n"
        "@PJL COMMENT OID_ATT_FIRST_PAGE_UNIMAGED;\r\n"
        "@PJL COMMENT OID_ATT_FIRST_PAGE_MEDIA_SIZE (210.0 297.0);\r\n"},
       {"PAGE_IMAGED;", "FIRSTLAST"}},
      // A booklet takes a blank cover with no cover paper chosen.
      {"booklet's blank cover",
       {{{DM(iJFOption)}, 2}, {{DM(fUnimagedCovers)}, 1}, {{DM(iPaperPickerUCPaperSize)}, 3}},
       {"@PJL COMMENT OID_ATT_FIRST_PAGE_UNIMAGED;\r\n"
        "@PJL COMMENT OID_ATT_FIRST_PAGE_MEDIA_SIZE (297.0 420.0);\r\n"},
       {"PAGE_IMAGED;", "MEDIA_TYPE", "FIRSTLAST"}},
      {"blank covers not asked for", {{{DM(fUnimagedCovers)}, 1}}, {}, {"FIRST"}},
      // Without a duplex unit a job on both faces, or a booklet, has its
      // backs fed by hand: the printer's covers would lie in the stack
      // the user turns.
      {"covers with backs fed by hand",
       {{{DM(fFrontCover)}, 1}, {{DM(fUnimagedCovers)}, 1}, {{DM(iDuplex)}, 1}, {{PS(iDuplexUnit)}, 0}},
       {},
       {"FIRST"}},
      {"a booklet's covers by hand",
       {{{DM(iJFOption)}, 7}, {{DM(fFrontBackCover)}, 1}, {{PS(iDuplexUnit)}, 0}},
       {},
       {"FIRST"}},
      {"covers on one face without a duplex unit",
       {{{DM(fFrontBackCover)}, 1}, {{PS(iDuplexUnit)}, 0}},
       {"@PJL COMMENT OID_ATT_FIRSTLAST_PAGE_IMAGED;\r\n"},
       {}},
      {"covers on both faces of the printer's printer index",
       {{{DM(fFrontCover)}, 1}, {{DM(iDuplex)}, 2}, {{DM(iPrinterIndex)}, 1}, {{PS(iDuplexUnit)}, 0}},
       {"@PJL COMMENT OID_ATT_FIRST_PAGE_IMAGED;\r\n"},
       {}},
      {"blank interleaves on transparencies",
       {{{DM(iMainBodyType)}, 3}, {{DM(iSeperators)}, 2}, {{DM(iSeperatorColor)}, 19}},
       {"@PJL COMMENT OID_ATT_DEFAULT_MEDIUM_TYPE \"Transparency\";\r\n",
        "@PJL COMMENT OID_ATT_INTERLEAVE OID_VAL_INTERLEAVE_BLANK;\r\n"
        "@PJL COMMENT OID_ATT_INTERLEAVE_COLOR \"Custom7\";\r\n"},
       {}},
      {"interleaves need transparencies", {{{DM(iSeperators)}, 1}}, {}, {"INTERLEAVE"}},
      {"secure print",
       {{{DM(iTJobType)}, 3}},
       {"@PJL COMMENT OID_ATT_JOB_TYPE OID_VAL_JOB_TYPE_SECURE_PRINT;\r\n"
        "@PJL COMMENT OID_ATT_JOB_PASSWORD;\r\n"},
       {"SECURE_PRINT; ", "S3cr3tPIN"}},
      {"proof print", {{{DM(iTJobType)}, 4}},
       {"@PJL COMMENT OID_ATT_JOB_TYPE OID_VAL_JOB_TYPE_PROOF_PRINT; \r\n"}, {}},
      {"fax", {{{DM(iTJobType)}, 1}}, {"@PJL COMMENT OID_ATT_JOB_TYPE OID_VAL_JOB_TYPE_FAX_SEND;\r\n"}, {}},
      {"delayed print",
       {{{DM(iTJobType)}, 2}},
       {"@PJL COMMENT OID_ATT_JOB_TYPE OID_VAL_JOB_TYPE_PRINT; \r\n"
        "@PJL COMMENT OID_ATT_JOB_PRINT_AFTER \"221500\";\r\n"},
       {}},
      {"accounting", {{{DM(iAccounting)}, 1}},
       {"@PJL COMMENT OID_ATT_ACCOUNTING_INFORMATION;\r\n"}, {}},
      {"no banner sheet", {{{DM(RequestBannerSheet)}, 0}},
       {"OID_VAL_JOB_SHEET_NONE;\r\n"}, {"SHEET_FULL"}},
      {"a banner sheet", {{{DM(RequestBannerSheet)}, 1}},
       {"OID_VAL_JOB_SHEET_FULL;\r\n"}, {"SHEET_NONE"}},
      // Each later set of copies the host makes is a job of its own.
      {"a banner sheet before the first set alone", {{{DM(RequestBannerSheet)}, 1}, {{SS(iCopyNumber)}, 2}},
       {"OID_VAL_JOB_SHEET_NONE;\r\n"}, {"SHEET_FULL"}},
      {"output tray", {{{DM(iPaperDest)}, 2}},
       {"@PJL COMMENT OID_ATT_OUTPUT_BINS OID_VAL_OUTPUT_BIN_TOP;\r\n@PJL COMMENT TVKend"}, {}},
      {"document monitor", {{{DM(iUseDocMon)}, 1}, {{SS(fIsDocMonAvailable)}, 1}},
       {"NORMAL;\r\n@PJL COMMENT OID_ATT_SNMP_CLIENT_NODE_ID\r\n@PJL COMMENT TVKend\r\n"}, {}},
      // The sheet shows the box off where no monitor is offered, whether
      // its tab was viewed (it then stores 0) or not (the default 1).
      {"no document monitor offered", {{{DM(iUseDocMon)}, 1}}, {"NORMAL;\r\n@PJL COMMENT TVKend\r\n"}, {"SNMP"}},
      {"document monitor not used", {{{DM(iUseDocMon)}, 0}, {{SS(fIsDocMonAvailable)}, 1}},
       {"NORMAL;\r\n@PJL COMMENT TVKend\r\n"}, {"SNMP"}},
      {"custom paper",
       {{{DM(iPaperSize)}, 22}},
       {"@PJL COMMENT OID_ATT_PCL_CUSTOM_DIMENSIONS (8.5 11);\r\n"},
       {}},
      // Values beyond a table's rows send nothing rather than whatever
      // lies behind the table.
      {"density out of range", {{{DM(LightDark)}, 7}}, {"JOBOFFSET"}, {"DENSITY"}},
      {"negative medium type", {{{DM(iMainBodyType)}, -1}}, {"COLOUR"}, {"MEDIUM_TYPE"}},
      {"medium colour past the table", {{{DM(iMainBodyColor)}, 12}}, {"MEDIUM_TYPE"}, {"COLOUR"}},
  };
  for (const TicketCase &c : cases) {
    Job job;
    // These texts are set for every case, though few cases print them. The secure print case needs
    // the password in the block to show that it stays out of the output; the delay 2215 comes out
    // as 221500.
    job.setText(OFFSET_SS + offsetof(SS_AREA, szSecurePrintPassword), "S3cr3tPIN");
    job.setText(offsetof(DM_AREA, szDelayPrintHHMM), "2215");
    job.setText(offsetof(DM_AREA, szCustomPaperWidth), "8.5");
    job.setText(offsetof(DM_AREA, szCustomPaperHeight), "11");
    for (const auto &[field, value] : c.settings) job.set(field.first, field.second, value);
    const std::string out = job.run(ActStartDocWithMacro);
    // rfind() from position 0 can match only at the start, so this checks that every ticket opens
    // with the same lines.
    EXPECT_EQ(out.rfind(kHeaderStart, 0), 0u) << c.what;
    for (const std::string &s : c.present) EXPECT_NE(out.find(s), std::string::npos) << c.what << ": " << s;
    for (const std::string &s : c.absent) EXPECT_EQ(out.find(s), std::string::npos) << c.what << ": " << s;
  }
}

// The PJL text of a run with its UELs taken out, piece by piece: where
// the channel markers of the harness change it runs on.
std::string PjlText(const std::string &out) {
  const std::string uel = "\x1b%-12345X";
  std::string pjl;
  for (size_t at = out.find("[PJL]"); at != std::string::npos; at = out.find("[PJL]", at)) {
    // Steps over the 5 characters of "[PJL]", so the next search begins behind this marker.
    at += 5;
    size_t end = out.size();
    // A marker that does not occur gives npos, which is larger than any real position. The minimum
    // is therefore the nearest marker or, with none left, the end of the text.
    for (const char *marker : {"[PCL]", "[HPGL]", "[LABEL]"}) end = std::min(end, out.find(marker, at));
    pjl += out.substr(at, end - at);
  }
  // The UEL stands directly before "@PJL" with no line end between them. Left in, it would make a
  // good line fail the test of how a line begins. It is taken out after the pieces are joined.
  for (size_t u; (u = pjl.find(uel)) != std::string::npos;) pjl.erase(u, uel.size());
  return pjl;
}

TEST(JobCommands, EveryPjlLineEndsWithItsLineEnd) {
  // Every row of every table the job lists send, on each of the settings
  // that open their conditional parts: each PJL line starts a line and
  // ends one, so no line runs into the next.
  using Setting = std::pair<std::pair<const char *, size_t>, int32_t>;
  // Some tables are sent only when another setting opens their part: separators need medium type 3
  // and cover lines need a cover. The sweep below is repeated on each of these bases.
  const std::vector<std::vector<Setting>> bases = {
      {},
      {{{DM(fFrontCover)}, 1}, {{DM(fUnimagedCovers)}, 1}},
      {{{DM(fFrontBackCover)}, 1}, {{DM(fUnimagedCovers)}, 1}},
      {{{DM(fFrontBackCover)}, 1}, {{DM(iJFOption)}, 2}, {{DM(fUnimagedCovers)}, 1}},
      {{{DM(iMainBodyType)}, 3}, {{DM(iSeperators)}, 1}},
      {{{DM(iFrontPageColor)}, 3}, {{DM(iSeperators)}, 2}},
      {{{DM(iOrientation)}, 1}, {{DM(iFold)}, 3}},
      {{{SS(fIsDocMonAvailable)}, 1}, {{DM(iAccounting)}, 1}, {{DM(iPaperSize)}, 22}},
  };
  struct Sweep {
    std::pair<const char *, size_t> field;
    int32_t rows;
  };
  const Sweep sweeps[] = {
      {{DM(iResolution)}, 4},      {{DM(LightDark)}, 7},       {{DM(SetOffset)}, 2},
      {{DM(RequestBannerSheet)}, 2}, {{DM(iTJobType)}, 5},     {{DM(iMainBodyType)}, 12},
      {{DM(iMainBodyColor)}, 12},  {{DM(iFrontPageType)}, 21}, {{DM(iFrontPageColor)}, 21},
      {{DM(iSeperators)}, 3},      {{DM(iSeperatorColor)}, 21}, {{DM(iStaple)}, 5},
      {{DM(iFold)}, 4},            {{DM(TavikCollation)}, 2},  {{DM(DraftMode)}, 2},
      {{DM(iAccounting)}, 2},      {{DM(iUseDocMon)}, 2},      {{DM(iPaperDest)}, 7},
      {{DM(iMacroMode)}, 5},       {{DM(iPaperPickerUCPaperSize)}, 23},
  };
  // Job and soft-font lists go through the same check; the index l in a failure message counts
  // through the job lists first and then the fonts.
  std::vector<const ActionNode *> lists(JobRootLists, JobRootLists + JOB_ROOT_LISTS);
  lists.insert(lists.end(), SoftFontLists, SoftFontLists + SOFTFONT_LISTS);
  size_t lines = 0;
  for (size_t b = 0; b < bases.size(); ++b)
    for (const Sweep &sweep : sweeps)
      for (int32_t row = 0; row <= sweep.rows; ++row)
        for (size_t l = 0; l < lists.size(); ++l) {
          Job job;
          job.setText(offsetof(DM_AREA, szDelayPrintHHMM), "2215");
          for (const auto &[field, value] : bases[b]) job.set(field.first, field.second, value);
          // Set after the base so that the swept value wins where both name the same field, as
          // with iMainBodyType.
          job.set(sweep.field.first, sweep.field.second, row);
          const std::string pjl = PjlText(job.run(lists[l]));
          std::string rest = pjl;
          // Each pass takes one finished line off the front. What is left at the end has no line
          // end, so it must be empty.
          for (size_t end; (end = rest.find('\n')) != std::string::npos; rest.erase(0, end + 1), ++lines) {
            // One command a line: a line without its end takes the next in.
            const std::string line = rest.substr(0, end);
            EXPECT_TRUE(line.rfind("@PJL ", 0) == 0 && line.find("@PJL", 1) == std::string::npos)
                << "list " << l << ", base " << b << ", row " << row << ": " << line;
          }
          EXPECT_EQ(rest, "") << "list " << l << ", base " << b << ", row " << row << ": no line end";
        }
  // Guards against passing on nothing: empty output would satisfy every check in the loops.
  EXPECT_GT(lines, 10000u);
}

TEST(JobCommands, OutsideTextStaysInsideItsComment) {
  // A document name and settings strings that try to end the quoted
  // string and start commands of their own.
  Job job;
  std::strcpy(job.docName, "a\"\n@PJL SET COPIES=99\r\n\x1b%-12345X");
  job.set(DM(iTJobType), 2);
  // Job type 2 is what makes the header print this text. The two zeros are still added after it,
  // giving X00.
  job.setText(offsetof(DM_AREA, szDelayPrintHHMM), "1\"\n@PJL X");
  job.set(DM(iPaperSize), 22);
  // Twelve digits fill the field and leave no room for a terminator, so a reader that trusted one
  // would run on into the next setting.
  std::memset(&job.block[offsetof(DM_AREA, szCustomPaperWidth)], '9', 12);  // no terminator
  job.setText(offsetof(DM_AREA, szCustomPaperHeight), "1);\n");
  const std::string out = job.run(ActStartDocWithMacro);
  EXPECT_NE(out.find("@PJL COMMENT JOB NAME=\"a??@PJL SET COPIES=99???%-12345X\"\n"), std::string::npos);
  EXPECT_NE(out.find("@PJL COMMENT OID_ATT_JOB_PRINT_AFTER \"1??@PJL X00\";\r\n"), std::string::npos);
  // The width field holds 12 bytes: the string stops there.
  EXPECT_NE(out.find("CUSTOM_DIMENSIONS (999999999999 1);?);\r\n"), std::string::npos);
  // Each PJL line starts where a line ends: no line of the header comes
  // from outside text.
  size_t lines = 0;
  // Looks at the 4 characters behind each line end. They must start another PJL line, unless the
  // output stops there or the channel changes to PCL.
  for (size_t at = 0; (at = out.find('\n', at)) != std::string::npos; ++at) {
    ++lines;
    const std::string next = out.substr(at + 1, 4);
    if (!next.empty() && next != "[PCL") {
      EXPECT_EQ(next, "@PJL") << out.substr(at + 1, 40);
    }
  }
  // The digits do appear in the name, but followed by question marks; with a real line end after
  // them they would be a command.
  EXPECT_EQ(out.find("COPIES=99\r\n"), std::string::npos);
  // The default header has 16 lines; the delay time and the custom paper add one each.
  EXPECT_EQ(lines, 18u);

  // The closing list prints the name as well, so it has to replace the same characters.
  job.ctx.pageCount = 1;
  EXPECT_EQ(job.run(ActEndDocWithMacro),
            "[PJL]@PJL COMMENT EOJ NAME=\"a??@PJL SET COPIES=99???%-12345X\"\n\x1b%-12345X");
}

// The scale follows from the resolution: HP-GL/2 has 1016 plotter units to the inch, and 1016 /
// 600 = 1.693333. At 300 dpi, as in later pages, it is 3.386667.
const std::string kFirstPage =
    "[PCL]\x1b&u600D"
    "[HPGL]INWU0PW0,0PW0,1UL1,60,40UL2,12.5,12.5,12.5,12.5,12.5,12.5,12.5,12.5UL3,40,25,10,25"
    "UL4,35,15,10,15,10,15LT0,10,1LTLA1,4,2,1SP1TD1LO21TR0CF2"
    "[PCL]\x1b&l0H\x1b&l2A\x1b&l0o4d1E\x1b&l0S\x1b*t600R\x1b*v1onT<frame>"
    "[HPGL]SC0,1.693333,0,-1.693333,2IR0,100,0,100;";

TEST(JobCommands, PageSetUpOnlyWhenSettingsChange) {
  Job job;
  EXPECT_EQ(job.page(), kFirstPage);
  // Nothing has changed since the first page's settings were copied, so nothing is sent again.
  EXPECT_EQ(job.page(), "");
  // A new orientation and resolution between pages.
  job.set(DM(iOrientation), 1);
  job.set(DM(iResolution), 3);
  job.set(DM(iGraphicsQuality), 1);
  // Paper, duplex and line styles are unchanged and stay out; the new orientation brings its own
  // command, the frame and the scale. The [PCL] marker is back because the page before ended in
  // HP-GL.
  EXPECT_EQ(job.page(), "[PCL]\x1b&u300D\x1b&l1o1E\x1b*t150R<frame>"
                        "[HPGL]SC0,3.386667,0,-3.386667,2IR0,100,0,100;");
  // Duplex, and the paper list's stapled and short-edge cases.
  job.set(DM(iDuplex), 2);
  // Duplex by itself sends one command, with no frame or scale.
  EXPECT_EQ(job.page(), "[PCL]\x1b&l2S");
  job.set(DM(iStaple), 2);
  job.set(DM(iPaperSize), 3);
  // No marker at the front here: the duplex page just before ended in PCL and the channel carries
  // over.
  EXPECT_EQ(job.page(), "\x1b&l27A\x1b&l3o1E<frame>"
                        "[HPGL]SC0,3.386667,0,-3.386667,2IR0,100,0,100;");
  job.set(DM(iStaple), 1);
  job.set(DM(iPaperSize), 16);
  job.set(DM(iOrientation), 0);
  // Paper 16 brings both its own paper code and a different top margin, 6d in place of 4d.
  EXPECT_EQ(job.page(), "[PCL]\x1b&l201A\x1b&l0o6d1E<frame>"
                        "[HPGL]SC0,3.386667,0,-3.386667,2IR0,100,0,100;");
  // A paper index beyond the paper table sends no paper command.
  job.set(DM(iPaperSize), 40);
  // The orientation, frame and scale are still sent, with the margin back at 4d.
  EXPECT_EQ(job.page(), "[PCL]\x1b&l0o4d1E<frame>"
                        "[HPGL]SC0,3.386667,0,-3.386667,2IR0,100,0,100;");
}

TEST(JobCommands, DuplexNeedsAUnit) {
  Job job;
  job.set("PS", offsetof(PS_AREA, iDuplexUnit), 0);
  job.set(DM(iDuplex), 1);
  EXPECT_EQ(job.page().find("\x1b&l1S"), std::string::npos);
  Job booklet;
  booklet.set(DM(iJFOption), 2);
  booklet.set(DM(iDuplex), 1);
  // In a booklet the duplex value 1 comes out as l2S, the command that value 2 gives in an
  // ordinary job. It is matched with its neighbours, so its place between orientation and
  // resolution is checked too.
  EXPECT_NE(booklet.page().find("\x1b&l0o4d1E\x1b&l2S\x1b*t600R"), std::string::npos);
}

TEST(JobCommands, TemporaryOverlayMacro) {
  // Defined once with the job header, before the first page; executed on
  // every page.
  Job job;
  job.set(DM(iMacroID), 5);
  // Eleven UTF-16 characters and their terminator make 24 bytes.
  std::memcpy(&job.block[offsetof(DM_AREA, szMacro)], u"C:\\FORM.MAC", 24);
  const std::string header = job.run(ActStartDocWithMacro);
  EXPECT_NE(header.find("@PJL COMMENT TVKend\r\n[PCL]\x1b"
                        "E\x1b&f5Y\x1b&f0X\x1b&f1X\x1b&f9X"),
            std::string::npos)
      << header;
  // The header left the channel at PCL, so the first page lacks its usual marker, whose 5
  // characters are cut off. The page's own set-up ends in HP-GL, hence the marker before the macro
  // is called.
  EXPECT_EQ(job.page(), kFirstPage.substr(5) + "[PCL]\x1b&f5Y\x1b&f3X");
  // The settings are unchanged, so the call of the macro is all that remains.
  EXPECT_EQ(job.page(), "\x1b&f5Y\x1b&f3X");
  // Not once the first page has begun.
  EXPECT_EQ(job.run(ActStartDocWithMacro).find("\x1b&f0X"), std::string::npos);
}

TEST(JobCommands, CreatingAMacro) {
  // No PJL header, no page set-up, no form feed.
  Job job;
  job.set(DM(iMacroMode), 1);
  job.set(DM(iMacroID), 5);
  EXPECT_EQ(job.run(ActStartDocWithMacro), "");
  // [PCL] with nothing behind it is a write of no bytes: the list changes to PCL and then at once
  // to HP-GL for the comment.
  EXPECT_EQ(job.page(), "[PCL][HPGL]COM\"Report.doc (300 dpi)\"");
  EXPECT_EQ(job.page(), "");
  // Again a change of channel without bytes: the \f of an ordinary page would spoil the macro.
  EXPECT_EQ(job.run(ActEndPageWithMacro), "[PCL]");
  EXPECT_EQ(job.run(ActEndDocWithMacro), "");
  EXPECT_EQ(job.run(ActAbortDocWithMacro), "");
  // At 400 dpi the resolution table has no row: the comment goes without.
  Job other;
  other.set(DM(iMacroMode), 1);
  other.set(DM(iResolution), 2);
  EXPECT_EQ(other.page(), "[PCL][HPGL]COM\"Report.doc ( dpi)\"");
}

// Modes 2 and 3 name the macro by its number, 7, before acting on it: 8X deletes it and 10X makes
// it permanent. Mode 4 uses 6X, which deletes all macros and needs no number. None of them sends
// the usual page set-up.
TEST(JobCommands, MacroPages) {
  const struct {
    int32_t mode;
    const char *page;
  } cases[] = {
      {2, "[PCL]\x1b&f7Y\x1b&f8X"},
      {3, "[PCL]\x1b&f7Y\x1b&f0X\x1b&f1X\x1b&f10X"},
      {4, "[PCL]\x1b&f6X"},
  };
  for (const auto &c : cases) {
    Job job;
    job.set(DM(iMacroMode), c.mode);
    job.set(DM(iMacroID), 7);
    EXPECT_EQ(job.page(), c.page) << c.mode;
  }
}

TEST(JobCommands, EndAndAbortOfJob) {
  Job job;
  job.ctx.pageCount = 2;
  const std::string end = "[PJL]@PJL COMMENT EOJ NAME=\"Report.doc\"\n\x1b%-12345X";
  EXPECT_EQ(job.run(ActEndPageWithMacro), "[PCL]\f");
  EXPECT_EQ(job.run(ActEndDocWithMacro), end);
  Job aborted;
  aborted.ctx.pageCount = 1;
  // An aborted job closes with the same bytes as a finished one, so the printer is returned from
  // it in the same way.
  EXPECT_EQ(aborted.run(ActAbortDocWithMacro), end);
}

TEST(JobCommands, SoftFontFrames) {
  Job job;
  // Three different numbers, so that a mix-up shows: 12 belongs in the D commands, 2048 in the W
  // commands and 65 in the E command.
  job.set(SS(iSoftFontID), 12);
  job.set(SS(iSoftFontSize), 2048);
  job.set(SS(iSoftFontChar), 65);
  // The font job opens with the same lines as a print job but goes straight to the reset, with no
  // ticket between.
  EXPECT_EQ(job.run(SoftFontLists[0]),
            "[PJL]\x1b%-12345X@PJL COMMENT DRIVER \"TAVIK OV 910 PCL5e 1.00.12  02.05.28\"\n"
            "@PJL COMMENT JOB NAME=\"Report.doc\"\n"
            "[PCL]\x1b"
            "E");
  // The number is sent twice: once to delete a font that may already have it, and once more to
  // name the new one. The following runs continue in PCL and so carry no marker.
  EXPECT_EQ(job.run(SoftFontLists[1]), "\x1b*c12D\x1b*c2F\x1b*c12D\x1b)s2048W");
  EXPECT_EQ(job.run(SoftFontLists[2]), "\x1b*c12D\x1b(12X");
  EXPECT_EQ(job.run(SoftFontLists[3]), "\x1b*c65E\x1b(s2048W");
  // The end of a character sends nothing at all, not even a change of channel.
  EXPECT_EQ(job.run(SoftFontLists[4]), "");
  EXPECT_EQ(job.run(SoftFontLists[5]), "\x1b*c12D\x1b*c5F");
  // Deleting a font is a complete job of its own, with header, reset, delete command and closing
  // line. It therefore needs no other list before or after it.
  EXPECT_EQ(job.run(SoftFontLists[6]),
            "[PJL]\x1b%-12345X@PJL COMMENT DRIVER \"TAVIK OV 910 PCL5e 1.00.12  02.05.28\"\n"
            "@PJL COMMENT JOB NAME=\"Report.doc\"\n"
            "[PCL]\x1b"
            "E\x1b*c12D\x1b*c2F"
            "[PJL]@PJL COMMENT EOJ NAME=\"Report.doc\"\n\x1b%-12345X");
}

TEST(JobCommands, RolesInRootOrder) {
  const ActionNode *const roots[] = {ActStartDocWithMacro, ActEndDocWithMacro, ActAbortDocWithMacro,
                                     ActStartPageWithMacro, ActEndPageWithMacro};
  const ActionNode *const fonts[] = {ActStartDocFontEndAll, HeaderStartActionList,
                                     HeaderEndActionList,   CharStartActionList,
                                     CharEndActionList,     EndActionList,
                                     ActDelete};
  // The lists are picked by index, as SoftFontLists[6] for deleting in the test above, so a
  // changed order would run the wrong list without any error from the compiler.
  for (int i = 0; i < JOB_ROOT_LISTS; ++i) EXPECT_EQ(JobRootLists[i], roots[i]) << i;
  for (int i = 0; i < SOFTFONT_LISTS; ++i) EXPECT_EQ(SoftFontLists[i], fonts[i]) << i;
}

TEST(JobCommands, ProgramsWithNames) {
  Job job;
  SettingsLayout layout{OFFSET_PS, OFFSET_SS, BLOCK_SIZE, nullptr};
  // Runs a program directly, without an action list. The lambda refers to the block by reference,
  // so each call sees the settings made just before it.
  auto eval = [&](const int32_t *prog, int32_t pages) {
    return EvaluateDependencyProgram(&layout, prog, job.block.data(), job.sent.data(), pages);
  };
  EXPECT_EQ(eval(DepPageOneOnly, 0), 1);
  EXPECT_EQ(eval(DepPageOneOnly, 1), 0);
  EXPECT_EQ(eval(DepMacroDownLoadAsTemp, 0), 0);
  job.set(DM(iMacroID), 3);
  // One UTF-16 character and its terminator, 4 bytes. With number and name set the program becomes
  // true, but only before the first page.
  std::memcpy(&job.block[offsetof(DM_AREA, szMacro)], u"M", 4);
  EXPECT_EQ(eval(DepMacroDownLoadAsTemp, 0), 1);
  EXPECT_EQ(eval(DepMacroDownLoadAsTemp, 1), 0);
  job.set(DM(iMacroDest), 1);
  // The page count is 0 again, so it is iMacroDest alone that turns the temporary download off.
  EXPECT_EQ(eval(DepMacroDownLoadAsTemp, 0), 0);
}

}  // namespace
