// Device capabilities and the quick settings: what both read of the model
// (its tables through `GetModelDataTable` ids, or its query hook when the
// model sets one) against a complete settings block.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "uicore.h"
#include "uicore/sheet.h"

namespace uicore {

// Capability indices (the printer-interface contract's DC_* numbers).
enum : WORD {
    DC_FIELDS = 1,
    DC_PAPERS = 2,
    DC_PAPERSIZE = 3,
    DC_MINEXTENT = 4,
    DC_MAXEXTENT = 5,
    DC_BINS = 6,
    DC_DUPLEX = 7,
    DC_SIZE = 8,
    DC_EXTRA = 9,
    DC_VERSION = 10,
    DC_DRIVER = 11,
    DC_BINNAMES = 12,
    DC_ENUMRESOLUTIONS = 13,
    DC_FILEDEPENDENCIES = 14,
    DC_TRUETYPE = 15,
    DC_PAPERNAMES = 16,
    DC_ORIENTATION = 17,
    DC_COPIES = 18,
    DC_BINADJUST = 19,
    DC_EMF_COMPLIANT = 20,
    DC_DATATYPE_PRODUCED = 21,
    DC_COLLATE = 22,
    DC_PERSONALITY = 25,
    DC_PRINTRATE = 26,
    DC_PRINTRATEUNIT = 27,
    DC_PRINTERMEM = 28,
    DC_MEDIAREADY = 29,
    DC_STAPLE = 30,
    DC_PRINTRATEPPM = 31,
    DC_COLORDEVICE = 32,
    DC_NUP = 33,
};

// Characters of one name in the lists: trays, papers and files, and the
// personalities.
constexpr int CAP_BIN_NAME = 24;
constexpr int CAP_PAPER_NAME = 64;
constexpr int CAP_PERSONALITY_NAME = 32;

// What a capability query works on: the model and a complete settings
// block (the printer's settings with the caller's DEVMODE merged in).
struct CapContext {
    _MCB *mcb;
    BYTE *block;
};

// Whether a row's program holds for the block (a null program holds).
bool CapHolds(const CapContext &c, DEPPROG program);

// The capability's answer; with an output the list is written there (the
// output holds as many entries as the same query without an output
// counted).
LONG DeviceCapability(const CapContext &c, WORD index, void *output);

// The printer's user-defined papers, which follow the model's papers.
int UserPaperCount(const CapContext &c);

// The largest copy count the block may ask for.
LONG MaximumCopies(const CapContext &c);

// The user-defined papers a list bound to the paper-size setting offers
// after the model's papers: their entry numbers (the paper indices, from
// the model's paper count on) and names.  None for any other list.
std::vector<std::pair<LONG, std::u16string>> UserPaperEntries(_PAGESTATE *state, const _CONTROL *control);

}  // namespace uicore
