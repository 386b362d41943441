// A journal read back for tests: found by its trailer and walked record by
// record, every count checked against the bytes there are.  Knows the
// records of documents, pages and escapes; any other type stops the walk.
#pragma once

#include <journal/format.h>

#include <cstring>
#include <string>
#include <vector>

namespace jtest {

using namespace journal;

struct Escape {
    uint16_t iEscape = 0;
    std::string data;
};

struct Page {
    uint32_t ofs = 0;               // the first record's type byte
    std::vector<uint8_t> types;     // record types, JR_ENDPAGE last
    std::vector<Escape> escapes;    // its JR_ESCAPE records
};

struct SummaryEntry {
    bool reset = false;             // a JR_RESETDEV stood before it
    std::string resetDevmode;
    PAGE_ENTRY entry{};
};

// Walk fills this in file order, so after a failure the parts read before the bad spot hold data
// and the rest keep their defaults. An optional part the journal does not have looks the same as
// an unread one, so check error first.
struct Journal {
    std::string error;              // empty when the walk succeeded
    DOC_HEADER head{};
    std::u16string strings[DOCSTR_COUNT];
    std::string devmode;
    std::vector<Escape> queued;
    std::vector<Page> pages;
    std::vector<uint32_t> bitmapSizes;
    std::vector<SummaryEntry> summary;
    JF_RECORD jf{};
    uint32_t repeat = 0;
    std::vector<uint32_t> order1, order2;
    uint32_t messageId = 0;
    std::string messageText;
    JOURNAL_TRAILER trailer{};
};

class Reader {
public:
    // The string is held by reference and must outlive the reader. Both reads need at <= end,
    // because end - at is unsigned.
    Reader(const std::string &bytes, size_t at, size_t end) : b_(bytes), at_(at), end_(end) {}
    template <class T>
    bool Get(T *v) {
        if (end_ - at_ < sizeof(T))
            return false;
        std::memcpy(v, b_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return true;
    }
    bool Bytes(size_t n, std::string *out) {
        // Comparing with the bytes left avoids at_ + n, which could wrap for a huge count. A
        // refused read leaves the position where it was, so the error message names where that
        // read began.
        if (end_ - at_ < n)
            return false;
        out->assign(b_.data() + at_, n);
        at_ += n;
        return true;
    }
    size_t at() const { return at_; }
    void seek(size_t at) { at_ = at; }

private:
    const std::string &b_;
    size_t at_, end_;
};

inline bool ReadEscape(Reader &r, Escape *e) {
    ESCAPE_HEAD h;
    // The queue and the page records share this form. In a page the caller has already taken the
    // type byte; in the queue there is none.
    return r.Get(&h) && (e->iEscape = h.iEscape, r.Bytes(h.cbData, &e->data));
}

inline Journal Walk(const std::string &bytes) {
    Journal j;
    size_t start = 0;
    if (!jfFindTrailer(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &j.trailer,
                       &start)) {
        j.error = "no trailer";
        return j;
    }
    // Offsets in the trailer count from start, not from the front of the string. The reader stops
    // short of the trailer, so no record can run into it.
    const size_t end = start + j.trailer.cbJournal - sizeof(JOURNAL_TRAILER);
    Reader r(bytes, start, end);
    auto fail = [&](const std::string &why) {
        j.error = why + " at " + std::to_string(r.at() - start);
        return j;
    };
    uint8_t type = 0;
    if (!r.Get(&type) || type != JR_DOCHEAD || !r.Get(&j.head))
        return fail("no document header");
    for (int i = 0; i < DOCSTR_COUNT; ++i) {
        std::string s;
        // The header counts bytes, not characters: 12 bytes become 6 UTF-16 units, and an odd
        // count cannot be a string.
        if (!r.Bytes(j.head.cbString[i], &s) || s.size() % 2 != 0)
            return fail("string");
        j.strings[i].resize(s.size() / 2);
        std::memcpy(j.strings[i].data(), s.data(), s.size());
    }
    if (!r.Bytes(j.head.cbDevmode, &j.devmode))
        return fail("devmode");
    // This is a length in bytes, not a number of escapes, so the last escape has to end exactly on
    // it; the check after the loop catches one that runs over.
    const size_t queueEnd = r.at() + j.head.cbQueuedEscapes;
    while (r.at() < queueEnd) {
        Escape e;
        if (!ReadEscape(r, &e))
            return fail("queued escape");
        j.queued.push_back(e);
    }
    if (r.at() != queueEnd)
        return fail("queue length");

    // An offset of 0 means there is no bitmap list, and the summary then follows the pages
    // directly.
    const size_t pagesEnd = start + (j.trailer.ofsBitmapSizes != 0 ? j.trailer.ofsBitmapSizes
                                                                    : j.trailer.ofsSummary);
    Page page;
    bool inPage = false;
    while (r.at() < pagesEnd) {
        // Taken before the type byte is read, so that it can be compared with ofsPage in the
        // summary.
        const uint32_t ofs = static_cast<uint32_t>(r.at() - start);
        if (!r.Get(&type))
            return fail("record");
        // No record marks the start of a page: the first record after a JR_ENDPAGE, or after the
        // header, opens it.
        if (!inPage) {
            page = Page{};
            page.ofs = ofs;
            inPage = true;
        }
        page.types.push_back(type);
        if (type == JR_ENDPAGE) {
            j.pages.push_back(page);
            inPage = false;
        } else if (type == JR_ESCAPE) {
            Escape e;
            if (!ReadEscape(r, &e))
                return fail("escape record");
            page.escapes.push_back(e);
        } else {
            return fail("record type " + std::to_string(type));
        }
    }
    // A page still open here had no JR_ENDPAGE.
    if (inPage || r.at() != pagesEnd)
        return fail("pages end");

    if (j.trailer.ofsBitmapSizes != 0) {
        uint32_t n = 0;
        if (!r.Get(&n))
            return fail("bitmap list");
        j.bitmapSizes.resize(n);
        for (uint32_t &v : j.bitmapSizes)
            if (!r.Get(&v))
                return fail("bitmap size");
    }
    if (r.at() != start + j.trailer.ofsSummary)
        return fail("summary offset");
    // Lives across the loop so that a reset is held until the next JR_PAGESTART and stored with
    // it; clearing it there keeps the reset off later pages.
    SummaryEntry entry;
    while (r.at() < start + j.trailer.ofsJobFinish) {
        if (!r.Get(&type))
            return fail("summary");
        if (type == JR_RESETDEV) {
            uint16_t size = 0;
            if (!r.Get(&size) || !r.Bytes(size, &entry.resetDevmode))
                return fail("reset");
            entry.reset = true;
        } else if (type == JR_PAGESTART) {
            if (!r.Get(&entry.entry))
                return fail("page entry");
            j.summary.push_back(entry);
            entry = SummaryEntry{};
        } else {
            return fail("summary type " + std::to_string(type));
        }
    }
    if (!r.Get(&type) || type != JR_JOBFINISH || !r.Get(&j.jf))
        return fail("job record");
    // The optional parts have no type bytes of their own. The flags alone tell which are there, so
    // they must be read in this order: repeat, order arrays, message.
    if ((j.jf.fFlags & JFF_REPEAT) != 0 && !r.Get(&j.repeat))
        return fail("repeat");
    if ((j.jf.fFlags & JFF_NUP) != 0 && j.jf.wArrangement == JF_ARRANGE_EXPLICIT) {
        // Two full arrays follow, one number for each cell: 2 columns by 3 rows gives 6 numbers in
        // each.
        const size_t cells = size_t{j.jf.wColumns} * j.jf.wRows;
        for (auto *v : {&j.order1, &j.order2}) {
            v->resize(cells);
            for (uint32_t &x : *v)
                if (!r.Get(&x))
                    return fail("order array");
        }
    }
    // With both message flags set, the id is read and the text is not looked for.
    if ((j.jf.fFlags & JFF_MESSAGE_ID) != 0) {
        if (!r.Get(&j.messageId))
            return fail("message id");
    } else if ((j.jf.fFlags & JFF_MESSAGE_TEXT) != 0) {
        uint32_t n = 0;
        if (!r.Get(&n) || !r.Bytes(n, &j.messageText))
            return fail("message text");
    }
    if (r.at() != end)
        return fail("trailing bytes");
    return j;
}

}  // namespace jtest
