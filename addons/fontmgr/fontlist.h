// The font list: every TrueType font of the computer and every font of
// the printer's database, as font entries, and the collection that
// builds, saves and frees it.
#pragma once

#include <string>
#include <vector>

#include "fmheap.h"
#include "fontdata.h"
#include "fontdb.h"
#include "plat/fontenum.h"
#include "plat/gdi.h"
#include "plat/types.h"

namespace fontmgr {

class FontGroupNode;

// A node of a list: a group of the tree page or a font entry.
class ListNode : public FmObject {
public:
    enum : DWORD { kGroup = 0, kFont = 1 };
    virtual ~ListNode() = default;
    virtual DWORD Kind() const = 0;
    ListNode *Prev() const { return prev_; }
    ListNode *Next() const { return next_; }
    void LinkBefore(ListNode *other);
    void LinkAfter(ListNode *other);
    void Unlink();

private:
    ListNode *prev_ = nullptr;
    ListNode *next_ = nullptr;
};

// Destinations of a font; 0 and 0xFFFF are not on the printer.
constexpr DWORD DEST_NONE = 0;
constexpr DWORD DEST_TEMPORARY = 1;
constexpr DWORD DEST_PENDING = 0xFFFF;

class FontEntry : public ListNode {
public:
    explicit FontEntry(const ENUMLOGFONTW &elf, DWORD destination = DEST_NONE);
    ~FontEntry() override;
    DWORD Kind() const override { return kFont; }
    FontEntry *NextFont() const { return static_cast<FontEntry *>(Next()); }

    // The display name: the full name.
    const WCHAR *Name() const { return elf.elfFullName; }
    bool Installed() const { return destination != DEST_NONE && destination != DEST_PENDING; }
    // Keeps a private copy of the font's device-font description; FALSE
    // without memory (the old one stays).
    BOOL SetDescription(const BYTE *bytes, DWORD size);
    void ClearDescription();

    ENUMLOGFONTW elf;
    DWORD destination;
    FontGroupNode *group = nullptr;
    bool fromDatabase = false;
    const BYTE *description = nullptr;
    DWORD cbDescription = 0;
    // The font of the sample, made on first use and deleted with the
    // entry.
    HFONT sampleFont = nullptr;

private:
    bool ownsDescription_ = false;
};

// Orders names as the sheets show them: letters alike in case first,
// then by case.
int CompareNames(const WCHAR *a, const WCHAR *b);

class FontCollection : public FmObject {
public:
    // Enumerates the fonts of `window`'s screen.
    explicit FontCollection(HWND window);
    ~FontCollection();

    // The first use builds the list: the database's fonts (when there is
    // a path), then the computer's TrueType fonts that are not listed yet.
    // A database that cannot be read is moved aside when `writable`
    // allows, so that saves start a new one; otherwise it is refused.
    BOOL Use(const WCHAR *path, bool writable = true);
    // The last use saves the database (when it changed since it was last
    // saved and `save` allows) and frees the list.
    void Unuse(const WCHAR *path, bool save);

    FontEntry *Head() const { return head_; }
    FontEntry *Find(const WCHAR *name, const FontEntry *except = nullptr) const;
    bool Lists(const FontEntry *entry) const;
    void AddHead(FontEntry *entry);
    void Remove(FontEntry *entry);
    // Destination (ascending), then name.
    void Sort();
    // The first font on the printer in the sorted order.
    FontEntry *FirstInstalled();
    bool AnyInstalled() const;

    // Writes what this list changed since it last read or wrote the
    // database into what the database holds now (the pages of other
    // processes write it too), and takes their changes into the list.
    BOOL Save(const WCHAR *path);
    void MarkChanged() { changed_ = true; }

    // The database could not be read and stays where it is: nothing may
    // be saved over it.
    bool Refused() const { return refused_; }
    // Where a damaged database was moved, once; empty when none was.
    std::u16string TakeKeptAside();
    // Whether a save took in fonts other pages installed or deleted,
    // once.
    bool TakeOthersChanges();

private:
    void Load(const WCHAR *path, bool writable);
    // Makes the list's installed fonts those of the database.
    void TakeIn(const std::vector<fontdb::FontRecord> &stored);
    void Enumerate();
    void Clear();
    static int FamilyProc(const LOGFONTW *lf, const TEXTMETRICW *tm, DWORD type, LPARAM self);
    static int FaceProc(const LOGFONTW *lf, const TEXTMETRICW *tm, DWORD type, LPARAM self);

    FontEntry *head_ = nullptr;
    HWND window_;
    HDC dc_ = nullptr;  // while enumerating
    LONG uses_ = 0;
    bool changed_ = false;
    // The database as this list last read or wrote it.
    std::vector<fontdb::FontRecord> stored_;
    bool refused_ = false;
    std::u16string keptAs_;
    bool othersChanged_ = false;
};

}  // namespace fontmgr
