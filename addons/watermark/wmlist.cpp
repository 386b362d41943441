// The list file of the user watermarks and its item strings.
#include "wmlist.h"

#include <cstring>
#include <vector>

#include "plat/base.h"
#include "plat/resource.h"
#include "plat/store.h"

namespace {

constexpr WCHAR kCustomColours[] = u"Custom Colors";
// Room for far more than a sound list's section (a hundred keys with
// item strings of at most kItemChars), so that a section cut short by
// the buffer is never mistaken for a whole one.
constexpr DWORD kSectionChars = 64 * 1024;
// An item string this add-on writes is at most 10 numbers of 11
// characters, a face of 31, a text of 100 and the commas.
constexpr DWORD kItemChars = 256;

bool IsControl(WCHAR c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool PlainText(std::u16string_view s, size_t max) {
    if (s.size() > max) return false;
    for (WCHAR c : s)
        if (IsControl(c)) return false;
    return true;
}

// A field of digits (with a leading '-' when allowed) within [lo, hi].
bool ReadNumber(std::u16string_view s, bool sign, LONG lo, LONG hi, LONG *out) {
    bool negative = false;
    if (sign && !s.empty() && s[0] == u'-') {
        negative = true;
        s.remove_prefix(1);
    }
    if (s.empty() || s.size() > 7) return false;
    LONG v = 0;
    for (WCHAR c : s) {
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c - u'0');
    }
    if (negative) v = -v;
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool AngleInRange(LONG a) { return (a >= 0 && a <= 900) || (a >= 2700 && a < 3600); }

// A page is at most a few thousand units across; an offset beyond this
// can only be damage (and would overflow the scaling).
constexpr LONG kMaxOffset = 100000;

std::u16string ListFile(const _MCB *mcb) {
    std::u16string name = LanguageString(mcb, IDS_WM_FILE);
    return name.empty() ? u"TVWATER.INI" : name;
}

std::u16string Section(const _MCB *mcb) {
    if (!mcb || !mcb->lpDeviceName) return u"";
    const WCHAR *n = mcb->lpDeviceName->szName;
    return std::u16string(n, plat::wnlen(n, std::size(mcb->lpDeviceName->szName)));
}

std::u16string ItemKey(LONG number) { return plat::to_u16("Item" + std::to_string(number)); }

// The item number a key names ("Item" and a number 1 to 100 written as
// this add-on writes it), or 0.
LONG KeyNumber(std::u16string_view key) {
    if (key.size() < 5 || plat::wnicmp(key.data(), u"Item", 4) != 0) return 0;
    key.remove_prefix(4);
    if (key[0] == u'0') return 0;
    LONG n = 0;
    return ReadNumber(key, false, 1, WATERMARK_MAX_ITEMS, &n) ? n : 0;
}

// The text as every reader reads it back: the profile functions drop the
// blanks that end a value.
void DropTrailingBlanks(_WATERMARK *r) {
    size_t n = plat::wnlen(r->szText, std::size(r->szText));
    while (n > 0 && r->szText[n - 1] == u' ') r->szText[--n] = 0;
}

// The number of the item that still reads as `was`: `number` when it
// does, else the first that does; 0 when none does (another page changed
// or deleted it since this one read it).
LONG FindItem(const WatermarkList &list, LONG number, const _WATERMARK &was) {
    const std::u16string wanted = FormatWatermarkItem(was);
    const auto reads = [&](LONG n) {
        return n >= 1 && n <= list.count && FormatWatermarkItem(list.records[static_cast<size_t>(n - 1)]) == wanted;
    };
    if (reads(number)) return number;
    for (LONG n = 1; n <= list.count; ++n)
        if (reads(n)) return n;
    return 0;
}

// Writes the record under Item<number> of a list read under the lock:
// 1 to one above its count, at most 100.
BOOL WriteItem(const WatermarkList &list, LONG number, _WATERMARK *record, const _MCB *mcb) {
    if (list.count < 0) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    DropTrailingBlanks(record);
    // A text of blanks alone would be stored as a watermark that prints
    // nothing.
    if (number < 1 || number > list.count + 1 || number > WATERMARK_MAX_ITEMS || !record->szText[0] ||
        !CheckWatermarkRecord(*record)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const BOOL ok = WritePrivateProfileStringW(Section(mcb).c_str(), ItemKey(number).c_str(),
                                               FormatWatermarkItem(*record).c_str(), ListFile(mcb).c_str());
    record->fChanged = 0;
    return ok;
}

void FillDefaults(const _MCB *mcb, _WATERMARK *r) {
    std::u16string item = LanguageString(mcb, IDS_WM_DEFAULT_ITEM);
    if (!item.empty() && ParseWatermarkItem(item, r)) return;
    std::memset(r, 0, sizeof *r);
    r->iCharSet = 1;
    r->iSize = 72;
    std::u16string face = LanguageString(mcb, IDS_WM_DEFAULT_FACE);
    if (face.empty() || face.size() > WATERMARK_MAX_FACE) face = u"Arial";
    plat::wcopy(r->szFace, std::size(r->szFace), face.c_str());
}

}  // namespace

std::u16string LanguageString(const _MCB *mcb, UINT id) {
    if (!mcb || !mcb->hLangRes) return u"";
    WCHAR buf[kItemChars];
    int n = LoadStringW(mcb->hLangRes, id, buf, kItemChars);
    return n > 0 ? std::u16string(buf, static_cast<size_t>(n)) : std::u16string();
}

LONG LanguageNumber(const _MCB *mcb, UINT id) {
    LONG v = 0;
    return ReadNumber(LanguageString(mcb, id), false, 0, 9999999, &v) ? v : 0;
}

BOOL PlainWatermarkText(const WCHAR *text) {
    return PlainText(text, WATERMARK_MAX_TEXT) ? TRUE : FALSE;
}

LONG WatermarkDegrees(LONG angle) { return (angle > 900 ? angle - 3600 : angle) / 10; }

BOOL CheckWatermarkRecord(const _WATERMARK &r) {
    auto inRange = [](LONG v, LONG lo, LONG hi) { return v >= lo && v <= hi; };
    const size_t face = plat::wnlen(r.szFace, std::size(r.szFace));
    const size_t text = plat::wnlen(r.szText, std::size(r.szText));
    return inRange(r.x, -kMaxOffset, kMaxOffset) && inRange(r.y, -kMaxOffset, kMaxOffset) &&
           inRange(r.iRed, 0, 255) && inRange(r.iGreen, 0, 255) && inRange(r.iBlue, 0, 255) &&
           AngleInRange(r.iAngle) && inRange(r.iWeight, 0, 1000) && inRange(r.fItalic, 0, 1) &&
           inRange(r.iCharSet, 0, 255) && inRange(r.iSize, 1, WATERMARK_MAX_SIZE) &&
           face < std::size(r.szFace) && PlainText({r.szFace, face}, WATERMARK_MAX_FACE) &&
           text < std::size(r.szText) && PlainText({r.szText, text}, WATERMARK_MAX_TEXT) &&
           std::u16string_view(r.szFace, face).find(u',') == std::u16string_view::npos;
}

BOOL ParseWatermarkItem(std::u16string_view item, _WATERMARK *record) {
    std::u16string_view fields[11];
    for (auto &f : fields) {
        size_t comma = item.find(u',');
        if (comma == std::u16string_view::npos) return FALSE;
        f = item.substr(0, comma);
        item.remove_prefix(comma + 1);
    }
    _WATERMARK r{};
    LONG *numbers[10] = {&r.x,      &r.y,       &r.iRed,    &r.iGreen,   &r.iBlue,
                         &r.iAngle, &r.iWeight, &r.fItalic, &r.iCharSet, &r.iSize};
    for (int i = 0; i < 10; ++i)
        if (!ReadNumber(fields[i], i < 2, -kMaxOffset, kMaxOffset, numbers[i])) return FALSE;
    if (fields[10].size() > WATERMARK_MAX_FACE || item.size() > WATERMARK_MAX_TEXT) return FALSE;
    std::copy(fields[10].begin(), fields[10].end(), r.szFace);
    std::copy(item.begin(), item.end(), r.szText);
    if (!CheckWatermarkRecord(r)) return FALSE;
    r.fChanged = record->fChanged;
    *record = r;
    return TRUE;
}

std::u16string FormatWatermarkItem(const _WATERMARK &r) {
    std::string s;
    for (LONG v : {r.x, r.y, r.iRed, r.iGreen, r.iBlue, r.iAngle, r.iWeight, r.fItalic, r.iCharSet, r.iSize})
        s += std::to_string(v) + ",";
    return plat::to_u16(s) + r.szFace + u"," + r.szText;
}

BOOL ReadWatermarkList(const _MCB *mcb, WatermarkList *list) {
    *list = WatermarkList{};
    const auto refuse = [&](WatermarkListFault fault, std::u16string key = {}, DWORD error = ERROR_INVALID_DATA) {
        *list = WatermarkList{};
        list->count = -1;
        list->fault = fault;
        list->key = std::move(key);
        SetLastError(error);
        return FALSE;
    };
    const std::u16string section = Section(mcb), file = ListFile(mcb);
    if (section.empty()) return refuse(WATERMARK_LIST_UNREADABLE, {}, ERROR_INVALID_PARAMETER);
    // The whole section in one read: every entry as it stands, a key
    // written twice seen twice.
    std::vector<WCHAR> entries(kSectionChars);
    SetLastError(ERROR_SUCCESS);
    const DWORD got = GetPrivateProfileSectionW(section.c_str(), entries.data(), kSectionChars, file.c_str());
    if (const DWORD e = GetLastError(); got == 0 && e != ERROR_SUCCESS && e != ERROR_FILE_NOT_FOUND)
        return refuse(WATERMARK_LIST_UNREADABLE, {}, e);
    if (got >= kSectionChars - 2) return refuse(WATERMARK_LIST_TOO_LONG);
    std::u16string_view strings[WATERMARK_MAX_ITEMS + 1];
    bool seen[WATERMARK_MAX_ITEMS + 1] = {};
    LONG count = 0;
    for (const WCHAR *entry = entries.data(); *entry; entry += plat::wlen(entry) + 1) {
        const std::u16string_view line(entry);
        const size_t eq = line.find(u'=');
        const std::u16string_view key = line.substr(0, eq);
        const LONG n = KeyNumber(key);
        if (n == 0) return refuse(WATERMARK_LIST_FOREIGN_KEY, std::u16string(key));
        if (seen[n]) return refuse(WATERMARK_LIST_DUPLICATE, std::u16string(key));
        seen[n] = true;
        strings[n] = line.substr(eq + 1);
        ++count;
    }
    list->items.reserve(static_cast<size_t>(count));
    list->records.reserve(static_cast<size_t>(count));
    for (LONG n = 1; n <= count; ++n) {
        // Numbered without gaps, each a whole item string.
        _WATERMARK r{};
        if (!seen[n]) return refuse(WATERMARK_LIST_GAP, ItemKey(n));
        if (!ParseWatermarkItem(strings[n], &r)) return refuse(WATERMARK_LIST_DAMAGED, ItemKey(n));
        list->items.emplace_back(strings[n]);
        list->records.push_back(r);
    }
    list->count = count;
    return TRUE;
}

std::u16string WatermarkListProblem(const _MCB *mcb, const WatermarkList &list, BOOL afterWrite) {
    // Each "%s" of a language string in turn.
    const auto fill = [](std::u16string text, std::initializer_list<std::u16string> values) {
        size_t at = 0;
        for (const std::u16string &v : values) {
            at = text.find(u"%s", at);
            if (at == std::u16string::npos) break;
            text.replace(at, 2, v);
            at += v.size();
        }
        return text;
    };
    if (list.count < 0) {
        const std::u16string where = list.fault == WATERMARK_LIST_TOO_LONG ? Section(mcb) : list.key;
        const UINT reason = IDS_WM_FAULT_FIRST + static_cast<UINT>(list.fault) - WATERMARK_LIST_UNREADABLE;
        return fill(LanguageString(mcb, IDS_WM_LIST_REFUSED), {ListFile(mcb), fill(LanguageString(mcb, reason), {where})});
    }
    if (!afterWrite) return u"";
    if (list.count >= WATERMARK_MAX_ITEMS) return LanguageString(mcb, IDS_WM_LIST_FULL);
    return fill(LanguageString(mcb, IDS_WM_NOT_WRITTEN), {ListFile(mcb)});
}

LONG CheckWatermarkList(const _MCB *mcb) {
    WatermarkList list;
    ReadWatermarkList(mcb, &list);
    return list.count;
}

LONG CountWatermarkItems(const _MCB *mcb) {
    LONG n = CheckWatermarkList(mcb);
    return n < 0 ? 0 : n;
}

BOOL ReadPrintWatermark(LONG number, _WATERMARK *record, const _MCB *mcb, const WatermarkList *list) {
    std::memset(record, 0, sizeof *record);
    WatermarkList read;
    if (!list) {
        ReadWatermarkList(mcb, &read);
        list = &read;
    }
    if (number < 1 || number > list->count) return FALSE;
    *record = list->records[static_cast<size_t>(number - 1)];
    return TRUE;
}

BOOL ReadWatermarkItem(LONG number, _WATERMARK *record, const _MCB *mcb, const WatermarkList *list) {
    BOOL found = ReadPrintWatermark(number, record, mcb, list);
    if (!found) FillDefaults(mcb, record);
    if (LanguageNumber(mcb, IDS_WM_GREY_ONLY) == 1) {
        LONG g = (74 * record->iRed + 155 * record->iGreen + 27 * record->iBlue) / 256;
        record->iRed = record->iGreen = record->iBlue = g;
    }
    record->fChanged = 0;
    return found;
}

BOOL WriteWatermarkItem(LONG number, _WATERMARK *record, const _MCB *mcb) {
    plat::store::Lock lock;
    WatermarkList list;
    ReadWatermarkList(mcb, &list);
    return WriteItem(list, number, record, mcb);
}

LONG AddWatermarkItem(_WATERMARK *record, const _MCB *mcb) {
    plat::store::Lock lock;
    WatermarkList list;
    ReadWatermarkList(mcb, &list);
    return WriteItem(list, list.count + 1, record, mcb) ? list.count + 1 : 0;
}

LONG ChangeWatermarkItem(LONG number, const _WATERMARK &was, _WATERMARK *record, const _MCB *mcb) {
    plat::store::Lock lock;
    WatermarkList list;
    ReadWatermarkList(mcb, &list);
    // A watermark another page changed or deleted meanwhile is left as
    // that page left it: this page's change becomes a watermark of its
    // own.
    LONG at = FindItem(list, number, was);
    if (at == 0) at = list.count + 1;
    return WriteItem(list, at, record, mcb) ? at : 0;
}

BOOL DeleteWatermarkKey(LONG number, const _MCB *mcb, _WATERMARK *record) {
    plat::store::Lock lock;
    // Only the last key: a gap would leave a list that no reader takes.
    if (number < 1 || number != CheckWatermarkList(mcb)) return FALSE;
    BOOL ok = WritePrivateProfileStringW(Section(mcb).c_str(), ItemKey(number).c_str(), nullptr,
                                         ListFile(mcb).c_str());
    if (record) record->fChanged = 0;
    return ok;
}

BOOL CopyWatermarkItem(LONG from, LONG to, const _MCB *mcb) {
    plat::store::Lock lock;
    WatermarkList list;
    ReadWatermarkList(mcb, &list);
    if (from < 1 || from > list.count || to < 1 || to > list.count) return FALSE;
    return WritePrivateProfileStringW(Section(mcb).c_str(), ItemKey(to).c_str(),
                                      list.items[static_cast<size_t>(from - 1)].c_str(), ListFile(mcb).c_str());
}

LONG ReadWatermarkText(LONG number, const _MCB *mcb, WCHAR *buffer) {
    _WATERMARK r;
    buffer[0] = 0;
    if (!ReadPrintWatermark(number, &r, mcb)) return 0;
    return static_cast<LONG>(plat::wcopy(buffer, WATERMARK_MAX_TEXT + 1, r.szText));
}

LONG SeedDefaultWatermarks(const _MCB *mcb) {
    // A list that has items, or that is refused, is left alone.
    plat::store::Lock lock;
    WatermarkList list;
    if (!ReadWatermarkList(mcb, &list) || list.count > 0) return list.count;
    LONG written = 0;
    for (LONG n = 1; n <= WATERMARK_MAX_ITEMS; ++n) {
        std::u16string item = LanguageString(mcb, IDS_WM_FIRST_DEFAULT + static_cast<UINT>(n) - 1);
        _WATERMARK r{};
        if (item.empty() || !ParseWatermarkItem(item, &r)) break;
        if (!WritePrivateProfileStringW(Section(mcb).c_str(), ItemKey(n).c_str(), item.c_str(),
                                        ListFile(mcb).c_str()))
            break;
        written = n;
    }
    return written;
}

BOOL RemoveWatermark(LONG number, const _MCB *mcb, const _WATERMARK *was, LONG *removed) {
    plat::store::Lock lock;
    WatermarkList list;
    // A refused list is never written to, and says why itself.
    if (!ReadWatermarkList(mcb, &list)) return FALSE;
    const LONG n = list.count;
    const LONG at = was ? FindItem(list, number, *was) : number >= 1 && number <= n ? number : 0;
    if (at == 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // The last item takes the deleted one's number with the bytes it was
    // stored as, in one write.
    const BOOL ok = at < n ? plat::store::MoveProfileEntry(Section(mcb).c_str(), ItemKey(n).c_str(),
                                                          ItemKey(at).c_str(), ListFile(mcb).c_str())
                           : WritePrivateProfileStringW(Section(mcb).c_str(), ItemKey(n).c_str(), nullptr,
                                                        ListFile(mcb).c_str());
    if (ok && removed) *removed = at;
    return ok;
}

BOOL HoldWatermarkSettings(_WATERMARKDM *dm, LONG count) {
    const _WATERMARKDM was = *dm;
    if (count >= 0 && dm->iSelectedItem > static_cast<DWORD>(count)) dm->iSelectedItem = static_cast<DWORD>(count);
    for (DWORD *on : {&dm->fTransparent, &dm->fOutlineOnly, &dm->fFirstPageOnly}) *on = *on ? 1 : 0;
    if (dm->fOutlineOnly) dm->fTransparent = 0;
    if (dm->iUnits > 1) dm->iUnits = 0;
    return std::memcmp(&was, dm, sizeof was) != 0;
}

COLORREF ReadCustomColour(const _MCB *mcb, int index) {
    WCHAR buf[64];
    std::u16string key = plat::to_u16("Color" + std::to_string(index));
    DWORD n = index < 0 || index > 15 ? 0
                                      : GetPrivateProfileStringW(kCustomColours, key.c_str(), u"", buf, 64,
                                                                 ListFile(mcb).c_str());
    std::u16string_view v(buf, n);
    LONG rgb[3];
    for (int i = 0; i < 3; ++i) {
        size_t comma = i < 2 ? v.find(u',') : v.size();
        if (comma == std::u16string_view::npos || !ReadNumber(v.substr(0, comma), false, 0, 255, &rgb[i]))
            return 0;
        v.remove_prefix(i < 2 ? comma + 1 : comma);
    }
    return static_cast<COLORREF>(rgb[0] | rgb[1] << 8 | rgb[2] << 16);
}

BOOL WriteCustomColour(const _MCB *mcb, COLORREF colour, int index) {
    if (index < 0 || index > 15) return FALSE;
    std::string v = std::to_string(colour & 0xFF) + "," + std::to_string((colour >> 8) & 0xFF) + "," +
                    std::to_string((colour >> 16) & 0xFF);
    return WritePrivateProfileStringW(kCustomColours, plat::to_u16("Color" + std::to_string(index)).c_str(),
                                      plat::to_u16(v).c_str(), ListFile(mcb).c_str());
}
