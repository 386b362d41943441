// Builds small journals for the player's tests, record by record.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "journal/format.h"
#include "plat/devmode.h"

namespace jtest {

using namespace journal;

// Paper and orientation of the sheet a page was recorded for, as page() writes them into its
// entry. The defaults, 9 and 1, equal those of devmode(), so sheet and page agree unless a test
// sets them apart.
struct PageSpec {
    uint16_t paper = 9;
    uint16_t orientation = 1;
};

class JournalBuilder {
public:
    std::vector<uint8_t> bytes;

    // Appends the object as it lies in memory, padding and host byte order included, so T must be
    // a plain integer or struct that holds no pointers.
    template <typename T>
    void put(const T &v) {
        const auto *p = reinterpret_cast<const uint8_t *>(&v);
        bytes.insert(bytes.end(), p, p + sizeof v);
    }
    void put_bytes(const void *p, size_t n) {
        const auto *b = static_cast<const uint8_t *>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    void u8(uint8_t v) { put(v); }
    void u16(uint16_t v) { put(v); }
    void u32(uint32_t v) { put(v); }
    uint32_t here() const { return static_cast<uint32_t>(bytes.size()); }

    static DEVMODEW devmode(short paper = 9, short orientation = 1, short duplex = 1, short copies = 1) {
        DEVMODEW dm{};
        dm.dmSize = sizeof dm;
        dm.dmPaperSize = paper;
        dm.dmOrientation = orientation;
        dm.dmDuplex = duplex;
        dm.dmCopies = copies;
        return dm;
    }

    void doc_head(uint8_t flags = 0, const DEVMODEW &dm = devmode(), const std::u16string &printer = u"OV 910") {
        u8(JR_DOCHEAD);
        DOC_HEADER h{};
        h.wVersion = DOC_HEADER_VERSION;
        h.bMajor = DOC_HEADER_MAJOR;
        h.bMinor = DOC_HEADER_MINOR;
        h.fFlags = flags;
        // Counted in bytes, two for each UTF-16 unit and no terminator: "OV 910" gives 12.
        h.cbString[DOCSTR_PRINTER] = static_cast<uint16_t>(printer.size() * 2);
        h.cbDevmode = sizeof dm;
        put(h);
        put_bytes(printer.data(), printer.size() * 2);
        put(dm);
    }

    // A page: its records (any bytes) and JR_ENDPAGE.
    void page(const std::vector<uint8_t> &records, PageSpec sheet = {}) {
        PAGE_ENTRY e{};
        e.iPage = static_cast<uint16_t>(entries_.size() + 1);
        // Taken before the records go in, so that cbPage covers both them and the end mark: a page
        // without records has a size of 1.
        e.ofsPage = here();
        put_bytes(records.data(), records.size());
        u8(JR_ENDPAGE);
        e.cbPage = here() - e.ofsPage;
        e.fFlags = PAGE_ENTRY_FLAGS;
        e.dmPaperSize = sheet.paper;
        e.dmOrientation = sheet.orientation;
        entries_.push_back(e);
        resets_.emplace_back();
    }

    // A JR_RESETDEV before the next page in the summary.
    void reset_before_next(const DEVMODEW &dm) { pending_reset_ = dm, has_reset_ = true, reset_index_ = entries_.size(); }

    // Summary, job-finishing record (with `extras` after it) and trailer.
    // Returns the journal's bytes.
    std::vector<uint8_t> finish(const JF_RECORD &jf, const std::vector<uint8_t> &extras = {},
                                const std::vector<uint32_t> &bitmap_sizes = {}) {
        JOURNAL_TRAILER t{};
        t.dwSignature = JOURNAL_SIGNATURE;
        t.cPages = static_cast<uint32_t>(entries_.size());
        // Without sizes the offset stays 0; otherwise it points at a count followed by that many
        // values.
        if (!bitmap_sizes.empty()) {
            t.ofsBitmapSizes = here();
            u32(static_cast<uint32_t>(bitmap_sizes.size()));
            for (uint32_t s : bitmap_sizes) u32(s);
        }
        t.ofsSummary = here();
        for (size_t i = 0; i < entries_.size(); ++i) {
            // The reset goes in ahead of the page that was next when it was asked for. There is
            // one slot: a second request replaces the first, and with no page after it nothing is
            // written.
            if (has_reset_ && reset_index_ == i) {
                u8(JR_RESETDEV);
                u16(sizeof(DEVMODEW));
                put(pending_reset_);
            }
            u8(JR_PAGESTART);
            put(entries_[i]);
        }
        t.ofsJobFinish = here();
        u8(JR_JOBFINISH);
        put(jf);
        put_bytes(extras.data(), extras.size());
        // Counts the trailer as well, so it is worked out before the trailer is appended. Since
        // finish() adds to `bytes`, it is called once, after the last page.
        t.cbJournal = here() + sizeof t;
        put(t);
        return bytes;
    }

    static JF_RECORD plain_job() {
        JF_RECORD jf{};
        jf.wLayoutType = JFL_NONE;
        jf.wColumns = 1;
        jf.wRows = 1;
        jf.wPageOrder = JFO_OWN;
        jf.wScale = 100;
        jf.wArrangement = 1;
        jf.wPosition = JF_POSITION_DEFAULT;
        return jf;
    }

private:
    std::vector<PAGE_ENTRY> entries_;
    std::vector<int> resets_;
    DEVMODEW pending_reset_{};
    bool has_reset_ = false;
    size_t reset_index_ = 0;
};

// A journal's bytes in a file of their own, removed with the object.
class TempJournal {
public:
    // If mkstemp fails, path_ stays empty, ok() is false and the destructor has nothing to remove.
    // A file written only in part keeps its path, so that it is still removed, but ok() is false
    // too.
    explicit TempJournal(const std::vector<uint8_t> &bytes) {
        char path[] = "/tmp/ov910-player-journal-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0)
            return;
        const bool whole = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        close(fd);
        path_ = path;
        ok_ = whole;
    }
    ~TempJournal() {
        if (!path_.empty())
            unlink(path_.c_str());
    }
    // Two objects with one path would let the first to go remove the file under the other.
    TempJournal(const TempJournal &) = delete;
    TempJournal &operator=(const TempJournal &) = delete;

    bool ok() const { return ok_; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
    bool ok_ = false;
};

}  // namespace jtest
