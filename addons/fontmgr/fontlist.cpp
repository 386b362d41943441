// The font list and its collection.
#include "fontlist.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "plat/base.h"
#include "plat/fontmap.h"
#include "plat/user.h"

namespace fontmgr {

// ---------------------------------------------------------------------------
// Nodes.

void ListNode::LinkBefore(ListNode *other) {
    // The old other->prev_ is read here before it is overwritten below. This node's own former
    // neighbours are not patched, so it has to be unlinked before it is linked again; with a null
    // other it ends up with no neighbours.
    next_ = other;
    prev_ = other ? other->prev_ : nullptr;
    if (other) {
        if (other->prev_) other->prev_->next_ = this;
        other->prev_ = this;
    }
}

// The mirror image of LinkBefore, under the same rule that the node is not linked anywhere yet.
void ListNode::LinkAfter(ListNode *other) {
    prev_ = other;
    next_ = other ? other->next_ : nullptr;
    if (other) {
        if (other->next_) other->next_->prev_ = this;
        other->next_ = this;
    }
}

// Clearing both links lets the node be linked again at once and makes a second call harmless.
void ListNode::Unlink() {
    if (prev_) prev_->next_ = next_;
    if (next_) next_->prev_ = prev_;
    prev_ = next_ = nullptr;
}

FontEntry::FontEntry(const ENUMLOGFONTW &from, DWORD dest) : elf(from), destination(dest) {
    // Names from a database are outside input: they end inside their
    // fields.
    elf.elfLogFont.lfFaceName[LF_FACESIZE - 1] = 0;
    elf.elfFullName[LF_FULLFACESIZE - 1] = 0;
    elf.elfStyle[LF_FACESIZE - 1] = 0;
}

// The entry does not take itself out of its list: it must be removed first, as Clear does, or its
// neighbours keep pointing at freed memory.
FontEntry::~FontEntry() {
    ClearDescription();
    if (sampleFont) DeleteObject(sampleFont);
}

// Null bytes or a size of 0 leave the entry without a description and count as success; the store
// step of a delete job relies on this.
BOOL FontEntry::SetDescription(const BYTE *bytes, DWORD size) {
    BYTE *copy = nullptr;
    if (bytes && size) {
        copy = static_cast<BYTE *>(FmAlloc(size));
        if (!copy) return FALSE;
        std::memcpy(copy, bytes, size);
    }
    // The old description goes only once the copy exists, so bytes may point into it and a failed
    // allocation changes nothing.
    ClearDescription();
    description = copy;
    cbDescription = copy ? size : 0;
    ownsDescription_ = copy != nullptr;
    return TRUE;
}

void FontEntry::ClearDescription() {
    if (ownsDescription_) FmFree(const_cast<BYTE *>(description));
    description = nullptr;
    cbDescription = 0;
    ownsDescription_ = false;
}

// Names that differ only in case fold to 0, and the second comparison then decides, which gives
// Sort a fixed order for them.
int CompareNames(const WCHAR *a, const WCHAR *b) {
    const int folded = plat::wicmp(a, b);
    return folded ? folded : plat::wcmp(a, b);
}

// ---------------------------------------------------------------------------
// The collection.

FontCollection::FontCollection(HWND window) : window_(window) {}

// Frees the entries without saving; the save belongs to the last Unuse.
FontCollection::~FontCollection() { Clear(); }

// Remove moves head_ on to the next entry before the delete, which is what ends the loop. Entry
// pointers kept elsewhere are invalid afterwards.
void FontCollection::Clear() {
    while (head_) {
        FontEntry *e = head_;
        Remove(e);
        delete e;
    }
}

// Later uses just count and ignore their path. TRUE does not mean that the database was read:
// Refused tells that.
BOOL FontCollection::Use(const WCHAR *path, bool writable) {
    if (uses_++ > 0) return TRUE;
    if (path) Load(path, writable);
    // Comes after Load because FaceProc skips a name already listed: a font found in both places
    // keeps its database entry, with destination and description.
    Enumerate();
    changed_ = false;
    return TRUE;
}

void FontCollection::Unuse(const WCHAR *path, bool save) {
    if (uses_ == 0 || --uses_ > 0) return;
    // A successful Save clears changed_, so a change stored during a job is not written a second
    // time here.
    if (path && save && changed_) Save(path);
    Clear();
}

// The comparison minds case, unlike the exact search of a list box. With `except`, another entry
// of the same name can be found.
FontEntry *FontCollection::Find(const WCHAR *name, const FontEntry *except) const {
    for (FontEntry *e = head_; e; e = e->NextFont())
        if (e != except && plat::wcmp(e->Name(), name) == 0) return e;
    return nullptr;
}

// Compares addresses, not names, so an entry of the same name that is not in the list does not
// count.
bool FontCollection::Lists(const FontEntry *entry) const {
    for (FontEntry *e = head_; e; e = e->NextFont())
        if (e == entry) return true;
    return false;
}

// With an empty list no link is made at all, so the entry must come with null links, as the
// constructor and Unlink leave them.
void FontCollection::AddHead(FontEntry *entry) {
    if (head_) entry->LinkBefore(head_);
    head_ = entry;
}

// head_ has to move on before Unlink clears the entry's next link. The entry is not deleted; it is
// the caller's from here on.
void FontCollection::Remove(FontEntry *entry) {
    if (head_ == entry) head_ = entry->NextFont();
    entry->Unlink();
}

// Relinks the same entry objects in a new order, so pointers held by list boxes stay valid.
void FontCollection::Sort() {
    std::vector<FontEntry *> all;
    while (FontEntry *e = head_) {
        Remove(e);
        all.push_back(e);
    }
    // Insertion keeps fonts that compare equal in their order.
    std::vector<FontEntry *> sorted;
    for (FontEntry *e : all) {
        size_t at = sorted.size();
        while (at > 0) {
            const FontEntry *p = sorted[at - 1];
            // Example: with (0, "B"), (1, "A") in place, (0, "C") passes (1, "A") because 1 is
            // above 0, stops at (0, "B") and goes in at index 1.
            if (p->destination < e->destination ||
                (p->destination == e->destination && CompareNames(p->Name(), e->Name()) <= 0))
                break;
            --at;
        }
        sorted.insert(sorted.begin() + static_cast<ptrdiff_t>(at), e);
    }
    // Goes from last to first, because AddHead puts each entry in front of the one added before
    // it.
    for (size_t i = sorted.size(); i-- > 0;) AddHead(sorted[i]);
}

// Reorders the list as a side effect. Entries at DEST_NONE sort first and those at DEST_PENDING
// last, and Installed passes over both.
FontEntry *FontCollection::FirstInstalled() {
    Sort();
    for (FontEntry *e = head_; e; e = e->NextFont())
        if (e->Installed()) return e;
    return nullptr;
}

bool FontCollection::AnyInstalled() const {
    for (FontEntry *e = head_; e; e = e->NextFont())
        if (e->Installed()) return true;
    return false;
}

namespace {

using fontdb::FontRecord;

// A record owns its description, so a copy needs bytes of its own; the size is set only together
// with them.
FontRecord CopyRecord(const FontRecord &from) {
    FontRecord r;
    r.elf = from.elf;
    r.destination = from.destination;
    if (from.description && from.cbDescription) {
        r.description.reset(new (std::nothrow) BYTE[from.cbDescription]);
        if (r.description) {
            std::memcpy(r.description.get(), from.description.get(), from.cbDescription);
            r.cbDescription = from.cbDescription;
        }
    }
    return r;
}

// One font on the printer: its name at its destination.
bool SameFont(const WCHAR *name, DWORD destination, const FontRecord &r) {
    return destination == r.destination && plat::wcmp(name, r.elf.elfFullName) == 0;
}

// The test for size 0 comes first so that memcmp is not handed null pointers for two fonts without
// a description.
bool SameDescription(const BYTE *bytes, DWORD size, const FontRecord &r) {
    return size == r.cbDescription && (size == 0 || std::memcmp(bytes, r.description.get(), size) == 0);
}

// Of the elf only the full name counts: a difference in its other fields is no change to save.
bool SameRecord(const FontRecord &a, const FontRecord &b) {
    return SameFont(a.elf.elfFullName, a.destination, b) &&
           SameDescription(a.description.get(), a.cbDescription, b);
}

bool Holds(const std::vector<FontRecord> &records, const FontRecord &r) {
    for (const FontRecord &x : records)
        if (SameRecord(x, r)) return true;
    return false;
}

}  // namespace

void FontCollection::Load(const WCHAR *path, bool writable) {
    std::vector<fontdb::FontRecord> records;
    if (!fontdb::LoadFontDatabase(path, records)) {
        // The fonts a database lists stay on the printer however it was
        // damaged: it is kept aside for whoever can mend it, never
        // written over.
        const DWORD e = GetLastError();
        // A missing file is no failure, the list just starts without it. Damaged data is let
        // through only when the page may write and the file could be kept aside; another error, or
        // damage seen by a read-only page, sets refused_ and blocks Save.
        if (e != ERROR_FILE_NOT_FOUND &&
            !(e == ERROR_INVALID_DATA && writable && fontdb::KeepDamagedFontDatabase(path, keptAs_)))
            refused_ = true;
        return;
    }
    for (const fontdb::FontRecord &r : records) {
        auto *e = new FontEntry(r.elf, r.destination);
        if (!e) break;
        if (!e->SetDescription(r.description.get(), r.cbDescription)) {
            delete e;
            break;
        }
        e->fromDatabase = true;
        AddHead(e);
    }
    // Becomes the base Save compares with. It is moved last, since the loop above still reads the
    // records.
    stored_ = std::move(records);
}

// A three-way merge: stored_ is the common base, the installed entries are this list's side, and
// the callback gets what the database holds now.
BOOL FontCollection::Save(const WCHAR *path) {
    if (!path || refused_) return FALSE;
    std::vector<FontRecord> mine;
    for (FontEntry *e = head_; e; e = e->NextFont()) {
        if (!e->Installed()) continue;
        FontRecord r;
        r.elf = e->elf;
        r.destination = e->destination;
        if (e->description && e->cbDescription) {
            r.description.reset(new (std::nothrow) BYTE[e->cbDescription]);
            if (!r.description) return FALSE;
            std::memcpy(r.description.get(), e->description, e->cbDescription);
            r.cbDescription = e->cbDescription;
        }
        mine.push_back(std::move(r));
    }
    // What this list changed since it last read or wrote the database:
    // only that goes into what the database holds now.  A font another
    // page installed again since keeps its new description.
    std::vector<const FontRecord *> dropped, added;
    // A font installed again with a new description lands in both lists: its old record in
    // dropped, its new one in added. The pointers hold because stored_ and mine stay unchanged
    // until the update is done.
    for (const FontRecord &r : stored_)
        if (!Holds(mine, r)) dropped.push_back(&r);
    for (const FontRecord &r : mine)
        if (!Holds(stored_, r)) added.push_back(&r);
    std::vector<FontRecord> merged;
    std::u16string keptAs;
    const BOOL ok = fontdb::UpdateFontDatabase(
        path,
        [&](std::vector<FontRecord> &records) {
            auto drop = [&](auto same) {
                records.erase(std::remove_if(records.begin(), records.end(), same), records.end());
            };
            for (const FontRecord *d : dropped) drop([&](const FontRecord &x) { return SameRecord(x, *d); });
            for (const FontRecord *a : added) {
                // Matches by name and destination alone, so this list's record replaces one with
                // another description instead of standing beside it.
                drop([&](const FontRecord &x) { return SameFont(a->elf.elfFullName, a->destination, x); });
                records.push_back(CopyRecord(*a));
            }
            // Copied even when this list has nothing to drop or add, so that TakeIn still learns
            // what other pages did.
            merged.clear();
            for (const FontRecord &r : records) merged.push_back(CopyRecord(r));
            return !dropped.empty() || !added.empty();
        },
        keptAs);
    // Taken over before ok is tested: a database moved aside is to be reported even if the update
    // then failed.
    if (!keptAs.empty()) keptAs_ = keptAs;
    if (!ok) return FALSE;
    // TakeIn reads merged, so it has to run before the next line moves it away.
    TakeIn(merged);
    stored_ = std::move(merged);
    changed_ = false;
    return TRUE;
}

// Entries are changed or added here but not deleted, so pointers in the list boxes survive a save.
void FontCollection::TakeIn(const std::vector<FontRecord> &stored) {
    for (const FontRecord &r : stored) {
        FontEntry *known = nullptr, *free = nullptr;
        for (FontEntry *e = head_; e && !known; e = e->NextFont()) {
            if (e->Installed() && SameFont(e->Name(), e->destination, r)) known = e;
            else if (!e->Installed() && !free && plat::wcmp(e->Name(), r.elf.elfFullName) == 0) free = e;
        }
        if (known) {
            // A font this list has just saved matches here and is not counted as another page's
            // change.
            if (SameDescription(known->description, known->cbDescription, r)) continue;
            known->SetDescription(r.description.get(), r.cbDescription);
        } else {
            // Installed by another page: the computer's font when it has
            // it, else a font only the printer has.
            FontEntry *e = free;
            if (!e) {
                e = new FontEntry(r.elf, r.destination);
                if (!e) continue;
                e->fromDatabase = true;
                AddHead(e);
            }
            e->destination = r.destination;
            e->SetDescription(r.description.get(), r.cbDescription);
        }
        othersChanged_ = true;
    }
    // Deleted by another page.
    for (FontEntry *e = head_; e; e = e->NextFont()) {
        bool listed = false;
        for (const FontRecord &r : stored) listed = listed || SameFont(e->Name(), e->destination, r);
        // The entry stays in the list without a destination; pointers to it remain good.
        if (e->Installed() && !listed) {
            e->destination = DEST_NONE;
            e->ClearDescription();
            othersChanged_ = true;
        }
    }
}

std::u16string FontCollection::TakeKeptAside() {
    std::u16string kept;
    // The swap empties keptAs_, which is why a second call returns nothing.
    kept.swap(keptAs_);
    return kept;
}

bool FontCollection::TakeOthersChanges() {
    const bool changed = othersChanged_;
    othersChanged_ = false;
    return changed;
}

// The outer enumeration runs with a null family and brings one call per family; the inner one, by
// family name, brings its styles. Returning 1 keeps an enumeration going.
int FontCollection::FamilyProc(const LOGFONTW *lf, const TEXTMETRICW *, DWORD, LPARAM self) {
    auto *c = reinterpret_cast<FontCollection *>(self);
    WCHAR family[LF_FACESIZE];
    plat::wcopy(family, LF_FACESIZE, lf->lfFaceName);
    EnumFontFamiliesW(c->dc_, family, &FaceProc, self);
    return 1;
}

int FontCollection::FaceProc(const LOGFONTW *lf, const TEXTMETRICW *tm, DWORD, LPARAM self) {
    auto *c = reinterpret_cast<FontCollection *>(self);
    const auto *elf = reinterpret_cast<const ENUMLOGFONTW *>(lf);
    // Lets through TrueType fonts whose full name is not listed yet, so a bold style with a full
    // name of its own gets its own entry.
    if (!tm || !(tm->tmPitchAndFamily & TMPF_TRUETYPE) || c->Find(elf->elfFullName)) return 1;
    if (auto *e = new FontEntry(*elf, DEST_NONE)) c->AddHead(e);
    return 1;
}

// dc_ is set only while the callbacks run, since FamilyProc needs it. Without a DC the list holds
// just the database's fonts.
void FontCollection::Enumerate() {
    dc_ = GetDC(window_);
    if (!dc_) return;
    EnumFontFamiliesW(dc_, nullptr, &FamilyProc, reinterpret_cast<LPARAM>(this));
    ReleaseDC(window_, dc_);
    dc_ = nullptr;
}

}  // namespace fontmgr
