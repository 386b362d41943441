// Device capabilities (UI slot 4): what the printer can do, as the model
// describes it, filtered by each row's program against the printer's
// settings with the caller's DEVMODE merged in.  User-defined papers
// follow the model's papers in the paper lists.
//
// An application first asks with no output for a list's count and then
// hands in room for that many entries, so a list is written exactly as it
// was counted: every entry has its fixed size and every name ends within
// its slot.
#include "devcaps.h"

#include <cstring>

#include "model_env.h"
#include "plat/base.h"
#include "plat/memory.h"
#include "plat/resource.h"
#include "plat/spooler.h"
#include "pcldata.h"
#include "settings_ids.h"

namespace uicore {

namespace {

constexpr DWORD kPrinterAccessUse = 0x00000008;
// Lists of the model that lost their end are not walked further.
constexpr int kMaxPairs = 4096;

// Query numbers of the model's query hook.
enum : DWORD {
    kQUnit = 0,
    kQPaperCode = 1,
    kQPaperName = 2,
    kQPaperWidth = 3,
    kQPaperLength = 4,
    kQMinWidth = 7,
    kQMaxWidth = 8,
    kQMinLength = 9,
    kQMaxLength = 10,
    kQOrientation = 15,
    kQBinCode = 16,
    kQBinName = 17,
    kQBinAdjust = 18,
    kQResolutionX = 19,
    kQResolutionY = 20,
    kQTrueType = 24,
    kQDuplex = 46,
    kQColour = 47,
    kQPrintRate = 58,
    kQPrintRatePpm = 59,
    kQPrintRateUnit = 60,
    kQStaple = 61,
    // Not a query number by itself: HookCopies puts it in the high word of a query, with a
    // setting's offset in the low word.
    kKindMaximum = 10,
};

// A personality row and the print-rate record of the model.
struct PersonalityRow {
    // The name lies in the row itself and may fill all 32 characters with no terminator, which is
    // why Personalities ends its own copy before passing it on.
    WCHAR szName[CAP_PERSONALITY_NAME];
    DEPPROG pProgram;
};
struct PrintRate {
    DEPPROG pProgram;  // 1: always
    LONG iPagesPerMinute;
    LONG iRate;
    LONG iRateUnit;
};
struct NupRow {
    LONG iValue;
    DEPPROG pProgram;
};

// A program field may hold the plain number 1 instead of an address. Test for it before CapHolds
// or ProgramValue, which would evaluate it as a program. What 1 means depends on the field: it
// admits a personality or the print rate, but leaves out a media-ready row and the printer memory.
bool IsOne(DEPPROG p) { return reinterpret_cast<intptr_t>(p) == 1; }

DEPPROG ProgramWord(intptr_t word) { return reinterpret_cast<DEPPROG>(word); }

// The root word an id names; tables are reached through the address the
// word holds, numbers read from the word itself in their own width.
const void *RootWord(const CapContext &c, int id) {
    // A model without the lookup function gives null here, which RootPtr passes on as a null table
    // and RootValue turns into zero, so callers see an empty model.
    return c.mcb->GetModelDataTable ? c.mcb->GetModelDataTable(c.mcb->lpModelData, id, nullptr) : nullptr;
}
template <typename T> const T *RootPtr(const CapContext &c, int id) {
    // The lookup gives the address of the root word, not of the table, so one more dereference is
    // needed. Extent is the exception: its numbers lie in the root itself.
    auto w = static_cast<const T *const *>(RootWord(c, id));
    return w ? *w : nullptr;
}
template <typename T> T RootValue(const CapContext &c, int id) {
    // T sets how many bytes are read at the word's address. Word takes 32 signed bits, Word16
    // takes 16 bits without sign, and RootChoice needs the full pointer width because its word may
    // be an address.
    auto w = static_cast<const T *>(RootWord(c, id));
    return w ? *w : T{};
}
LONG Word(const CapContext &c, int id) { return RootValue<int32_t>(c, id); }
LONG Word16(const CapContext &c, int id) { return RootValue<uint16_t>(c, id); }

// Each row of a table of the root, given by the ids of its rows and of
// their count.
template <typename Row, typename F> void ForEachRow(const CapContext &c, int rowsId, int countId, F visit) {
    // The count is looked up once the rows are known to exist. A zero or negative count visits
    // nothing.
    const auto *rows = RootPtr<Row>(c, rowsId);
    const LONG n = rows ? Word(c, countId) : 0;
    for (LONG r = 0; r < n; ++r)
        visit(rows[r]);
}

const DEVMODEW &Dm(const CapContext &c) { return *reinterpret_cast<const DEVMODEW *>(c.block); }

// The value of a program; a null program counts as 1.
LONG ProgramValue(const CapContext &c, DEPPROG program) {
    // This returns the program's value itself, which RootChoice and Feature hand on. CapHolds is
    // the variant that reduces it to zero or not zero.
    return program ? UiEvaluateDependencies(c.mcb, program, c.block, c.block, 0) : 1;
}

// A model with a query hook gives its unit through the hook, even where the caller is answering
// from the tables.
LONG Unit(const CapContext &c) {
    if (c.mcb->pfnModelQuery)
        return static_cast<LONG>(c.mcb->pfnModelQuery(c.mcb, kQUnit, c.block, 0));
    return Word(c, MTID_PAPER_UNITS);
}

// A length in model units as tenths of a millimetre.
LONG Tenths(const CapContext &c, LONG v) {
    // The unit is a count per inch, and 25400 is the micrometres in an inch. With 1200 units per
    // inch, 10200 gives 215900 micrometres, and adding 50 before dividing by 100 rounds that to
    // 2159 tenths. The 64-bit product matters because values above 84546 would overflow 32 bits. A
    // unit of zero or less gives 0 instead of a division by zero.
    const int64_t unit = Unit(c);
    return unit > 0 ? static_cast<LONG>((int64_t{v} * 25400 / unit + 50) / 100) : 0;
}

bool Landscape(const CapContext &c) { return Dm(c).dmOrientation == DMORIENT_LANDSCAPE; }

// Writes the entries of a list in order; counts without an output.
class ListOut {
public:
    // A null output makes this a counting pass. Both passes run the same list code, so the count
    // and the written entries come from the same filters.
    explicit ListOut(void *out) : p_(static_cast<BYTE *>(out)) {}
    // Moves the output on but does not count, since one entry may consist of several values. The
    // callers add one per entry.
    void Bytes(const void *src, size_t size) {
        if (p_) {
            std::memcpy(p_, src, size);
            p_ += size;
        }
    }
    // Keeps the low 16 bits, so a code of -1 is written as 65535.
    void Word16(LONG v) {
        const WORD w = static_cast<WORD>(v);
        Bytes(&w, sizeof w);
        ++n_;
    }
    void Long(LONG v) {
        Bytes(&v, sizeof v);
        ++n_;
    }
    // A pair of LONGs is one entry: eight bytes written, one counted.
    void Point(LONG x, LONG y) {
        const LONG xy[2] = {x, y};
        Bytes(xy, sizeof xy);
        ++n_;
    }
    // A name in a slot of `chars` characters, cut to end within it.
    void Name(const WCHAR *text, int chars) {
        if (p_) {
            // Clearing the whole slot first gives a null text an empty name and leaves no old
            // bytes of the caller's buffer behind a short one. The output then moves on by the
            // full slot whatever the text's length, which keeps later entries in place.
            std::memset(p_, 0, size_t(chars) * sizeof(WCHAR));
            if (text)
                plat::wcopy(reinterpret_cast<WCHAR *>(p_), static_cast<size_t>(chars), text);
            p_ += size_t(chars) * sizeof(WCHAR);
        }
        ++n_;
    }
    LONG Count() const { return n_; }
    // For lists where an empty result is reported as -1, not supported, and not as a list of no
    // entries.
    LONG CountOrNone() const { return n_ ? n_ : -1; }

private:
    BYTE *p_;
    LONG n_ = 0;
};

void LanguageString(const CapContext &c, LONG id, WCHAR *out, int chars) {
    // Ending the text first means an id of zero or less, or a missing language module, yields an
    // empty name.
    out[0] = 0;
    if (id > 0 && c.mcb->hLangRes)
        LoadStringW(c.mcb->hLangRes, static_cast<UINT>(id), out, chars);
}

// A name the hook gives: a text's address above 0xFFFF, else a string id.
void HookName(const CapContext &c, LONG_PTR answer, WCHAR *out, int chars) {
    // An answer of 0 counts as a string id and so ends as an empty name.
    out[0] = 0;
    if (static_cast<ULONG_PTR>(answer) > 0xFFFF)
        plat::wcopy(out, static_cast<size_t>(chars), reinterpret_cast<const WCHAR *>(answer));
    else
        LanguageString(c, static_cast<LONG>(answer), out, chars);
}

// ---- The lists of the model's tables ----

const ModelUserPapers *UserPapers(const CapContext &c) {
    const ModelUserPapers *u = c.mcb->lpUserPapers;
    // A table lacking one of the three functions counts as no table, so callers that get a pointer
    // can call all three without further checks.
    return u && u->GetPaperCount && u->GetPaperName && u->GetPaperMetrics ? u : nullptr;
}

}  // namespace

int UserPaperCount(const CapContext &c) {
    const ModelUserPapers *u = UserPapers(c);
    const int n = u ? u->GetPaperCount(c.mcb, c.block) : 0;
    // A negative count from the model is treated as none.
    return n > 0 ? n : 0;
}

namespace {

// Each paper that holds, the model's rows first, then the user papers.
struct PaperEntry {
    LONG code;
    const PAPERROW *row;  // null for a user paper
    LONG user;            // the user paper's number
};

// The codes, names and sizes all come from this one walk, so entry i of each list describes the
// same paper. A filter added in just one of the lists would break that match.
template <typename F> void ForEachPaper(const CapContext &c, F visit) {
    ForEachRow<PAPERROW>(c, MTID_PAPERS, MTID_NUM_PAPERS, [&](const PAPERROW &row) {
        if (CapHolds(c, row.lpDependency))
            visit(PaperEntry{row.iCode, &row, -1});
    });
    const ModelUserPapers *u = UserPapers(c);
    const int users = UserPaperCount(c);
    for (int i = 0; u && i < users; ++i) {
        // The metrics record is 47 LONGs long. Word 44 is the paper's code, and PaperSizes takes
        // width and length from words 32 and 33. A user paper whose metrics call returns zero is
        // left out of every list.
        LONG words[47];
        if (u->GetPaperMetrics(c.mcb, c.block, i, words))
            visit(PaperEntry{words[44], nullptr, i});
    }
}

LONG Papers(const CapContext &c, void *out) {
    ListOut list(out);
    ForEachPaper(c, [&](const PaperEntry &p) { list.Word16(p.code); });
    return list.Count();
}

LONG PaperNames(const CapContext &c, void *out) {
    ListOut list(out);
    ForEachPaper(c, [&](const PaperEntry &p) {
        // Starts out empty so that a user paper whose name call writes nothing still gets a proper
        // empty name.
        WCHAR name[CAP_PAPER_NAME] = {};
        if (p.row)
            LanguageString(c, p.row->iStringId, name, CAP_PAPER_NAME);
        else
            UserPapers(c)->GetPaperName(c.mcb, c.block, p.user, name, CAP_PAPER_NAME);
        list.Name(name, CAP_PAPER_NAME);
    });
    return list.Count();
}

LONG PaperSizes(const CapContext &c, void *out) {
    ListOut list(out);
    const DEVMODEW &dm = Dm(c);
    const bool landscape = Landscape(c);
    ForEachPaper(c, [&](const PaperEntry &p) {
        // A custom paper has no fixed size, so its size comes from the DEVMODE. Those lengths are
        // already in tenths of a millimetre and must not go through Tenths.
        if (p.code == PAPER_CUSTOM) {
            list.Point(landscape ? dm.dmPaperLength : dm.dmPaperWidth, landscape ? dm.dmPaperWidth : dm.dmPaperLength);
        } else if (p.row) {
            // In landscape the landscape record is read with its sides exchanged: a width of 13200
            // and a length of 10200 are listed as 10200 by 13200 units, then converted. A row
            // without the record still writes an entry, 0 by 0, because skipping it would shift
            // the sizes against the codes.
            const PAPERMETRICS *m = landscape ? p.row->lpLandscape : p.row->lpPortrait;
            const LONG w = m ? (landscape ? m->iLength : m->iWidth) : 0;
            const LONG l = m ? (landscape ? m->iWidth : m->iLength) : 0;
            list.Point(Tenths(c, w), Tenths(c, l));
        } else {
            // Zeroed because the result of the call is not checked here. ForEachPaper has already
            // admitted the paper, so an entry must be written even if this second call fails.
            LONG words[47] = {};
            UserPapers(c)->GetPaperMetrics(c.mcb, c.block, p.user, words);
            const LONG w = Tenths(c, words[32]), l = Tenths(c, words[33]);
            list.Point(landscape ? l : w, landscape ? w : l);
        }
    });
    return list.Count();
}

// Shared by the tray codes and tray names, so both lists hold the same trays in the same order.
template <typename F> void ForEachBin(const CapContext &c, F visit) {
    ForEachRow<BINROW>(c, MTID_BINS, MTID_NUM_BINS, [&](const BINROW &row) {
        if (CapHolds(c, row.lpDependency))
            visit(row);
    });
}

LONG Bins(const CapContext &c, void *out) {
    ListOut list(out);
    ForEachBin(c, [&](const BINROW &b) { list.Word16(b.iCode); });
    return list.Count();
}

LONG BinNames(const CapContext &c, void *out) {
    ListOut list(out);
    ForEachBin(c, [&](const BINROW &b) {
        WCHAR name[CAP_BIN_NAME];
        LanguageString(c, b.iStringId, name, CAP_BIN_NAME);
        list.Name(name, CAP_BIN_NAME);
    });
    return list.Count();
}

LONG Resolutions(const CapContext &c, void *out) {
    ListOut list(out);
    ForEachRow<RESOLUTIONROW>(c, MTID_RESOLUTIONS, MTID_NUM_RESOLUTIONS, [&](const RESOLUTIONROW &row) {
        if (CapHolds(c, row.lpDependency))
            list.Point(row.iXdpi, row.iYdpi);
    });
    return list.CountOrNone();
}

LONG FileDependencies(const CapContext &c, void *out) {
    ListOut list(out);
    ForEachRow<MODULEROW>(c, MTID_MODULES, MTID_NUM_MODULES, [&](const MODULEROW &row) {
        // Rows that name no file are left out of the count as well as of the output. File names
        // use the 64-character slot of the paper names.
        if (ModuleRowHasFile(row))
            list.Name(row.lpFileName, CAP_PAPER_NAME);
    });
    return list.Count();
}

LONG DataTypes(const CapContext &c, void *out) {
    ListOut list(out);
    ForEachRow<DATATYPE>(c, MTID_DATATYPES, MTID_NUM_DATATYPES,
                         [&](const DATATYPE &row) { list.Name(row.lpName, CAP_PAPER_NAME); });
    return list.Count();
}

LONG Personalities(const CapContext &c, void *out) {
    ListOut list(out);
    ForEachRow<PersonalityRow>(c, MTID_PERSONALITIES, MTID_NUM_PERSONALITIES, [&](const PersonalityRow &row) {
        // The test for 1 comes first so that the marker is not evaluated as a program. A null
        // program also admits the row.
        if (IsOne(row.pProgram) || CapHolds(c, row.pProgram)) {
            WCHAR name[CAP_PERSONALITY_NAME];
            std::memcpy(name, row.szName, sizeof name);
            // Cuts a name that fills the whole field to 31 characters, so that the copy into the
            // slot finds an end.
            name[CAP_PERSONALITY_NAME - 1] = 0;
            list.Name(name, CAP_PERSONALITY_NAME);
        }
    });
    return list.CountOrNone();
}

LONG Nup(const CapContext &c, void *out) {
    ListOut list(out);
    ForEachRow<NupRow>(c, MTID_NUP, MTID_NUM_NUP, [&](const NupRow &row) {
        if (CapHolds(c, row.pProgram))
            list.Long(row.iValue);
    });
    return list.CountOrNone();
}

// A word of the root that is 0, 1, 2 or a program.
LONG RootChoice(const CapContext &c, int id) {
    // The values 0, 1 and 2 are the answer themselves. Anything else, negative numbers included,
    // is taken as a program's address and evaluated, and its result may lie outside 0 to 2.
    const intptr_t v = RootValue<intptr_t>(c, id);
    if (v >= 0 && v <= 2)
        return static_cast<LONG>(v);
    return ProgramValue(c, ProgramWord(v));
}

LONG MediaReady(const CapContext &c, void *out) {
    const intptr_t v = RootValue<intptr_t>(c, MTID_MEDIA_READY);
    // The list exists if the word is 1 or a program with a value other than zero. The words 0 and
    // 2 and negative ones give -1.
    if (!(v == 1 || (v > 2 && ProgramValue(c, ProgramWord(v)) != 0)))
        return -1;
    ListOut list(out);
    ForEachRow<PAPERROW>(c, MTID_PAPERS, MTID_NUM_PAPERS, [&](const PAPERROW &row) {
        const DEPPROG ready = row.lpMediaReady;
        // The marker works the other way round than for personalities: 1 leaves the paper out and
        // null lists it. A program must give exactly 1, so a value of 2 also leaves the paper out.
        // The row's own lpDependency plays no part here, and user papers are not added.
        if (IsOne(ready) || (ready && ProgramValue(c, ready) != 1))
            return;
        WCHAR name[CAP_PAPER_NAME];
        LanguageString(c, row.iStringId, name, CAP_PAPER_NAME);
        list.Name(name, CAP_PAPER_NAME);
    });
    return list.Count();
}

const PrintRate *Rate(const CapContext &c) {
    const PrintRate *r = RootPtr<PrintRate>(c, MTID_PRINTRATE);
    // One record serves rate, unit and pages per minute, so all three are unavailable together
    // when its program does not hold.
    return r && (IsOne(r->pProgram) || CapHolds(c, r->pProgram)) ? r : nullptr;
}

LONG PrinterMemory(const CapContext &c) {
    const DEPPROG program = ProgramWord(RootValue<intptr_t>(c, MTID_PRINTERMEM_DEPENDENCY));
    // A null program lets the query go on, while 1 or a program that does not hold reports -1.
    if (IsOne(program) || (program && !CapHolds(c, program)))
        return -1;
    LONG index = 0;
    // The setting's offset is turned into a byte position in the block for a 4-byte value. If the
    // model has no such offset or the position comes back negative, the index stays 0, which then
    // picks the map's first entry.
    const DWORD uicb = c.mcb->ModelGetOffsetUICB ? c.mcb->ModelGetOffsetUICB(SID_iPrinterMemory) : 0;
    const LONG pos = uicb ? SettingPosition(static_cast<LONG>(uicb), c.mcb->iDevmodeSize, c.mcb->iSaveDevmodeSize,
                                            c.mcb->iCompleteDevmodeSize, 4)
                          : -1;
    if (pos >= 0)
        std::memcpy(&index, c.block + pos, 4);
    const PCLDATA *pcl = RootPtr<PCLDATA>(c, MTID_PCLDATA);
    const PCLVALUEMAP *map = pcl ? pcl->lpMemoryMap : nullptr;
    // The index comes from the settings block, so it is checked against the map's count before
    // use. An index outside the map gives 0.
    const bool listed = map && map->lpValues && index >= 0 && index < map->iCount;
    // The printer class decides the scale. For classes 1 to 3 a map value of 8 is reported as
    // 8192, and for class 4 a value of 8192 is reported as 8. Without a map, the setting's own
    // value is scaled the same way.
    switch (Word(c, MTID_PRINTER_CLASS)) {
    case 1:
    case 2:
    case 3:
        if (map)
            return listed ? map->lpValues[index] * 1024 : 0;
        return index * 1024;
    case 4:
        if (map)
            return listed ? map->lpValues[index] / 1024 : 0;
        return index / 1024;
    default: return 0;
    }
}

// ---- The hook path ----

LONG_PTR Ask(const CapContext &c, DWORD query) { return c.mcb->pfnModelQuery(c.mcb, query, c.block, 0); }

// Opens a cursor over the values of one setting and visits those that hold. A visitor cannot stop
// the walk, so the cursor is run to its end and closed.
template <typename F> void ForEachHookItem(const CapContext &c, DWORD settingsId, F visit) {
    ModelListCursor cursor;
    CursorOpen(cursor, c.mcb, c.block, settingsId);
    while (CursorNext(cursor))
        if (CursorHolds(cursor))
            visit(cursor);
    CursorClose(cursor);
}

LONG HookList(const CapContext &c, WORD index, void *out) {
    ListOut list(out);
    // One buffer serves all items, since HookName empties it before filling it. Tray names use
    // just the first 24 characters of it.
    WCHAR name[CAP_PAPER_NAME];
    switch (index) {
    case DC_PAPERS:
        ForEachHookItem(c, SID_iPaperSize, [&](ModelListCursor &k) { list.Word16(LONG(CursorQuery(k, kQPaperCode))); });
        break;
    case DC_PAPERNAMES:
        ForEachHookItem(c, SID_iPaperSize, [&](ModelListCursor &k) {
            HookName(c, CursorQuery(k, kQPaperName), name, CAP_PAPER_NAME);
            list.Name(name, CAP_PAPER_NAME);
        });
        break;
    case DC_PAPERSIZE:
        ForEachHookItem(c, SID_iPaperSize, [&](ModelListCursor &k) {
            // Width and length are listed as the hook gives them. Unlike PaperSizes, this path
            // does not exchange them for landscape.
            list.Point(Tenths(c, LONG(CursorQuery(k, kQPaperWidth))), Tenths(c, LONG(CursorQuery(k, kQPaperLength))));
        });
        break;
    case DC_BINS:
        ForEachHookItem(c, SID_iPaperSource, [&](ModelListCursor &k) { list.Word16(LONG(CursorQuery(k, kQBinCode))); });
        break;
    case DC_BINNAMES:
        ForEachHookItem(c, SID_iPaperSource, [&](ModelListCursor &k) {
            HookName(c, CursorQuery(k, kQBinName), name, CAP_BIN_NAME);
            list.Name(name, CAP_BIN_NAME);
        });
        break;
    case DC_ENUMRESOLUTIONS:
        ForEachHookItem(c, SID_iResolution, [&](ModelListCursor &k) {
            list.Point(LONG(CursorQuery(k, kQResolutionX)), LONG(CursorQuery(k, kQResolutionY)));
        });
        // An empty resolution list is -1, as in Resolutions, while the other lists here return 0.
        return list.CountOrNone();
    default: break;
    }
    return list.Count();
}

// With `equal` set it looks for an item that gives the wanted value, otherwise for one that gives
// something else. For duplex (1, false), answers of 1 and 2 give 1, while answers of 1 alone give
// 0.
LONG HookAnyItem(const CapContext &c, DWORD settingsId, DWORD query, LONG_PTR wanted, bool equal) {
    LONG found = 0;
    ForEachHookItem(c, settingsId, [&](ModelListCursor &k) {
        const LONG_PTR v = CursorQuery(k, query);
        if ((v == wanted) == equal)
            found = 1;
    });
    return found;
}

LONG HookCopies(const CapContext &c) {
    const DWORD uicb = c.mcb->ModelGetOffsetUICB ? c.mcb->ModelGetOffsetUICB(SID_iCopies) : 0;
    // With an offset of 0x0024 the query is 0x000A0024: 10 in the high word, the copies setting in
    // the low word. The mask keeps higher bits of the offset from changing the kind.
    return static_cast<LONG>(Ask(c, (DWORD(kKindMaximum) << 16) | (uicb & 0xffff)));
}

// The capabilities the hook answers; false for those it leaves to the
// tables and the block.
bool HookCapability(const CapContext &c, WORD index, void *out, LONG *answer) {
    // The list capabilities depend on the DEVMODE's field bits just as in TableCapability, so a
    // setting the block does not offer is reported as -1 without walking the hook's items.
    const DWORD fields = Dm(c).dmFields;
    switch (index) {
    case DC_PAPERS:
    case DC_PAPERNAMES:
    case DC_PAPERSIZE:
        *answer = (fields & DM_PAPERSIZE) ? HookList(c, index, out) : -1;
        return true;
    case DC_BINS:
    case DC_BINNAMES:
        *answer = (fields & DM_DEFAULTSOURCE) ? HookList(c, index, out) : -1;
        return true;
    case DC_ENUMRESOLUTIONS:
        *answer = (fields & (DM_PRINTQUALITY | DM_YRESOLUTION)) ? HookList(c, index, out) : -1;
        return true;
    case DC_DUPLEX:
        *answer = (fields & DM_DUPLEX) ? HookAnyItem(c, SID_iDuplex, kQDuplex, 1, false) : 0;
        return true;
    case DC_COLORDEVICE:
        // Without the colour field the hook is not asked, and TableCapability answers from the
        // model's colour word.
        if (!(fields & DM_COLOR))
            return false;
        *answer = HookAnyItem(c, SID_iColour, kQColour, 2, true);
        return true;
    case DC_TRUETYPE: {
        if (!(fields & DM_TTOPTION)) {
            *answer = -1;
            return true;
        }
        LONG all = 0;
        // The capability is a set of bits, so the items' answers are combined with OR. No bits at
        // all becomes -1.
        ForEachHookItem(c, SID_iTTOption, [&](ModelListCursor &k) { all |= LONG(CursorQuery(k, kQTrueType)); });
        *answer = all ? all : -1;
        return true;
    }
    case DC_MINEXTENT:
    case DC_MAXEXTENT: {
        // Width goes in the low word and length in the high word, in tenths of a millimetre. For
        // 2100 by 2970 the answer is 0x0B9A0834.
        const bool min = index == DC_MINEXTENT;
        const LONG w = Tenths(c, LONG(Ask(c, min ? kQMinWidth : kQMaxWidth)));
        const LONG l = Tenths(c, LONG(Ask(c, min ? kQMinLength : kQMaxLength)));
        *answer = static_cast<LONG>(MAKELONG(static_cast<WORD>(w), static_cast<WORD>(l)));
        return true;
    }
    case DC_ORIENTATION: *answer = LONG(Ask(c, kQOrientation)); return true;
    case DC_BINADJUST: *answer = LONG(Ask(c, kQBinAdjust)); return true;
    case DC_COPIES: *answer = (fields & DM_COPIES) ? HookCopies(c) : -1; return true;
    case DC_PRINTRATE:
    case DC_PRINTRATEPPM: {
        const LONG v = LONG(Ask(c, index == DC_PRINTRATE ? kQPrintRate : kQPrintRatePpm));
        *answer = v ? v : -1;
        return true;
    }
    // The unit is asked for when the rate is not zero; without a rate it would describe nothing,
    // so the answer is -1.
    case DC_PRINTRATEUNIT: *answer = Ask(c, kQPrintRate) ? LONG(Ask(c, kQPrintRateUnit)) : -1; return true;
    case DC_STAPLE: *answer = LONG(Ask(c, kQStaple)); return true;
    case DC_PERSONALITY:
    case DC_NUP:
    case DC_MEDIAREADY:
    // Returning true with -1 is a final answer. Returning false would let TableCapability look
    // these up in the model's tables.
    case DC_PRINTERMEM: *answer = -1; return true;
    default: return false;
    }
}

// ---- The tables' answers ----

LONG Extent(const CapContext &c, int id) {
    // The word's address is used directly because width and length are two 32-bit numbers side by
    // side in the root. Reading them through RootPtr would treat the numbers as an address.
    const auto *wl = static_cast<const int32_t *>(RootWord(c, id));
    if (!wl)
        return 0;
    return static_cast<LONG>(MAKELONG(static_cast<WORD>(Tenths(c, wl[0])), static_cast<WORD>(Tenths(c, wl[1]))));
}

// Whether the block may ask for the feature of id 50 or 51, and the
// program's value when it may.
LONG Feature(const CapContext &c, int id, LONG without) {
    const auto *f = RootPtr<FEATURE>(c, id);
    // A missing feature or a default of 0 gives the caller's own value for "not there": 0 for
    // duplex, -1 for collate. A present feature with a null program gives 1.
    if (!f || f->iDefault == 0)
        return without;
    return ProgramValue(c, f->lpDependency);
}

// The copy limit of the block's tray; a tray the map does not list has
// the device's maximum alone.
LONG TrayCopies(const CapContext &c, LONG maximum) {
    const auto *map = RootPtr<int32_t>(c, MTID_BIN_COPIES_MAP);
    const LONG source = Dm(c).dmDefaultSource;
    // The map is a flat run of pairs, tray then limit, ended by BPM_END in a tray's place. With
    // the pairs 1, 99 and 4, 10 and a maximum of 50, tray 4 gets 10, tray 1 gets 50 because the
    // maximum still caps it, and tray 7 gets 50.
    for (int i = 0; map && i < 2 * kMaxPairs && map[i] != BPM_END; i += 2)
        if (map[i] == source)
            return map[i + 1] < maximum ? map[i + 1] : maximum;
    return maximum;
}

// Answers models without a hook, and also whatever HookCapability leaves open, such as the fields,
// sizes and versions of the block.
LONG TableCapability(const CapContext &c, WORD index, void *out) {
    const DEVMODEW &dm = Dm(c);
    const DWORD fields = dm.dmFields;
    switch (index) {
    case DC_FIELDS: return static_cast<LONG>(fields);
    case DC_PAPERS: return (fields & DM_PAPERSIZE) ? Papers(c, out) : -1;
    case DC_PAPERSIZE: return (fields & DM_PAPERSIZE) ? PaperSizes(c, out) : -1;
    case DC_PAPERNAMES: return (fields & DM_PAPERSIZE) ? PaperNames(c, out) : -1;
    case DC_MINEXTENT: return Extent(c, MTID_MIN_PAPER);
    case DC_MAXEXTENT: return Extent(c, MTID_MAX_PAPER);
    case DC_BINS: return (fields & DM_DEFAULTSOURCE) ? Bins(c, out) : -1;
    case DC_BINNAMES: return (fields & DM_DEFAULTSOURCE) ? BinNames(c, out) : -1;
    case DC_DUPLEX: return (fields & DM_DUPLEX) ? Feature(c, MTID_DUPLEX, 0) : 0;
    case DC_SIZE: return dm.dmSize;
    case DC_EXTRA: return dm.dmDriverExtra;
    case DC_VERSION: return dm.dmSpecVersion;
    case DC_DRIVER: return dm.dmDriverVersion;
    case DC_ENUMRESOLUTIONS: return (fields & (DM_PRINTQUALITY | DM_YRESOLUTION)) ? Resolutions(c, out) : -1;
    case DC_FILEDEPENDENCIES: return FileDependencies(c, out);
    case DC_TRUETYPE: {
        if (!(fields & DM_TTOPTION))
            return -1;
        const LONG tt = Word16(c, MTID_TTOPTION);
        return tt ? tt : -1;
    }
    case DC_ORIENTATION: return Word16(c, MTID_ORIENTATION_DEGREES);
    case DC_COPIES: return (fields & DM_COPIES) ? TrayCopies(c, MaximumCopies(c)) : -1;
    case DC_BINADJUST: return Word16(c, MTID_BIN_ADJUST);
    case DC_EMF_COMPLIANT: return Word(c, MTID_EMF_COMPLIANT);
    case DC_DATATYPE_PRODUCED: return DataTypes(c, out);
    case DC_COLLATE: return (fields & DM_COLLATE) ? Feature(c, MTID_COLLATE, -1) : -1;
    case DC_PERSONALITY: return Personalities(c, out);
    case DC_PRINTRATE:
    case DC_PRINTRATEUNIT:
    case DC_PRINTRATEPPM: {
        const PrintRate *r = Rate(c);
        if (!r)
            return -1;
        return index == DC_PRINTRATE ? r->iRate : index == DC_PRINTRATEUNIT ? r->iRateUnit : r->iPagesPerMinute;
    }
    case DC_PRINTERMEM: return PrinterMemory(c);
    case DC_MEDIAREADY: return MediaReady(c, out);
    case DC_STAPLE: {
        const LONG v = RootChoice(c, MTID_STAPLE);
        // The model's numbers are translated: 1 means yes, 2 means no, and anything else is
        // unknown. The same holds for the result when the word is a program.
        return v == 1 ? 1 : v == 2 ? 0 : -1;
    }
    case DC_COLORDEVICE: {
        if (fields & DM_COLOR)
            return -1;
        const LONG v = RootChoice(c, MTID_COLOR_DEVICE);
        // The numbering differs from the staple word: here 2 becomes 1 and 1 becomes 0.
        return v == 2 ? 1 : v == 1 ? 0 : -1;
    }
    case DC_NUP: return Nup(c, out);
    default: return -1;
    }
}

}  // namespace

bool CapHolds(const CapContext &c, DEPPROG program) {
    // Any value other than zero holds, negative ones included.
    return !program || UiEvaluateDependencies(c.mcb, program, c.block, c.block, 0) != 0;
}

LONG MaximumCopies(const CapContext &c) {
    if (c.mcb->pfnModelQuery) {
        // The largest that any tray allows.
        LONG best = HookCopies(c);
        // The first answer is for the block before the walk, so a model that lists no trays still
        // gets a limit. The hook is then asked again at each tray visited, and the largest answer
        // is kept.
        ForEachHookItem(c, SID_iPaperSource, [&](ModelListCursor &) {
            const LONG v = HookCopies(c);
            if (v > best)
                best = v;
        });
        return best;
    }
    const auto *deps = RootPtr<COPIESDEP>(c, MTID_MAX_COPIES_DEPS);
    // The first row that holds decides, so the order of the rows is their priority, and a row with
    // a null program ends the search. If no row holds, the limit is 1.
    for (int i = 0; deps && i < kMaxPairs && deps[i].iCopies != MAP_END; ++i)
        if (CapHolds(c, deps[i].lpDependency))
            return deps[i].iCopies;
    return 1;
}

std::vector<std::pair<LONG, std::u16string>> UserPaperEntries(_PAGESTATE *state, const _CONTROL *control) {
    std::vector<std::pair<LONG, std::u16string>> out;
    _MCB *mcb = state && state->pRequest ? state->pRequest->lpMCB : nullptr;
    // UI_NONE is ruled out before the offsets are compared. The comparison uses the low 16 bits,
    // so differences in the higher bits do not keep the paper list from being recognised.
    if (!mcb || !control || !mcb->ModelGetOffsetUICB || control->uicbSetting == UI_NONE ||
        (static_cast<DWORD>(control->uicbSetting) & 0xffff) != (mcb->ModelGetOffsetUICB(SID_iPaperSize) & 0xffff))
        return out;
    const CapContext c{mcb, PageStateCurrent(state)};
    const ModelUserPapers *u = UserPapers(c);
    // User papers are numbered after all the model's papers, including those whose programs do not
    // hold at present. With 40 model papers and two user papers the entries are 40 and 41,
    // whatever the block's settings.
    const LONG first = mcb->lpModelData ? mcb->lpModelData->iNumPapers : 0;
    for (int i = 0, n = UserPaperCount(c); u && i < n; ++i) {
        WCHAR name[CAP_PAPER_NAME] = {};
        u->GetPaperName(mcb, c.block, i, name, CAP_PAPER_NAME);
        out.emplace_back(first + i, name);
    }
    return out;
}

LONG DeviceCapability(const CapContext &c, WORD index, void *output) {
    LONG answer = -1;
    // The hook goes first if there is one. A false return means it gave no answer, and the tables
    // are used.
    if (c.mcb->pfnModelQuery && HookCapability(c, index, output, &answer))
        return answer;
    return TableCapability(c, index, output);
}

LONG StdDeviceCapabilities(_MCB *mcb, HANDLE printer, WORD capability, LPCWSTR device, void *output,
                           const DEVMODEW *devmode) {
    if (!mcb)
        return -1;
    // The printer stays open for the whole query: the block names it, and
    // its user-defined papers are read through it.
    HANDLE opened = printer ? nullptr : OpenPrinterByName(device, kPrinterAccessUse);
    // GHND memory is movable and zero-filled, so it has to be locked to get an address. The size
    // is the model's complete block, which is larger than what a caller's DEVMODE need hold.
    HGLOBAL handle = GlobalAlloc(GHND, mcb->iCompleteDevmodeSize);
    auto block = handle ? static_cast<BYTE *>(GlobalLock(handle)) : nullptr;
    LONG answer = -1;
    // The query runs once the printer's settings and the caller's DEVMODE are merged into the
    // block. If the allocation, the lock or the merge fails, the answer stays -1 and the output is
    // not written.
    if (block && GetFullDeviceMode(mcb, printer ? printer : opened, block, device, devmode))
        answer = DeviceCapability(CapContext{mcb, block}, capability, output);
    // The answer is a plain number and the list is already in the caller's output, so the block
    // can go now. It is unlocked before it is freed.
    if (block)
        GlobalUnlock(handle);
    if (handle)
        GlobalFree(handle);
    // Closes the handle opened here. A printer passed in by the caller stays open and remains the
    // caller's to close.
    ClosePrinterHandle(opened);
    return answer;
}

}  // namespace uicore
