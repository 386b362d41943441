// What comes out of the printer for copies, collation, covers, instruction
// pages and duplex by hand, read back from the job that reaches the
// printer: the sides in the order they print, the copies and covers the
// printer makes of them as each job's ticket asks, and, for a job whose
// backs the user feeds by hand, the sheets the stack gives when it is
// turned as the instruction page says, read as the document is read.  Jobs are printed through GDI calls
// on a printer DC (with an application's DEVMODE, the document sheet's or
// one converted by the library) and by the sample program.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pcl_reader.h"
#include "player.h"
#include "settings_fields.h"
#include "sheet_fixture.h"

namespace {

using namespace plat::user;
using sheettest::Dm;

// ---------------------------------------------------------------------------
// The job read back.

// A page of the document on a printed side: its number, where its
// "Page n of N" starts and the direction it reads in.
struct PageMark {
    int number = 0;
    long x = 0, y = 0, direction = 0;
    bool cover = false;  // read on a sheet of cover paper
};

struct Side {
    std::vector<PageMark> pages;  // left to right
    bool instruction = false;     // the instruction page
    long orientation = -1;        // the page orientation it printed in (-1 unknown: nothing on it)
};

// A cover as a job's ticket asks the printer for it: the job's first (or
// last) side printed on the cover paper, or a blank sheet of it laid
// before the job's first side (or after its last).
enum class Cover { None, Printed, Blank };

// One of the printer's jobs in the stream (each starts with its own PJL
// header and ticket) and what its ticket asks.
struct PrinterJob {
    size_t firstSide = 0;  // its first side among all the sides printed
    int copies = 1;        // the printer's copies of it
    bool collated = false;  // the printer collates them
    Cover front = Cover::None, back = Cover::None;
};

struct Printed {
    std::vector<Side> sides;                 // in the order they print
    size_t beforePause = std::string::npos;  // the sides printed before the job waits for the user
    std::vector<PrinterJob> jobs;            // in the order they print
    // What the instruction page says: "take the stack from the TRAY tray,
    // turn it over on its EDGE edge".
    std::string edge, tray;
};

// The printer's jobs of a stream, each from its header to its ticket's
// end: where it starts among the sides, and what its ticket asks.
std::vector<PrinterJob> JobsOf(const std::string &job, const std::vector<size_t> &formFeeds) {
    std::vector<PrinterJob> jobs;
    const std::string header = "@PJL COMMENT DRIVER ";
    for (size_t at = job.find(header); at != std::string::npos; at = job.find(header, at + 1)) {
        const size_t end = job.find("@PJL COMMENT TVKend", at);
        const std::string ticket = job.substr(at, end == std::string::npos ? std::string::npos : end - at);
        PrinterJob j;
        j.firstSide = static_cast<size_t>(
            std::count_if(formFeeds.begin(), formFeeds.end(), [&](size_t ff) { return ff < at; }));
        std::smatch m;
        if (std::regex_search(ticket, m, std::regex("@PJL SET COPIES=(\\d+)"))) j.copies = std::stoi(m.str(1));
        j.collated = ticket.find("OID_ATT_OUTPUT OID_VAL_OUTPUT_PAGE_COLLATE;") != std::string::npos;
        const auto asks = [&](const char *line) { return ticket.find(line) != std::string::npos; };
        if (asks("OID_ATT_FIRST_PAGE_IMAGED;") || asks("OID_ATT_FIRSTLAST_PAGE_IMAGED;")) j.front = Cover::Printed;
        if (asks("OID_ATT_FIRST_PAGE_UNIMAGED;") || asks("OID_ATT_FIRSTLAST_PAGE_UNIMAGED;")) j.front = Cover::Blank;
        if (asks("OID_ATT_FIRSTLAST_PAGE_IMAGED;")) j.back = Cover::Printed;
        if (asks("OID_ATT_FIRSTLAST_PAGE_UNIMAGED;")) j.back = Cover::Blank;
        jobs.push_back(j);
    }
    if (jobs.empty()) jobs.emplace_back();
    return jobs;
}

Printed ReadBack(const std::string &job) {
    const pclread::Job read = pclread::Read(job);
    Printed p;
    p.sides.resize(read.formFeeds.size());
    // Each side's text, and where each of its runs starts in it.
    std::vector<std::string> text(p.sides.size());
    std::vector<std::vector<std::pair<size_t, const pclread::TextRun *>>> starts(p.sides.size());
    for (const pclread::TextRun &r : read.runs) {
        if (r.page < 0 || static_cast<size_t>(r.page) >= p.sides.size()) continue;
        const size_t s = static_cast<size_t>(r.page);
        starts[s].emplace_back(text[s].size(), &r);
        text[s] += r.bytes;
        p.sides[s].orientation = r.orientation;
    }
    const std::regex number("Page (\\d+) of \\d+");
    for (size_t s = 0; s < p.sides.size(); ++s) {
        Side &side = p.sides[s];
        const auto end = std::sregex_iterator();
        for (auto it = std::sregex_iterator(text[s].begin(), text[s].end(), number); it != end; ++it) {
            const size_t at = static_cast<size_t>(it->position());
            const pclread::TextRun *run = starts[s].front().second;
            for (const auto &[from, r] : starts[s])
                if (from <= at) run = r;
            side.pages.push_back({std::stoi((*it)[1]), run->x, run->y, run->direction});
        }
        std::sort(side.pages.begin(), side.pages.end(),
                  [](const PageMark &a, const PageMark &b) { return a.x < b.x; });
        side.instruction = text[s].find("Manual duplex printing") != std::string::npos;
        std::smatch m;
        if (!side.instruction) continue;
        if (std::regex_search(text[s], m, std::regex("turn it over on its (\\w+) edge"))) p.edge = m.str(1);
        if (std::regex_search(text[s], m, std::regex("from the ([\\w-]+) tray"))) p.tray = m.str(1);
    }
    if (const size_t pause = job.find(std::string(128, '\0')); pause != std::string::npos)
        p.beforePause = static_cast<size_t>(
            std::count_if(read.formFeeds.begin(), read.formFeeds.end(), [&](size_t at) { return at < pause; }));
    p.jobs = JobsOf(job, read.formFeeds);
    return p;
}

// A side as a word: its page numbers joined by "+", "I" for the
// instruction page, "B" for a blank side.
std::string Word(const Side &side) {
    if (side.instruction) return "I";
    if (side.pages.empty()) return "B";
    std::string w;
    for (const PageMark &p : side.pages) w += (w.empty() ? "" : "+") + std::to_string(p.number);
    return w;
}

// A side as it comes out of the printer: a side of the job, on plain or
// cover paper, a blank cover sheet (no side), or the place where the job
// waits for the user.
struct Out {
    const Side *side = nullptr;
    bool cover = false;
    bool pause = false;
};

// The sides in the order they come out of the printer: each of its jobs
// with the covers its ticket asks for, its copies made one after the
// other when the printer collates them, else of each side in turn.
std::vector<Out> ComesOutSides(const Printed &p) {
    std::vector<Out> out;
    for (size_t k = 0; k < p.jobs.size(); ++k) {
        const PrinterJob &j = p.jobs[k];
        const size_t first = std::min(j.firstSide, p.sides.size());
        const size_t end = k + 1 < p.jobs.size() ? std::min(p.jobs[k + 1].firstSide, p.sides.size()) : p.sides.size();
        std::vector<Out> once;
        if (first == p.beforePause && first < end) once.push_back({nullptr, false, true});
        if (j.front == Cover::Blank) once.push_back({nullptr, true});
        for (size_t s = first; s < end; ++s) {
            if (s == p.beforePause && s != first) once.push_back({nullptr, false, true});
            const bool cover = (s == first && j.front == Cover::Printed) || (s + 1 == end && j.back == Cover::Printed);
            once.push_back({&p.sides[s], cover});
        }
        if (k + 1 == p.jobs.size() && p.beforePause == p.sides.size() && first < end)
            once.push_back({nullptr, false, true});  // a wait with nothing after it
        if (j.back == Cover::Blank) once.push_back({nullptr, true});
        const int copies = std::max(j.copies, 1);
        if (j.collated) {
            for (int c = 0; c < copies; ++c) out.insert(out.end(), once.begin(), once.end());
        } else {
            for (const Out &o : once)
                for (int c = 0; c < (o.pause ? 1 : copies); ++c) out.push_back(o);
        }
    }
    return out;
}

// An output side as a word: "|" where the job waits, "C" for a blank
// cover sheet, "C:" before a side printed on cover paper.
std::string Word(const Out &o) {
    if (o.pause) return "|";
    if (!o.side) return "C";
    return (o.cover ? "C:" : "") + Word(*o.side);
}

// The sides in the order they come out of the printer, "|" where the job
// waits for the user.
std::string ComesOut(const Printed &p) {
    std::string text;
    for (const Out &o : ComesOutSides(p)) text += (text.empty() ? "" : " ") + Word(o);
    return text;
}

// The document as it is read from the sheets of a job whose backs the
// user feeds by hand: the stack of the sheets printed before the pause
// (blank covers included), taken and turned over on the edge the
// instruction page names and put back, takes the sides after the pause
// on its sheets in order, first on first; a side the printer puts on
// cover paper after the pause goes on a sheet of its own, read last.
// Each page is read by turning the sheet over on the binding edge
// (`binding`, "long" or "short"; a booklet's fold lies along the sheet's
// short edge).  A back read after turning the sheet the other way round
// than it was printed reads upside down: such a page is marked "?".  An
// instruction sheet reads "I", and "I/n" when page n was printed on its
// back (the user puts that sheet aside); a blank cover reads "C" or "C/n"
// alike, and a page on cover paper "C:n".  A booklet's sheets, the first
// outermost, are folded and read from the front page on; other sheets are
// read front, then back.  Blank halves and sides are skipped.
std::string ReadAsTold(const Printed &p, bool booklet, const std::string &binding) {
    struct Sheet {
        const Out *front = nullptr, *back = nullptr;
    };
    const std::vector<Out> out = ComesOutSides(p);
    const size_t pause = static_cast<size_t>(
        std::find_if(out.begin(), out.end(), [](const Out &o) { return o.pause; }) - out.begin());
    std::vector<Sheet> sheets, fresh;
    for (size_t s = 0; s < pause; ++s) sheets.push_back({&out[s], nullptr});
    for (size_t s = pause, k = 0; s < out.size(); ++s) {
        if (out[s].pause) continue;
        if (out[s].cover) fresh.push_back({&out[s], nullptr});
        else if (k < sheets.size()) sheets[k++].back = &out[s];
        else sheets.push_back({nullptr, &out[s]});  // a back with no sheet to go on
    }
    sheets.insert(sheets.end(), fresh.begin(), fresh.end());
    static const Side none;
    std::vector<std::string> read;
    struct Leaf {
        std::vector<PageMark> right, left;  // front's right and left halves; behind them, the back's
        std::vector<PageMark> behindRight, behindLeft;
    };
    std::vector<Leaf> leaves;
    for (const Sheet &sh : sheets) {
        const Side &front = sh.front && sh.front->side ? *sh.front->side : none,
                   &back = sh.back && sh.back->side ? *sh.back->side : none;
        const bool blankCover = sh.front && !sh.front->side && sh.front->cover;
        if (front.instruction || blankCover) {
            std::string w = blankCover ? "C" : "I";
            if (!back.pages.empty()) w += "/" + Word(back);
            read.push_back(w);
            continue;
        }
        const bool cover = sh.front && sh.front->cover;
        // Turned over about an axis that runs up and down the printed side
        // when that is the named edge: the back then lies mirrored left to
        // right, and reads upright when the sheet is read that way round.
        const long orientation = front.orientation >= 0 ? front.orientation : back.orientation;
        const bool landscape = orientation == 1 || orientation == 3;
        const bool turnedUpDown = (p.edge == "long") != landscape;
        const bool readUpDown = (binding == "long") != landscape;
        const long mid = landscape ? 3300 : 2550;  // half the Letter sheet, in 1/600 inch
        Leaf leaf;
        for (PageMark m : front.pages) {
            m.cover = cover;
            (m.x >= mid ? leaf.right : leaf.left).push_back(m);
        }
        for (PageMark m : back.pages) {
            m.cover = cover;
            if (turnedUpDown != readUpDown) m.direction = (m.direction + 180) % 360;
            const bool ownRight = m.x >= mid;
            (ownRight != turnedUpDown ? leaf.behindRight : leaf.behindLeft).push_back(m);
        }
        leaves.push_back(leaf);
    }
    auto say = [&](const std::vector<PageMark> &marks) {
        for (const PageMark &m : marks)
            read.push_back((m.cover ? "C:" : "") + std::to_string(m.number) + (m.direction ? "?" : ""));
    };
    if (booklet) {
        for (const Leaf &l : leaves) {
            say(l.right);
            say(l.behindRight);
        }
        for (auto l = leaves.rbegin(); l != leaves.rend(); ++l) {
            say(l->behindLeft);
            say(l->left);
        }
    } else {
        for (const Leaf &l : leaves) {
            say(l.left);
            say(l.right);
            say(l.behindLeft);
            say(l.behindRight);
        }
    }
    std::string text;
    for (const std::string &w : read) text += (text.empty() ? "" : " ") + w;
    return text;
}

// ---------------------------------------------------------------------------
// Printing.

// How the job's DEVMODE came about: an application's, the document
// sheet's, one the library converted, or the sample program's settings.
enum class Road { Application, Sheet, Converted, Sample };

// The covers a job asks for: the front cover, the front and back covers,
// each printed on or left blank.
enum class Covers { None, Front, FrontAndBack, BlankFront, BlankFrontAndBack };

void AskFor(Covers covers, DM_AREA &a) {
    a.fFrontCover = covers == Covers::Front || covers == Covers::BlankFront;
    a.fFrontBackCover = covers == Covers::FrontAndBack || covers == Covers::BlankFrontAndBack;
    a.fUnimagedCovers = covers == Covers::BlankFront || covers == Covers::BlankFrontAndBack;
}

struct CopiesCase {
    const char *what;
    Road road;
    bool collator, duplexUnit;  // the printer's
    bool instruction;           // fInstructionPage
    short copies, collate;
    LONG jfOption;  // 2 a booklet
    short duplex;   // dmDuplex
    int pages;
    const char *comesOut;
    Covers covers = Covers::None;
};

class OutputStack : public sheettest::JobOptions {
protected:
    // Prints `pages` pages through GDI, each "Page n of N" in the
    // printer's Courier near its foot, as the sample numbers its pages;
    // the job that reaches the printer ("" when none did).  `meanwhile`
    // runs with the DC and a page number: 0 before the document starts, 1
    // after its start, n + 1 once page n has started.
    static std::string PrintPages(const std::vector<BYTE> &dm, int pages,
                                  const std::function<void(HDC, int)> &meanwhile = {}) {
        HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
        if (!dc) return {};
        const std::string before = plat::spooler::LastJobFile();
        DOCINFOW di{sizeof di, u"Stack", nullptr, nullptr, 0};
        if (meanwhile) meanwhile(dc, 0);
        bool ok = StartDocW(dc, &di) > 0;
        if (meanwhile) meanwhile(dc, 1);
        HFONT courier = CreateFontW(-100, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Courier");
        const int height = GetDeviceCaps(dc, VERTRES);
        for (int n = 1; ok && n <= pages; ++n) {
            ok = StartPage(dc) > 0;
            if (meanwhile) meanwhile(dc, n + 1);
            HGDIOBJ old = SelectObject(dc, courier);
            const std::u16string text = u"Page " + plat::to_u16(std::to_string(n)) + u" of " +
                                        plat::to_u16(std::to_string(pages));
            ok = ok && TextOutW(dc, 300, height - 600, text.c_str(), static_cast<int>(text.size()));
            SelectObject(dc, old);
            ok = ok && EndPage(dc) > 0;
        }
        ok = ok && EndDoc(dc) > 0;
        DeleteObject(courier);
        DeleteDC(dc);
        const std::string after = plat::spooler::LastJobFile();
        return ok && after != before ? ReadAll(after) : std::string();
    }

    // The printer's collator and duplex unit.
    void Printer(bool collator, bool duplexUnit) {
        StorePrinterSettings([&](PS_AREA &ps) {
            ps.fEnableCharSubst = 0;
            ps.iCollateUnit = collator ? 1 : 0;
            ps.iDuplexUnit = duplexUnit ? 1 : 0;
        });
    }

    // The DEVMODE a row's road gives for its settings, and for the
    // private ones `also` sets.
    std::vector<BYTE> RoadDevmode(const CopiesCase &c, const std::function<void(DM_AREA &)> &also = nullptr) {
        auto asked = [&](DM_AREA &a) {
            a.dm.dmCopies = c.copies;
            a.dm.dmCollate = c.collate;
            a.dm.dmDuplex = c.duplex;
            a.dm.dmFields |= DM_COPIES | DM_COLLATE | DM_DUPLEX;
            a.fInstructionPage = c.instruction ? 1 : 0;
            a.iJFOption = c.jfOption;
            AskFor(c.covers, a);
            if (also) also(a);
        };
        switch (c.road) {
        case Road::Application:
        case Road::Sample: return Devmode(asked);
        case Road::Sheet: {
            // The sheet opens on collated copies, and shows "Sorteret"; the
            // user types the number of copies.
            const std::vector<BYTE> in = Devmode([&](DM_AREA &a) {
                asked(a);
                a.dm.dmCopies = 1;
            });
            bool shown = false;
            const std::u16string copies = plat::to_u16(std::to_string(c.copies));
            auto sorted = [&](HWND m) { shown = IsWindowVisible(Control(m, 1019)); };
            std::vector<BYTE> dm = DocumentSheet(in, {sorted, TypeIn(1004, copies.c_str()), SheetOk()});
            EXPECT_EQ(shown, c.collate == 1) << "\"Sorteret\" shown";
            return dm;
        }
        case Road::Converted: {
            // An application's own DEVMODE: the public fields alone.
            std::vector<BYTE> pub = Devmode(asked);
            pub.resize(Dm(pub).dm.dmSize);
            reinterpret_cast<DEVMODEW *>(pub.data())->dmDriverExtra = 0;
            auto convert = reinterpret_cast<BOOL (*)(LPWSTR, DEVMODEW *, DEVMODEW *, LONG *, DWORD)>(
                GetProcAddress(ui_, "DrvConvertDevMode"));
            std::vector<BYTE> dm(Devmode([](DM_AREA &) {}).size(), 0);
            std::u16string name = kPrinter;
            LONG size = static_cast<LONG>(dm.size());
            if (!convert || !convert(name.data(), reinterpret_cast<DEVMODEW *>(pub.data()),
                                     reinterpret_cast<DEVMODEW *>(dm.data()), &size, CDM_CONVERT))
                return {};
            return dm;
        }
        }
        return {};
    }

    // Prints each row's pages on its road and printer, and reads what
    // comes out.
    void ComesOutOfEach(const std::vector<CopiesCase> &cases) {
        for (const CopiesCase &c : cases) {
            SCOPED_TRACE(c.what);
            std::string job;
            if (c.road == Road::Sample) {
                job = Sample(SampleOptions(c));
            } else {
                ASSERT_NO_FATAL_FAILURE(Printer(c.collator, c.duplexUnit));
                const std::vector<BYTE> dm = RoadDevmode(c);
                ASSERT_FALSE(dm.empty());
                job = PrintPages(dm, c.pages);
            }
            ASSERT_FALSE(job.empty()) << "no job reached the printer";
            EXPECT_EQ(ComesOut(ReadBack(job)), c.comesOut);
        }
    }

    // The sample's options for a row: the settings that differ from the
    // printer's defaults.
    static std::vector<std::string> SampleOptions(const CopiesCase &c) {
        std::vector<std::string> o{"--pages", std::to_string(c.pages)};
        auto set = [&](bool differs, const std::string &setting) {
            if (differs) o.insert(o.end(), {"--set", setting});
        };
        set(c.copies != 1, "dmCopies=" + std::to_string(c.copies));
        set(c.collate != 0, "dmCollate=" + std::to_string(c.collate));
        set(c.instruction, "fInstructionPage=1");
        set(!c.collator, "iCollateUnit=0");
        set(!c.duplexUnit, "iDuplexUnit=0");
        set(c.duplex != DMDUP_SIMPLEX, "dmDuplex=" + std::to_string(c.duplex));
        set(c.jfOption != 0, "iJFOption=" + std::to_string(c.jfOption));
        DM_AREA covers{};
        AskFor(c.covers, covers);
        set(covers.fFrontCover != 0, "fFrontCover=1");
        set(covers.fFrontBackCover != 0, "fFrontBackCover=1");
        set(covers.fUnimagedCovers != 0, "fUnimagedCovers=1");
        return o;
    }

    // The sample program's job with these options, in a state root of its
    // own (where the printer has its defaults, so every job is finished on
    // the host).
    static std::string Sample(const std::vector<std::string> &options) {
        plat::testing::ScopedStateRoot own;
        std::vector<std::string> args{OV_SAMPLE_TOOL};
        args.insert(args.end(), options.begin(), options.end());
        const plat::testing::Outcome r = plat::testing::run(args);
        EXPECT_EQ(r.code, 0) << r.out;
        std::string path = r.out;
        while (!path.empty() && path.back() == '\n') path.pop_back();
        path = path.substr(path.rfind('\n') + 1);
        return r.code == 0 ? ReadAll(path) : std::string();
    }
};

// ---------------------------------------------------------------------------
// Copies and collation.

// Collated copies come out collated on every road, by the printer where it
// has a collator; uncollated ones come out a side at a time.
TEST_F(OutputStack, CopiesComeOutAsAskedOnEveryRoad) {
    ComesOutOfEach({
        {"collated, an application's DEVMODE", Road::Application, true, true, false, 3, 1, 0, 1, 2, "1 2 1 2 1 2"},
        {"uncollated", Road::Application, true, true, false, 3, 0, 0, 1, 2, "1 1 1 2 2 2"},
        {"collated, the document sheet", Road::Sheet, true, true, false, 3, 1, 0, 1, 2, "1 2 1 2 1 2"},
        {"collated, a DEVMODE converted", Road::Converted, true, true, false, 3, 1, 0, 1, 2, "1 2 1 2 1 2"},
        {"collated, the sample", Road::Sample, true, true, false, 3, 1, 0, 1, 2, "1 2 1 2 1 2"},
    });
}

// The host makes the sets where the printer has no collator, or where the
// job waits half-way for the stack to be turned; the printer's copies
// times the sets in the job are the copies asked for, with an instruction
// page too.
TEST_F(OutputStack, CopiesTheHostCollatesComeOutOnceEach) {
    ComesOutOfEach({
        {"an instruction page", Road::Application, false, true, true, 2, 1, 0, 1, 2, "I 1 2 1 2"},
        {"an instruction page, the sample", Road::Sample, false, true, true, 2, 1, 0, 1, 2, "I 1 2 1 2"},
        {"a booklet, an instruction page", Road::Application, false, true, true, 2, 1, 2, 1, 4,
         "I B 4+1 2+3 4+1 2+3"},
        {"backs by hand, an instruction page", Road::Application, false, false, true, 2, 1, 0, 2, 4,
         "I 1 3 1 3 | B 2 4 2 4"},
        {"backs by hand on a printer with a collator", Road::Application, true, false, false, 2, 1, 0, 2, 4,
         "1 3 1 3 | 2 4 2 4"},
        {"backs by hand, uncollated: the printer's copies", Road::Application, false, false, true, 2, 0, 0, 2, 2,
         "I I 1 1 | B B 2 2"},
    });
}

// Every set of collated copies gets its covers, where the printer's
// collator makes the sets and where the host makes them: each set the
// host makes is a job of its own for the printer, as each copy the
// collator makes is.  ("C" a blank cover sheet, "C:n" page n on cover
// paper.)
TEST_F(OutputStack, EverySetOfCopiesGetsItsCovers) {
    ComesOutOfEach({
        {"a front cover, no collator", Road::Application, false, true, false, 2, 1, 0, 1, 3, "C:1 2 3 C:1 2 3",
         Covers::Front},
        {"a front cover, no collator, the sample", Road::Sample, false, true, false, 2, 1, 0, 1, 3,
         "C:1 2 3 C:1 2 3", Covers::Front},
        {"front and back covers, no collator", Road::Application, false, true, false, 3, 1, 0, 1, 3,
         "C:1 2 C:3 C:1 2 C:3 C:1 2 C:3", Covers::FrontAndBack},
        {"a blank front cover, no collator", Road::Application, false, true, false, 2, 1, 0, 1, 3,
         "C 1 2 3 C 1 2 3", Covers::BlankFront},
        {"blank front and back covers, no collator, the sheet", Road::Sheet, false, true, false, 2, 1, 0, 1, 2,
         "C 1 2 C C 1 2 C", Covers::BlankFrontAndBack},
        {"a front cover, duplex, no collator", Road::Application, false, true, false, 2, 1, 0, 2, 3,
         "C:1 2 3 B C:1 2 3 B", Covers::Front},
        {"a front cover, a collator", Road::Application, true, true, false, 2, 1, 0, 1, 3, "C:1 2 3 C:1 2 3",
         Covers::Front},
        {"blank front and back covers, a collator, the sample", Road::Sample, true, true, false, 2, 1, 0, 1, 2,
         "C 1 2 C C 1 2 C", Covers::BlankFrontAndBack},
        // The sets' fronts come before the pause and their backs after it:
        // such a job asks for no covers.
        {"backs by hand, a collator", Road::Application, true, false, false, 2, 1, 0, 2, 4, "1 3 1 3 | 2 4 2 4",
         Covers::BlankFront},
    });
}

// ---------------------------------------------------------------------------
// Odd and even pages.

struct ChosenCase {
    const char *what;
    Road road;
    bool duplexUnit;  // the printer's; it has no collator
    bool instruction;
    short copies, collate;
    short duplex;      // dmDuplex
    LONG multiImage;   // iMultiImage: 0 a page a side, 1 two, 2 four
    LONG printOrder;   // 2 odd pages, 3 even pages
    int pages;
    const char *comesOut;
};

// Odd or even pages print the sides chosen among the document's own and
// never a sheet blank on both faces; where none is chosen no sheet comes
// out and nothing waits for the user, and the job still ends as a job
// with nothing in it.
TEST_F(OutputStack, OddOrEvenPagesPrintTheSidesChosenAndNoOthers) {
    const ChosenCase cases[] = {
        {"even pages of one page", Road::Application, true, false, 1, 0, DMDUP_SIMPLEX, 0, 3, 1, ""},
        {"even pages of one page, a duplex unit", Road::Application, true, false, 1, 0, DMDUP_VERTICAL, 0, 3, 1, ""},
        {"even pages of one page, backs by hand", Road::Application, false, false, 1, 0, DMDUP_VERTICAL, 0, 3, 1, ""},
        {"even pages of one 4-up side, the sample", Road::Sample, true, false, 1, 0, DMDUP_SIMPLEX, 2, 3, 3, ""},
        {"even pages of one 4-up side, a duplex unit, the sample", Road::Sample, true, false, 1, 0, DMDUP_VERTICAL,
         2, 3, 3, ""},
        {"even pages of one 4-up side, backs by hand", Road::Application, false, false, 1, 0, DMDUP_VERTICAL, 2, 3,
         3, ""},
        {"even pages of one page, backs by hand, collated copies, the sample", Road::Sample, false, false, 2, 1,
         DMDUP_VERTICAL, 0, 3, 1, ""},
        {"even pages of one page, backs by hand, collated copies, an instruction page, the document sheet",
         Road::Sheet, false, true, 2, 1, DMDUP_VERTICAL, 0, 3, 1, ""},
        {"even pages of five, a duplex unit, the sample", Road::Sample, true, false, 1, 0, DMDUP_VERTICAL, 0, 3, 5,
         "2 4"},
        {"even pages of five, backs by hand, the sample", Road::Sample, false, false, 1, 0, DMDUP_VERTICAL, 0, 3, 5,
         "2 | 4"},
        {"even pages of nine, backs by hand", Road::Application, false, false, 1, 0, DMDUP_VERTICAL, 0, 3, 9,
         "2 6 | 4 8"},
        {"even pages of five, backs by hand, collated copies, an instruction page", Road::Application, false, true,
         2, 1, DMDUP_VERTICAL, 0, 3, 5, "I 2 2 | B 4 4"},
        {"even pages of five, a duplex unit, collated copies, an instruction page", Road::Application, true, true, 2,
         1, DMDUP_VERTICAL, 0, 3, 5, "I B 2 4 2 4"},
        {"even pages of nine 2-up, a duplex unit", Road::Application, true, false, 1, 0, DMDUP_VERTICAL, 1, 3, 9,
         "3+4 7+8"},
        {"odd pages of five, a duplex unit", Road::Application, true, false, 1, 0, DMDUP_VERTICAL, 0, 2, 5,
         "1 3 5 B"},
        {"odd pages of one page, backs by hand, the sample", Road::Sample, false, false, 1, 0, DMDUP_VERTICAL, 0, 2,
         1, "1"},
    };
    for (const ChosenCase &c : cases) {
        SCOPED_TRACE(c.what);
        const CopiesCase asked{c.what, c.road, false, c.duplexUnit, c.instruction, c.copies, c.collate, 0,
                               c.duplex, c.pages, c.comesOut};
        std::string job;
        if (c.road == Road::Sample) {
            std::vector<std::string> options = SampleOptions(asked);
            options.insert(options.end(), {"--set", "PrintOrder=" + std::to_string(c.printOrder)});
            if (c.multiImage)
                options.insert(options.end(), {"--set", "iMultiImage=" + std::to_string(c.multiImage)});
            job = Sample(options);
        } else {
            ASSERT_NO_FATAL_FAILURE(Printer(false, c.duplexUnit));
            const std::vector<BYTE> dm = RoadDevmode(asked, [&](DM_AREA &a) {
                a.PrintOrder = c.printOrder;
                a.iMultiImage = c.multiImage;
            });
            ASSERT_FALSE(dm.empty());
            const std::string before = plat::spooler::LastJobFile();
            job = PrintPages(dm, c.pages);
            // A job that leaves every page out still reaches the printer,
            // empty.
            ASSERT_NE(plat::spooler::LastJobFile(), before) << "no job reached the printer";
        }
        EXPECT_EQ(pclread::Read(job).error, "");
        EXPECT_EQ(ComesOut(ReadBack(job)), c.comesOut);
    }
}

// The copies an application sets with the standard escape are the copies
// that come out, on both roads: where the escape is announced, the count
// it answers is what prints, set before the document, after its start or
// (too late to change the job) once its first page has started; where it
// is not announced, nothing it answers claims a count and the job keeps
// the DEVMODE's copies.
TEST_F(OutputStack, TheCopiesTheEscapeSaysItSetAreTheCopiesThatComeOut) {
    const struct {
        const char *when;
        int at;      // PrintPages' moment
        DWORD told;  // on the direct road
    } moments[] = {
        {"before the document", 0, 3},
        {"after its start", 1, 3},
        {"on its first page", 2, 1},
    };
    for (const bool journaled : {false, true}) {
        StorePrinterSettings([&](PS_AREA &ps) {
            ps.fEnableCharSubst = journaled ? 1 : 0;
            ps.iCollateUnit = 1;
        });
        const std::vector<BYTE> dm = Devmode([](DM_AREA &a) {
            a.dm.dmCollate = DMCOLLATE_TRUE;
            a.dm.dmFields |= DM_COLLATE;
        });
        for (const auto &m : moments) {
            SCOPED_TRACE(std::string(journaled ? "journaled, " : "direct, ") + m.when);
            int announced = -1, answer = -1;
            DWORD told = 0;
            const std::string job = PrintPages(dm, 2, [&](HDC dc, int at) {
                if (at != m.at) return;
                const DWORD code = SETCOPYCOUNT, three = 3;
                announced = ExtEscape(dc, QUERYESCSUPPORT, sizeof code, reinterpret_cast<LPCSTR>(&code), 0, nullptr);
                answer = ExtEscape(dc, SETCOPYCOUNT, sizeof three, reinterpret_cast<LPCSTR>(&three), sizeof told,
                                   reinterpret_cast<LPSTR>(&told));
            });
            ASSERT_FALSE(job.empty()) << "no job reached the printer";
            const std::string comesOut = ComesOut(ReadBack(job));
            if (announced > 0 && answer > 0) {
                std::string sets;
                for (DWORD c = 0; c < told; ++c) sets += sets.empty() ? "1 2" : " 1 2";
                EXPECT_EQ(comesOut, sets) << told << " copies told";
            } else {
                EXPECT_EQ(comesOut, "1 2");
            }
            // The direct road announces the escape and takes the count
            // while the job can still print it.
            if (!journaled) {
                EXPECT_GT(announced, 0);
                EXPECT_EQ(told, m.told);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Backs fed by hand.

// The covers' tab offers covers where the printer lays them on sheets of
// their own, and says why it offers none where the backs are fed by hand;
// there the covers a DEVMODE still asks for are not sent.
TEST_F(OutputStack, TheCoversTabSaysWhyItOffersNoCoversWhereBacksAreFedByHand) {
    const struct {
        const char *what;
        bool duplexUnit;
        short duplex;   // dmDuplex
        LONG jfOption;  // 2 a booklet
        bool offered;
    } cases[] = {
        {"simplex, no duplex unit", false, DMDUP_SIMPLEX, 0, true},
        {"duplex, a duplex unit", true, DMDUP_VERTICAL, 0, true},
        {"a booklet, a duplex unit", true, DMDUP_SIMPLEX, 2, true},
        {"duplex, no duplex unit", false, DMDUP_VERTICAL, 0, false},
        {"a booklet, no duplex unit", false, DMDUP_SIMPLEX, 2, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Printer(true, c.duplexUnit));
        const std::vector<BYTE> in = Devmode([&](DM_AREA &a) {
            a.dm.dmDuplex = c.duplex;
            a.dm.dmFields |= DM_DUPLEX;
            a.iJFOption = c.jfOption;
            a.fFrontCover = 1;
        });
        auto offered = [&](HWND m) {
            for (int box : {3515, 3516, 3528}) EXPECT_EQ(IsWindowEnabled(Control(m, box)) != 0, c.offered) << box;
            EXPECT_EQ(IsWindowVisible(Control(m, 3532)) != 0, !c.offered) << "why no covers are offered";
        };
        const std::vector<BYTE> dm = DocumentSheet(in, {ClickOn(1007), ShowCoversTab, offered, Press(IDOK), SheetOk()});
        ASSERT_FALSE(dm.empty());
        const std::string job = PrintPages(dm, 2);
        ASSERT_FALSE(job.empty()) << "no job reached the printer";
        EXPECT_EQ(job.find("OID_ATT_FIRST_PAGE_") != std::string::npos, c.offered);
    }
}

struct TurnCase {
    int pages;
    LONG jfOption;  // 2 a booklet
    short duplex;   // dmDuplex
    const char *read;
    Covers covers = Covers::None;
};

class TurnedStack : public OutputStack {
protected:
    // Prints the rows on a printer without a duplex unit, each with an
    // instruction page, and reads each job's sheets as the instruction
    // page tells the user to turn the stack.
    void ReadEach(const std::vector<TurnCase> &cases) {
        ASSERT_NO_FATAL_FAILURE(Printer(true, false));
        for (const TurnCase &c : cases) {
            const bool booklet = c.jfOption == 2;
            SCOPED_TRACE(std::to_string(c.pages) + " pages, " + (booklet ? "a booklet, " : "") + "dmDuplex " +
                         std::to_string(c.duplex));
            const std::vector<BYTE> dm = Devmode([&](DM_AREA &a) {
                a.dm.dmDuplex = c.duplex;
                a.dm.dmFields |= DM_DUPLEX;
                a.fInstructionPage = 1;
                a.iJFOption = c.jfOption;
                AskFor(c.covers, a);
            });
            const std::string job = PrintPages(dm, c.pages);
            ASSERT_FALSE(job.empty()) << "no job reached the printer";
            const Printed printed = ReadBack(job);
            EXPECT_EQ(printed.tray, "face-down");
            const std::string binding = booklet || c.duplex == DMDUP_HORIZONTAL ? "short" : "long";
            EXPECT_EQ(ReadAsTold(printed, booklet, binding), c.read) << ComesOut(printed);
            EXPECT_EQ(ComesOut(printed).find('C'), std::string::npos) << "covers: " << ComesOut(printed);
        }
    }
};

// Pages printed on both faces by hand: the instruction sheet goes round
// with the stack and takes no page on its back.
TEST_F(TurnedStack, PagesReadInOrderWhenTheStackIsTurnedAsTold) {
    ReadEach({
        {1, 0, DMDUP_VERTICAL, "I 1"},
        {2, 0, DMDUP_VERTICAL, "I 1 2"},
        {3, 0, DMDUP_VERTICAL, "I 1 2 3"},
        {4, 0, DMDUP_HORIZONTAL, "I 1 2 3 4"},
        {5, 0, DMDUP_HORIZONTAL, "I 1 2 3 4 5"},
    });
}

// Covers are laid by the printer before the job's first side and after
// its last: where the backs are fed by hand a blank cover would lie in
// the stack the user turns and take a back, and a printed back cover
// would be a back on a sheet of its own.  Such a job asks for no covers
// (the document sheet does not offer them), and its pages read in order.
TEST_F(TurnedStack, CoversChosenWhereBacksAreFedByHandLeaveThePagesInOrder) {
    ReadEach({
        {4, 0, DMDUP_VERTICAL, "I 1 2 3 4", Covers::BlankFront},
        {4, 0, DMDUP_VERTICAL, "I 1 2 3 4", Covers::Front},
        {5, 0, DMDUP_HORIZONTAL, "I 1 2 3 4 5", Covers::FrontAndBack},
        {5, 0, DMDUP_VERTICAL, "I 1 2 3 4 5", Covers::BlankFrontAndBack},
        {8, 2, DMDUP_VERTICAL, "I 1 2 3 4 5 6 7 8", Covers::Front},
        {8, 2, DMDUP_SIMPLEX, "I 1 2 3 4 5 6 7 8", Covers::BlankFrontAndBack},
    });
}

// The sample's four pages by hand with a blank front cover chosen, turned
// as its instruction page says.
TEST_F(OutputStack, TheSamplesBlankCoverByHandLeavesThePagesInOrder) {
    const std::string job = Sample({"--pages", "4", "--set", "dmDuplex=2", "--set", "iDuplexUnit=0", "--set",
                                    "fFrontCover=1", "--set", "fUnimagedCovers=1", "--set", "fInstructionPage=1"});
    ASSERT_FALSE(job.empty());
    const Printed printed = ReadBack(job);
    EXPECT_EQ(ReadAsTold(printed, false, "long"), "I 1 2 3 4") << ComesOut(printed);
    EXPECT_EQ(ComesOut(printed), "I 1 3 | B 2 4");
}

// The prompt between the two passes names the sheets printed so far: all
// of them lie in the stack the user turns, the instruction sheets too.
// The driver folder's journal player keeps the journal it is given; the
// test plays it with the player's code in this process, where the prompt
// it shows can be read.
TEST_F(TurnedStack, TheManualDuplexPromptCountsEverySheetInTheStack) {
    ASSERT_NO_FATAL_FAILURE(Printer(true, false));
    std::filesystem::copy_file(std::string(OV_TEST_BINARY_DIR) + "/FIXPLAY", dir_ + "/R38eNQ.EXE",
                               std::filesystem::copy_options::overwrite_existing);
    const std::string log = root_.path() + "/player.log";
    setenv("OV910_TEST_PLAYER_LOG", log.c_str(), 1);
    struct Unset {
        ~Unset() { unsetenv("OV910_TEST_PLAYER_LOG"); }
    } unset;
    const struct {
        int pages;
        LONG jfOption;
        bool instruction;
        short copies;  // uncollated: the printer makes them
        int sheets;
    } cases[] = {
        {3, 0, false, 1, 2},  // 1 and 3
        {3, 0, true, 1, 3},   // the instruction sheet, 1 and 3
        {4, 0, true, 2, 6},   // two of each
        {8, 2, true, 1, 3},   // the instruction sheet, 8|1 and 6|3
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.pages) + " pages, copies " + std::to_string(c.copies) +
                     (c.instruction ? ", an instruction page" : ""));
        std::filesystem::remove(log);
        const std::vector<BYTE> dm = Devmode([&](DM_AREA &a) {
            a.dm.dmDuplex = DMDUP_VERTICAL;
            a.dm.dmCopies = c.copies;
            a.dm.dmFields |= DM_DUPLEX | DM_COPIES;
            a.fInstructionPage = c.instruction ? 1 : 0;
            a.iJFOption = c.jfOption;
        });
        HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(dm.data()));
        ASSERT_NE(dc, nullptr);
        DOCINFOW di{sizeof di, u"Stack", nullptr, nullptr, 0};
        ASSERT_GT(StartDocW(dc, &di), 0);
        for (int n = 1; n <= c.pages; ++n) {
            StartPage(dc);
            PatBlt(dc, 300, 300, 600, 100, BLACKNESS);
            EndPage(dc);
        }
        EXPECT_GT(EndDoc(dc), 0);
        DeleteDC(dc);
        const std::string journal = log + ".journal";
        ASSERT_TRUE(std::filesystem::exists(journal)) << "the job was not finished on the host";

        ScriptReset();
        PLAYER_CONTEXT ctx;
        const std::string j = "-j" + journal, l = "-l" + dir_ + "/R38eNL.DLL";
        const char *argv[] = {j.c_str(), l.c_str()};
        EXPECT_EQ(PlayerMain(&ctx, reinterpret_cast<HINSTANCE>(0x4000), nullptr, 2, argv, SW_SHOWMINNOACTIVE), 0);
        std::vector<int> counted;
        const std::regex prompt("message box: Stack: N\xC3\xA5r ark (\\d+) er udskrevet");
        for (const std::string &line : ScriptLog()) {
            std::smatch m;
            if (std::regex_search(line, m, prompt)) counted.push_back(std::stoi(m.str(1)));
        }
        EXPECT_EQ(counted, std::vector<int>{c.sheets});
    }
}

// A booklet is folded along the sheet's short edge, whatever duplex the
// document asked for: its instruction page says to turn the stack so.
TEST_F(TurnedStack, ABookletFoldsIntoItsPagesWhenTheStackIsTurnedAsTold) {
    ReadEach({
        {4, 2, DMDUP_SIMPLEX, "I 1 2 3 4"},
        {6, 2, DMDUP_VERTICAL, "I 1 2 3 4 5 6"},
        {8, 2, DMDUP_VERTICAL, "I 1 2 3 4 5 6 7 8"},
        {12, 2, DMDUP_HORIZONTAL, "I 1 2 3 4 5 6 7 8 9 10 11 12"},
    });
}

// The sample's eight-page booklet on a printer without a duplex unit, with
// long-edge duplex asked for, turned as its instruction page says.
TEST_F(OutputStack, TheSamplesBookletByHandFoldsIntoItsPages) {
    const std::string job = Sample({"--pages", "8", "--set", "iJFOption=2", "--set", "iDuplexUnit=0", "--set",
                                    "fInstructionPage=1", "--set", "dmDuplex=2"});
    ASSERT_FALSE(job.empty());
    const Printed printed = ReadBack(job);
    EXPECT_EQ(ReadAsTold(printed, true, "short"), "I 1 2 3 4 5 6 7 8") << ComesOut(printed);
}

}  // namespace
