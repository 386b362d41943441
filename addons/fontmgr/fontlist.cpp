// The font list and its collection.
#include "fontlist.h"

#include <cstring>
#include <new>
#include <vector>

#include "fontdb.h"
#include "plat/base.h"
#include "plat/fontmap.h"
#include "plat/user.h"

namespace fontmgr {

// ---------------------------------------------------------------------------
// Nodes.

void ListNode::LinkBefore(ListNode *other) {
    next_ = other;
    prev_ = other ? other->prev_ : nullptr;
    if (other) {
        if (other->prev_) other->prev_->next_ = this;
        other->prev_ = this;
    }
}

void ListNode::LinkAfter(ListNode *other) {
    prev_ = other;
    next_ = other ? other->next_ : nullptr;
    if (other) {
        if (other->next_) other->next_->prev_ = this;
        other->next_ = this;
    }
}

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

FontEntry::~FontEntry() {
    ClearDescription();
    if (sampleFont) DeleteObject(sampleFont);
}

BOOL FontEntry::SetDescription(const BYTE *bytes, DWORD size) {
    BYTE *copy = nullptr;
    if (bytes && size) {
        copy = static_cast<BYTE *>(FmAlloc(size));
        if (!copy) return FALSE;
        std::memcpy(copy, bytes, size);
    }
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

int CompareNames(const WCHAR *a, const WCHAR *b) {
    const int folded = plat::wicmp(a, b);
    return folded ? folded : plat::wcmp(a, b);
}

// ---------------------------------------------------------------------------
// The collection.

FontCollection::FontCollection(HWND window) : window_(window) {}

FontCollection::~FontCollection() { Clear(); }

void FontCollection::Clear() {
    while (head_) {
        FontEntry *e = head_;
        Remove(e);
        delete e;
    }
}

BOOL FontCollection::Use(const WCHAR *path) {
    if (uses_++ > 0) return TRUE;
    if (path) Load(path);
    Enumerate();
    changed_ = false;
    return TRUE;
}

void FontCollection::Unuse(const WCHAR *path, bool save) {
    if (uses_ == 0 || --uses_ > 0) return;
    if (path && save && changed_) Save(path);
    Clear();
}

FontEntry *FontCollection::Find(const WCHAR *name, const FontEntry *except) const {
    for (FontEntry *e = head_; e; e = e->NextFont())
        if (e != except && plat::wcmp(e->Name(), name) == 0) return e;
    return nullptr;
}

void FontCollection::AddHead(FontEntry *entry) {
    if (head_) entry->LinkBefore(head_);
    head_ = entry;
}

void FontCollection::Remove(FontEntry *entry) {
    if (head_ == entry) head_ = entry->NextFont();
    entry->Unlink();
}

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
            if (p->destination < e->destination ||
                (p->destination == e->destination && CompareNames(p->Name(), e->Name()) <= 0))
                break;
            --at;
        }
        sorted.insert(sorted.begin() + static_cast<ptrdiff_t>(at), e);
    }
    for (size_t i = sorted.size(); i-- > 0;) AddHead(sorted[i]);
}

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

void FontCollection::Load(const WCHAR *path) {
    std::vector<fontdb::FontRecord> records;
    if (!fontdb::LoadFontDatabase(path, records)) return;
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
}

BOOL FontCollection::Save(const WCHAR *path) {
    if (!path) return FALSE;
    std::vector<fontdb::FontRecord> records;
    for (FontEntry *e = head_; e; e = e->NextFont()) {
        if (!e->Installed()) continue;
        fontdb::FontRecord r;
        r.elf = e->elf;
        r.destination = e->destination;
        if (e->description && e->cbDescription) {
            r.description.reset(new (std::nothrow) BYTE[e->cbDescription]);
            if (!r.description) return FALSE;
            std::memcpy(r.description.get(), e->description, e->cbDescription);
            r.cbDescription = e->cbDescription;
        }
        records.push_back(std::move(r));
    }
    const BOOL ok = fontdb::SaveFontDatabase(path, records.data(), records.size());
    if (ok) changed_ = false;
    return ok;
}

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
    if (!tm || !(tm->tmPitchAndFamily & TMPF_TRUETYPE) || c->Find(elf->elfFullName)) return 1;
    if (auto *e = new FontEntry(*elf, DEST_NONE)) c->AddHead(e);
    return 1;
}

void FontCollection::Enumerate() {
    dc_ = GetDC(window_);
    if (!dc_) return;
    EnumFontFamiliesW(dc_, nullptr, &FamilyProc, reinterpret_cast<LPARAM>(this));
    ReleaseDC(window_, dc_);
    dc_ = nullptr;
}

}  // namespace fontmgr
