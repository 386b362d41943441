// The base class of the font manager's pages and the two-list page.
#include "fontpage.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fontdb.h"
#include "plat/base.h"
#include "plat/dialog.h"
#include "plat/resource.h"
#include "plat/user.h"

namespace fontmgr {

namespace {

// Marks the see-through pixels of the icon strip: DrawFontItem passes it to DrawDestinationIcon,
// which leaves such pixels undrawn so that the item's background shows.
constexpr COLORREF kIconKey = RGB(0, 128, 0);
// Texts of the messages: the caption "Fontstyring", "Fonten kunne ikke
// installeres." and "Fonten kunne ikke slettes." of the language library;
// the database's two notes of the add-on's own string table.
constexpr UINT IDS_FONT_MANAGER = 6004;
constexpr UINT IDS_FONT_NOT_INSTALLED = 6012;
constexpr UINT IDS_FONT_NOT_DELETED = 6013;
// ReportDatabase puts the path of the moved database where this text has %s.
constexpr UINT IDS_DATABASE_KEPT_ASIDE = 803;
constexpr UINT IDS_DATABASE_REFUSED = 804;
constexpr int kTextGap = 3;
// Kept free on all four sides between the sample and its frame.
constexpr int kSampleInset = 5;
// The sample is lowered one step at a time at most this often.
constexpr int kFitSteps = 256;

// The lists keep a FontEntry pointer as item data, and callers cast the result back. An index the
// list does not have would give LB_ERR instead of a pointer.
LONG_PTR ItemData(HWND list, int index) {
    return SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
}

// Takes a snapshot of the selected indices, which stays as it was while the caller changes the
// list. A null list, or an error answer to the count, gives an empty vector; the final resize
// keeps just the indices really delivered.
std::vector<int> SelectedItems(HWND list) {
    const LRESULT n = list ? SendMessageW(list, LB_GETSELCOUNT, 0, 0) : 0;
    std::vector<int> items(n > 0 ? static_cast<size_t>(n) : 0);
    if (!items.empty())
        items.resize(static_cast<size_t>(
            std::max<LRESULT>(0, SendMessageW(list, LB_GETSELITEMS, items.size(), reinterpret_cast<LPARAM>(items.data())))));
    return items;
}

// Text height of the font a window draws with.
int FontHeightOf(HWND window) {
    // A window that draws with the system font answers null, which gives 0 here and lets
    // ItemHeight fall back on the icon's height. lfHeight is negative when it means character
    // height, hence the abs: -11 counts as 11.
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    LOGFONTW lf{};
    if (!font || !GetObjectW(font, sizeof lf, &lf)) return 0;
    return std::abs(lf.lfHeight);
}

}  // namespace

// ---------------------------------------------------------------------------
// The base class.

FontPage::FontPage(HWND window, HINSTANCE instance, HINSTANCE language)
    : instance_(instance), language_(language), window_(window) {}

// The client is told first, while the page is still whole. Unuse may save and needs path_, so the
// path is freed after it; a read-only page does not save.
FontPage::~FontPage() {
    ClientCallback(0, 0, data_ ? data_->idcbPage : 0, UIREASON_DESTROY);
    if (collection_) {
        collection_->Unuse(path_, !readOnly_);
        delete collection_;
    }
    if (batch_.dc) DeleteDC(batch_.dc);
    fontdb::FreeFontDataBasePath(path_);
    if (strip_) DeleteObject(strip_);
}

// data, mcb and settings are kept as pointers and have to outlive the page, while the printer and
// port names are copied. data must not be null, as it is read right away.
void FontPage::KeepArguments(const FONTMGRDATA *data, _MCB *mcb, const WCHAR *printer, const WCHAR *port,
                             BYTE *settings, BOOL readOnly) {
    data_ = data;
    mcb_ = mcb;
    plat::wcopy(printer_, 260, printer ? printer : u"");
    plat::wcopy(port_, 260, port ? port : u"");
    settings_ = settings;
    readOnly_ = readOnly;
    sampleText_[0] = 0;
    // Without a text of its own the sample stays empty, and DrawSample then shows the font's name
    // instead.
    if (data_->idsSampleText)
        plat::wcopy(sampleText_, 256, LoadComposedString(instance_, language_, data_->idsSampleText, 0));
}

// Turns a callback number into this dialog's control. A page may lack the control, so null is a
// normal answer that callers have to expect.
HWND FontPage::ItemOf(DWORD callback) const {
    const DWORD id = ControlOfCallback(data_, callback);
    return id ? GetDlgItem(window_, static_cast<int>(id)) : nullptr;
}

void FontPage::FindSharedControls() {
    sampleFrame_ = ItemOf(data_->idcbSampleFrame);
    overview_ = ItemOf(data_->idcbOverview);
    const DWORD destinationId = ControlOfCallback(data_, data_->idcbDestination);
    destination_ = destinationId ? GetDlgItem(window_, static_cast<int>(destinationId)) : nullptr;
    // Kept beside the window because the record tells whether the destinations sit in a combo box
    // or a list box, which take different messages.
    destinationRecord_ = ControlRecord(data_, destinationId);
}

// Works out the sample area in client coordinates. A frame at (10, 20)-(210, 120) with a caption
// ascent of 11 and no external leading gives (15, 36)-(205, 115).
void FontPage::MeasureSample() {
    sampleRect_ = RECT{};
    if (!sampleFrame_) return;
    RECT r{};
    GetWindowRect(sampleFrame_, &r);
    POINT tl{r.left, r.top}, br{r.right, r.bottom};
    ScreenToClient(window_, &tl);
    ScreenToClient(window_, &br);
    // Below the frame's caption.
    TEXTMETRICW tm{};
    if (HDC dc = GetDC(sampleFrame_)) {
        // A DC from GetDC does not carry the window's font, so it is selected before measuring. If
        // there is no DC, tm stays zero and the caption gets no room.
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(sampleFrame_, WM_GETFONT, 0, 0)));
        GetTextMetricsW(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(sampleFrame_, dc);
    }
    tl.y += tm.tmAscent + tm.tmExternalLeading;
    sampleRect_ = RECT{tl.x + kSampleInset, tl.y + kSampleInset, br.x - kSampleInset, br.y - kSampleInset};
}

void FontPage::LoadIconStrip() {
    const auto id = MAKEINTRESOURCEW(data_->idIconStrip);
    // The language library's strip comes first; the add-on's own is the fallback when that one has
    // none.
    strip_ = data_->idIconStrip ? LoadBitmapW(language_, id) : nullptr;
    if (!strip_ && data_->idIconStrip) strip_ = LoadBitmapW(instance_, id);
    BITMAP bm{};
    // The cells are square, so the strip's height is also the width of a cell: 80 x 16 pixels make
    // 5 icons. Without a strip cell_ is 0 and the names move left.
    cell_ = strip_ && GetObjectW(strip_, sizeof bm, &bm) ? bm.bmHeight : 0;
}

// The taller of text and icon decides: a font height of 11 with 16-pixel icons gives 16, one of 20
// gives 20.
int FontPage::ItemHeight() const {
    return strip_ && cell_ > 0 ? std::max(FontHeightOf(window_), cell_) : 16;
}

void FontPage::MeasureItem(DWORD, MEASUREITEMSTRUCT *item) {
    if (item && item->CtlType == ODT_LISTBOX) item->itemHeight = static_cast<UINT>(ItemHeight());
}

// The context points into the page's own buffers, so it must not be kept longer than the page.
FontJobContext FontPage::JobContext() const {
    return FontJobContext{window_, mcb_, data_, printer_, port_, instance_, language_, path_};
}

// The report follows at once because the load may have refused the database. That makes the page
// read-only, which has to be known before the buttons are enabled.
void FontPage::UseCollection() {
    collection_->Use(path_, !readOnly_);
    ReportDatabase();
}

// The store step of a job, called while the job is still open. It changes the entry, saves the
// collection and, if the save fails, puts the entry back, so that the list does not show a change
// the printer never gets.
bool FontPage::StoreMove(FontEntry &entry, DWORD destination, const BYTE *description, DWORD size) {
    // Without a database the printer is not changed: no one would know.
    if (!collection_ || !path_ || collection_->Refused()) return false;
    const DWORD was = entry.destination;
    // A copy, because SetDescription frees the bytes the entry has now.
    const std::vector<BYTE> old(entry.description, entry.description + entry.cbDescription);
    if (!entry.SetDescription(description, size)) return false;
    // An entry that is not in the collection has to join it, since Save writes only what the list
    // holds; joined remembers to take it out again on failure.
    const bool joined = !collection_->Lists(&entry);
    if (joined) collection_->AddHead(&entry);
    // Has to be set before the save, which goes by it: DEST_NONE keeps the font out of the
    // records, and that is how a delete reaches the database.
    entry.destination = destination;
    collection_->MarkChanged();
    if (collection_->Save(path_)) return true;
    // From here on the steps above are undone. An empty old description passes size 0, which
    // leaves the entry without one, as it was.
    entry.destination = was;
    entry.SetDescription(old.data(), static_cast<DWORD>(old.size()));
    if (joined) collection_->Remove(&entry);
    return false;
}

// The function holds the page and the entry by reference, so it is good only while both live;
// RunFontJob uses it up within the call. The destination is copied.
FontStore FontPage::StoreOf(FontEntry &entry, DWORD destination) {
    return [this, &entry, destination](const BYTE *description, DWORD size) {
        return StoreMove(entry, destination, description, size);
    };
}

namespace {

// A text of the add-on's own string table as it stands.
std::u16string OwnString(HINSTANCE own, UINT id) {
    // Zeroed at the start, so an id without a text gives an empty string.
    WCHAR text[kComposedChars] = {};
    LoadStringW(own, id, text, kComposedChars);
    return text;
}

}  // namespace

// Can be called after each step, because both notes come just once: TakeKeptAside empties what it
// returns, and refusedTold_ remembers the refusal.
void FontPage::ReportDatabase() {
    if (!collection_) return;
    std::u16string text;
    const std::u16string kept = collection_->TakeKeptAside();
    if (!kept.empty()) {
        text = OwnString(instance_, IDS_DATABASE_KEPT_ASIDE);
        // The 2 below is the length of %s. A text without the mark is shown as it stands.
        const size_t at = text.find(u"%s");
        if (at != std::u16string::npos) text.replace(at, 2, kept);
    } else if (collection_->Refused() && !refusedTold_) {
        refusedTold_ = true;
        // Whatever it would install or delete, no database would know.
        readOnly_ = TRUE;
        text = OwnString(instance_, IDS_DATABASE_REFUSED);
    }
    if (!text.empty())
        MessageBoxW(window_, text.c_str(), LoadComposedString(instance_, language_, IDS_FONT_MANAGER, 2),
                    MB_OK | MB_ICONEXCLAMATION);
}

// Reads the reason RunFontJob left in batch_, so it has to come before the next job or EndAction
// resets it. The message is the general text, then the font's name, then the reason if there is
// one.
void FontPage::ReportFailedJob(const FontEntry &entry, bool install) {
    std::u16string text =
        LoadComposedString(instance_, language_, install ? IDS_FONT_NOT_INSTALLED : IDS_FONT_NOT_DELETED, 2);
    text += u"\n\n";
    text += entry.Name();
    if (batch_.idsFailure) text += u"\n\n" + OwnString(instance_, batch_.idsFailure);
    MessageBoxW(window_, text.c_str(), LoadComposedString(instance_, language_, IDS_FONT_MANAGER, 3),
                MB_OK | MB_ICONEXCLAMATION);
}

LRESULT FontPage::Caret(HWND list) {
    const LRESULT caret = list ? SendMessageW(list, LB_GETCARETINDEX, 0, 0) : LB_ERR;
    // Checked against the count because an empty list can still name a caret position: 0 with a
    // count of 0 is no item.
    return caret >= 0 && caret < SendMessageW(list, LB_GETCOUNT, 0, 0) ? caret : LB_ERR;
}

// Null takes the sample away. Asking again for the same font repaints nothing, which avoids
// flicker as the controls update.
void FontPage::ShowSample(FontEntry *entry) {
    if (entry == sample_) return;
    sample_ = entry;
    InvalidateRect(window_, &sampleRect_, TRUE);
}

void FontPage::Paint(PAINTSTRUCT *ps) {
    if (!ps || !ps->hdc) return;
    // Filled even without a sample, so that the last one disappears.
    FillRect(ps->hdc, &sampleRect_, GetSysColorBrush(COLOR_BTNFACE));
    if (sample_) DrawSample(ps->hdc);
}

// Needs sample_ set, as Paint checks. On the first call for a font it searches for a size at which
// the text fits and keeps that font in the entry; later calls go straight to drawing.
void FontPage::DrawSample(HDC dc) {
    const WCHAR *text = sampleText_[0] ? sampleText_ : sample_->Name();
    const int count = static_cast<int>(plat::wlen(text));
    const LONG width = sampleRect_.right - sampleRect_.left, height = sampleRect_.bottom - sampleRect_.top;
    if (width <= 0 || height <= 0) return;
    HFONT pageFont = reinterpret_cast<HFONT>(SendMessageW(window_, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, pageFont);
    TEXTMETRICW pageMetrics{};
    GetTextMetricsW(dc, &pageMetrics);
    if (!sample_->sampleFont) {
        LOGFONTW lf = sample_->elf.elfLogFont;
        LONG h = lf.lfHeight ? std::abs(lf.lfHeight) : std::abs(lf.lfWidth);
        // Starts at least as tall as the area, so the search works downwards from a size that is
        // large enough.
        h = std::max(h, height);
        // A width of 0 lets GDI choose the width that belongs to the height, so that the letters
        // keep their shape as h changes.
        lf.lfWidth = 0;
        // Leaves one line of the page's font free at the bottom for the name drawn there. If
        // nothing remains, the ratio below becomes 0, h drops to 0 and the loop ends without a
        // sample font.
        const LONG roomY = height - pageMetrics.tmHeight;
        bool scaled = false;
        for (int step = 0; step < kFitSteps && h > 0; ++step) {
            lf.lfHeight = h;
            HFONT font = CreateFontIndirectW(&lf);
            SIZE size{};
            SelectObject(dc, font);
            GetTextExtentPoint32W(dc, text, count, &size);
            // The page's font goes back in before the trial font may be deleted, since a font must
            // not be deleted while a DC has it selected.
            SelectObject(dc, pageFont);
            if (size.cx <= width && size.cy <= roomY) {
                // From now on the entry owns the font and deletes it in its destructor.
                sample_->sampleFont = font;
                break;
            }
            DeleteObject(font);
            if (!scaled && size.cx > 0 && size.cy > 0) {
                // The tighter of the two ratios, then a step at a time.
                const double ratio = std::min(double(width) / size.cx, double(std::max<LONG>(roomY, 0)) / size.cy);
                // Example: 200 wide and 66 high is free, and at h = 100 the text takes 400 x 100.
                // The ratios are 0.5 and 0.66, so h becomes 50; if that is still too big, 49, 48
                // and so on follow.
                h = static_cast<LONG>(h * ratio + 0.5);
                scaled = true;
            } else {
                --h;
            }
        }
    }
    // Keeps the caller's clipping, colours, alignment and background mode; RestoreDC brings them
    // back. The caller's font was replaced earlier and is put back separately at the end.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, sampleRect_.left, sampleRect_.top, sampleRect_.right, sampleRect_.bottom);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    if (sample_->sampleFont) {
        SelectObject(dc, sample_->sampleFont);
        TextOutW(dc, sampleRect_.left, sampleRect_.top, text, count);
    }
    SelectObject(dc, pageFont);
    // The name is drawn in the page's font, so it can be read even when the sample is made of
    // symbols or no size fitted.
    TextOutW(dc, sampleRect_.left, sampleRect_.bottom - pageMetrics.tmHeight, sample_->Name(),
             static_cast<int>(plat::wlen(sample_->Name())));
    RestoreDC(dc, saved);
    SelectObject(dc, old);
}

// Copies one cell of the strip pixel by pixel, leaving out the key colour. An index outside the
// strip, such as DEST_PENDING with its 65535, draws nothing.
void FontPage::DrawDestinationIcon(HDC dc, int x, int y, int index, COLORREF key) {
    BITMAP bm{};
    if (!strip_ || cell_ <= 0 || !GetObjectW(strip_, sizeof bm, &bm)) return;
    const int cells = bm.bmWidth / cell_;
    // A negative index counts from the end: with 5 cells, -1 becomes 4.
    if (index < 0) index += cells;
    if (index < 0 || index >= cells) return;
    HDC mem = CreateCompatibleDC(dc);
    if (!mem) return;
    HGDIOBJ old = SelectObject(mem, strip_);
    for (int py = 0; py < cell_; ++py)
        for (int px = 0; px < cell_; ++px) {
            // With 16-pixel cells, index 3 reads columns 48 to 63.
            const COLORREF c = GetPixel(mem, index * cell_ + px, py);
            if (c != key && c != CLR_INVALID) SetPixel(dc, x + px, y + py, c);
        }
    // A bitmap can be selected into just one DC at a time, so the strip is released here for the
    // next item.
    SelectObject(mem, old);
    DeleteDC(mem);
}

// A null entry stands for an empty list that has the focus, and then just the focus rectangle is
// drawn.
void FontPage::DrawFontItem(const DRAWITEMSTRUCT *item, const FontEntry *entry, int indent, bool dimmed) {
    HDC dc = item->hDC;
    RECT rc = item->rcItem;
    const bool selected = (item->itemState & ODS_SELECTED) != 0;
    if (entry) {
        COLORREF back = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
        if (selected && dimmed) {
            // Halfway between the highlight and its text.
            const COLORREF a = GetSysColor(COLOR_HIGHLIGHT), b = GetSysColor(COLOR_HIGHLIGHTTEXT);
            // Example: a highlight of (0, 120, 215) and white text give (127, 187, 235), a paler
            // bar that still looks selected.
            back = RGB(static_cast<BYTE>((GetRValue(a) + GetRValue(b)) / 2),
                       static_cast<BYTE>((GetGValue(a) + GetGValue(b)) / 2),
                       static_cast<BYTE>((GetBValue(a) + GetBValue(b)) / 2));
        }
        HBRUSH brush = CreateSolidBrush(back);
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
        const int h = rc.bottom - rc.top;
        // The destination number is used directly as the cell index. The icon is centred: a
        // 20-pixel item and a 16-pixel cell leave 2 pixels above it.
        if (strip_) DrawDestinationIcon(dc, rc.left + indent, rc.top + (h - cell_) / 2, static_cast<int>(entry->destination), kIconKey);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        TextOutW(dc, rc.left + indent + cell_ + kTextGap, rc.top + (h - tm.tmHeight) / 2, entry->Name(),
                 static_cast<int>(plat::wlen(entry->Name())));
    }
    // Comes last, because the background fill would paint over it.
    if (item->itemState & ODS_FOCUS) DrawFocusRect(dc, &rc);
}

// Hands an event to the client's hook and returns the result the hook left in the frame. Without
// data or a hook the answer is 0, so callers need not check first.
LRESULT FontPage::ClientCallback(DWORD control, LONG_PTR code, DWORD callback, DWORD reason) {
    if (!data_ || !data_->pfnHook) return 0;
    _UICALLBACK frame{};
    frame.idCallback = callback;
    frame.hwnd = window_;
    frame.idItem = control;
    frame.iReason = reason;
    frame.code = code;
    data_->pfnHook(&frame);
    return frame.result;
}

// Returns the height of the taller text, by which a caller can move down. Trailing tabs are cut
// from the caption because TextOutW does not expand them.
int FontPage::PrintCaptionAndName(HDC dc, int x, int y, const WCHAR *name) {
    std::u16string caption = LoadComposedString(instance_, language_, data_->idsDestinationCaption, 1);
    while (!caption.empty() && caption.back() == u'\t') caption.pop_back();
    SIZE size{};
    GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
    TextOutW(dc, x, y, caption.c_str(), static_cast<int>(caption.size()));
    SIZE nameSize{};
    const int n = static_cast<int>(plat::wlen(name));
    GetTextExtentPoint32W(dc, name, n, &nameSize);
    // The name follows 4 units behind the caption: a caption 120 wide at x = 100 puts it at 224.
    TextOutW(dc, x + size.cx + 4, y, name, n);
    return std::max(size.cy, nameSize.cy);
}

// ---------------------------------------------------------------------------
// The two-list page.

LRESULT TwoListPage::Initialise(const FONTMGRDATA *data, _MCB *mcb, const WCHAR *printer, const WCHAR *port,
                                BYTE *settings, BOOL readOnly) {
    // Has to come first: the steps below look up controls through data_ and the database path
    // through printer_.
    KeepArguments(data, mcb, printer, port, settings, readOnly);
    HCURSOR cursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    FindSharedControls();
    available_ = ItemOf(data_->idcbAvailableList);
    installed_ = ItemOf(data_->idcbInstalledList);
    install_ = ItemOf(data_->idcbInstallButton);
    remove_ = ItemOf(data_->idcbRemoveButton);
    firstRadio_ = data_->cRadioButtons ? ControlOfCallback(data_, data_->idcbFirstRadio) : 0;

    // Needed before FillLists, which loads the database from it; the base class frees it.
    path_ = fontdb::GetFontDataBasePath(printer_, data_->pszFontSubdir);
    // Destinations count from 1 and the radio buttons have consecutive ids: with the first at 1001
    // and four buttons, the range ends at 1004 and destination 2 is 1002.
    if (firstRadio_)
        CheckRadioButton(window_, static_cast<int>(firstRadio_), static_cast<int>(firstRadio_ + data_->cRadioButtons - 1),
                         static_cast<int>(firstRadio_ + current_ - 1));
    if (destination_) {
        FillControlItems(destination_, destinationRecord_, instance_, language_);
        // List positions count from 0, so destination 1 is item 0.
        SendMessageW(destination_, IsComboRecord(destinationRecord_) ? CB_SETCURSEL : LB_SETCURSEL, current_ - 1, 0);
    }
    EnableWindow(install_, FALSE);
    EnableWindow(remove_, FALSE);

    MeasureSample();
    LoadIconStrip();
    // Set now that the strip is loaded; a height asked for earlier would have been the fallback of
    // 16.
    for (HWND list : {available_, installed_})
        if (list) SendMessageW(list, LB_SETITEMHEIGHT, 0, static_cast<LPARAM>(ItemHeight()));
    FillLists();
    // The client is called with the lists already filled. UpdateControls follows, so the page has
    // the last word on its own buttons.
    ClientCallback(0, 0, data_->idcbPage, UIREASON_INIT);
    UpdateControls();
    SetCursor(cursor);
    return 1;
}

void TwoListPage::FillLists() {
    collection_ = new FontCollection(window_);
    if (!collection_) return;
    UseCollection();
    ListFonts();
}

// Builds both boxes anew from the collection, so it needs one. The entries stay the same objects,
// but selections and carets are lost.
void TwoListPage::ListFonts() {
    for (HWND list : {available_, installed_})
        if (list) SendMessageW(list, LB_RESETCONTENT, 0, 0);
    // The fonts the model leaves out, by name.
    HWND hidden = CreateWindowExW(0, WC_LISTBOX, u"", WS_CHILD, 0, 0, 0, 0, window_, nullptr, nullptr, nullptr);
    // The invisible list box serves as a lookup table: it is filled from the available list's
    // record, and the exact search below ignores case.
    FillControlItems(hidden, ControlRecord(data_, ControlOfCallback(data_, data_->idcbAvailableList)), instance_, language_);
    for (FontEntry *e = collection_->Head(); e; e = e->NextFont()) {
        HWND list = nullptr;
        // A pending font also counts as installed here. A font known just from the database and
        // now without a destination appears in neither list, as the computer cannot install it.
        if (e->destination != DEST_NONE) list = installed_;
        else if (!e->fromDatabase && SendMessageW(hidden, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                  reinterpret_cast<LPARAM>(e->Name())) == LB_ERR)
            list = available_;
        if (!list) continue;
        const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e->Name()));
        if (at >= 0) SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(e));
    }
    DestroyWindow(hidden);
}

void TwoListPage::DrawItem(DWORD, DRAWITEMSTRUCT *item) {
    if (!item || (item->hwndItem != available_ && item->hwndItem != installed_)) return;
    // An itemID of -1 means that the list is empty and only the focus is to be drawn; itemData is
    // no entry then.
    const auto *entry = item->itemID == static_cast<UINT>(-1) ? nullptr : reinterpret_cast<const FontEntry *>(item->itemData);
    const bool dimmed = item->hwndItem == installed_ && entry && entry->destination != current_;
    DrawFontItem(item, entry, 0, dimmed);
}

// Searches by entry pointer, because an index noted earlier may have moved after insertions or
// deletions.
int TwoListPage::FindInstalled(const FontEntry *entry) const {
    for (LRESULT i = 0, n = SendMessageW(installed_, LB_GETCOUNT, 0, 0); i < n; ++i)
        if (ItemData(installed_, static_cast<int>(i)) == reinterpret_cast<LONG_PTR>(entry)) return static_cast<int>(i);
    return -1;
}

void TwoListPage::RepaintInstalled(int index) {
    RECT r{};
    // A negative index is accepted, so the result of FindInstalled can be passed on unchecked.
    if (index >= 0 && SendMessageW(installed_, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)) != LB_ERR)
        InvalidateRect(installed_, &r, TRUE);
}

// The two lists and the overview button return early with 0. The other controls run on to
// UpdateControls at the end, and only a control passed on to the client can make the result differ
// from 0.
LRESULT TwoListPage::Command(DWORD control, LPARAM, DWORD notification) {
    LRESULT changed = 0;
    const DWORD id = control;
    if (available_ && id == static_cast<DWORD>(GetDlgCtrlID(available_))) {
        if (notification != LBN_SELCHANGE) return 0;
        // Must come before ShowSample, since it is what brings the two caret entries up to date.
        UpdateControls();
        ShowSample(availableCaret_);
        return 0;
    }
    if (installed_ && id == static_cast<DWORD>(GetDlgCtrlID(installed_))) {
        if (notification != LBN_SELCHANGE) return 0;
        UpdateControls();
        ShowSample(installedCaret_);
        return 0;
    }
    if (overview_ && id == static_cast<DWORD>(GetDlgCtrlID(overview_))) {
        if (notification == BN_CLICKED) PrintFontOverview();
        return 0;
    }
    if (install_ && id == static_cast<DWORD>(GetDlgCtrlID(install_))) {
        if (notification == BN_CLICKED) Install();
    } else if (remove_ && id == static_cast<DWORD>(GetDlgCtrlID(remove_))) {
        if (notification == BN_CLICKED) Remove();
    } else if (firstRadio_ && id >= firstRadio_ && id < firstRadio_ + data_->cRadioButtons) {
        // The first button is destination 1. The installed list is redrawn below because a
        // selected font is dimmed when its destination is not the current one.
        current_ = id - firstRadio_ + 1;
        if (SendMessageW(installed_, LB_GETSELCOUNT, 0, 0) > 0) InvalidateRect(installed_, nullptr, TRUE);
    } else if (destination_ && id == static_cast<DWORD>(GetDlgCtrlID(destination_))) {
        const bool combo = IsComboRecord(destinationRecord_);
        if (notification == (combo ? CBN_SELCHANGE : LBN_SELCHANGE)) {
            const LRESULT sel = SendMessageW(destination_, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
            // Item 0 is destination 1. Without a selection the last destination stays in force.
            if (sel >= 0) current_ = static_cast<DWORD>(sel) + 1;
            if (SendMessageW(installed_, LB_GETSELCOUNT, 0, 0) > 0) InvalidateRect(installed_, nullptr, TRUE);
        }
    } else if (DWORD callback = CallbackOfControl(data_, id)) {
        // A control with no role of its own on this page goes to the client's hook, whose result
        // becomes the answer.
        changed = ClientCallback(id, notification, callback, UIREASON_COMMAND);
    }
    UpdateControls();
    return changed;
}

void TwoListPage::Install() {
    if (!collection_) return;
    // The loop only deselects items of the available list and does not add or delete there, so
    // these indices stay right until EndAction.
    const std::vector<int> selected = SelectedItems(available_);
    const FontJobContext ctx = JobContext();
    // The last selected first, so that the first one ends the action.
    for (size_t k = selected.size(); k-- > 0;) {
        if (k == 0) batch_.flags |= BATCH_LAST_FONT;
        const int index = selected[k];
        auto *entry = reinterpret_cast<FontEntry *>(ItemData(available_, index));
        if (!entry) continue;
        // Decides between two cases: a name not yet in the installed list is a new font, while one
        // that is there is installed again at the current destination.
        const LRESULT listed = SendMessageW(installed_, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                            reinterpret_cast<LPARAM>(entry->Name()));
        if (listed == LB_ERR && entry->destination == DEST_NONE) {
            // Shown before the job runs and taken out again if it fails. On success the store has
            // set the entry's destination, and the repaint brings its icon.
            const LRESULT at = SendMessageW(installed_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry->Name()));
            SendMessageW(installed_, LB_SETITEMDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(entry));
            if (RunFontJob(ctx, *entry, DEST_NONE, current_, batch_, StoreOf(*entry, current_))) {
                RepaintInstalled(FindInstalled(entry));
            } else {
                SendMessageW(installed_, LB_DELETESTRING, static_cast<WPARAM>(FindInstalled(entry)), 0);
                ReportFailedJob(*entry);
            }
        } else if (listed != LB_ERR) {
            // The job works on the entry the installed list holds, which need not be the selected
            // one, since the search ignores case.
            auto *there = reinterpret_cast<FontEntry *>(ItemData(installed_, static_cast<int>(listed)));
            if (there && !RunFontJob(ctx, *there, there->destination, current_, batch_, StoreOf(*there, current_)))
                ReportFailedJob(*there);
            RepaintInstalled(static_cast<int>(listed));
        }
        SendMessageW(available_, LB_SETSEL, FALSE, index);
        // Asked after each font, because a save may have moved a damaged database aside.
        ReportDatabase();
    }
    EndAction();
}

// An action whose last font never reached its job keeps no DC; fonts
// other pages installed or deleted meanwhile show in the lists.
void TwoListPage::EndAction() {
    if (batch_.dc) DeleteDC(batch_.dc);
    batch_ = FontBatch{};
    // Waits until the loops are over: ListFonts empties both lists, and the indices the loops hold
    // would no longer fit.
    if (collection_ && collection_->TakeOthersChanges()) ListFonts();
}

void TwoListPage::Remove() {
    if (!collection_) return;
    const std::vector<int> selected = SelectedItems(installed_);
    const FontJobContext ctx = JobContext();
    // Goes from the last index to the first, because deleting an item moves the ones after it up:
    // with 2 and 5 selected, 5 goes first and 2 still names the same font.
    for (size_t k = selected.size(); k-- > 0;) {
        if (k == 0) batch_.flags |= BATCH_LAST_FONT;
        const int index = selected[k];
        auto *entry = reinterpret_cast<FontEntry *>(ItemData(installed_, index));
        if (!entry) continue;
        // Deletes only at the current destination. Selected fonts elsewhere, shown dimmed, lose
        // their selection and stay on the printer.
        if (entry->destination != current_) {
            SendMessageW(installed_, LB_SETSEL, FALSE, index);
            continue;
        }
        if (RunFontJob(ctx, *entry, entry->destination, DEST_NONE, batch_, StoreOf(*entry, DEST_NONE))) {
            SendMessageW(installed_, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
            if (installedCaret_ == entry) installedCaret_ = nullptr;
        } else if (batch_.idsFailure) {
            ReportFailedJob(*entry, false);
        }
        ReportDatabase();
    }
    EndAction();
}

// Works out the buttons and caret entries afresh from the lists, so it can be called after any
// change without knowing what changed.
void TwoListPage::UpdateControls() {
    bool removable = false;
    for (int i : SelectedItems(installed_)) {
        const auto *e = reinterpret_cast<const FontEntry *>(ItemData(installed_, i));
        // One selected font at the current destination is enough: with fonts at 1 and 2 selected
        // and destination 2 current, the button is enabled and Remove passes over the first.
        removable = removable || (e && e->destination == current_);
    }
    EnableWindow(remove_, !readOnly_ && removable);
    EnableWindow(overview_, installed_ && SendMessageW(installed_, LB_GETCOUNT, 0, 0) > 0);
    EnableWindow(install_, !readOnly_ && available_ && SendMessageW(available_, LB_GETSELCOUNT, 0, 0) > 0);
    const LRESULT a = Caret(available_), b = Caret(installed_);
    // The sample follows the item with the caret, not the selection, as several items can be
    // selected at once.
    availableCaret_ = a >= 0 ? reinterpret_cast<FontEntry *>(ItemData(available_, static_cast<int>(a))) : nullptr;
    installedCaret_ = b >= 0 ? reinterpret_cast<FontEntry *>(ItemData(installed_, static_cast<int>(b))) : nullptr;
    // Takes the sample away once its font has the caret in neither list, for example after it was
    // deleted from the printer.
    if (sample_ && sample_ != availableCaret_ && sample_ != installedCaret_) ShowSample(nullptr);
}

// The destination counts from 1. A page without radio buttons or a destination list prints nothing
// and returns 0.
int TwoListPage::PrintDestinationHeading(HDC dc, int x, int y, DWORD destination) {
    WCHAR name[128] = {};
    if (firstRadio_) {
        // With the first button at 1001, destination 3 takes its name from 1003.
        GetDlgItemTextW(window_, static_cast<int>(firstRadio_ + destination - 1), name, 128);
    } else if (destination_) {
        const bool combo = IsComboRecord(destinationRecord_);
        // The length is asked first because the text message copies without a limit; 127
        // characters and the closing null just fill the buffer.
        if (SendMessageW(destination_, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, destination - 1, 0) < 128)
            SendMessageW(destination_, combo ? CB_GETLBTEXT : LB_GETTEXT, destination - 1, reinterpret_cast<LPARAM>(name));
    } else {
        return 0;
    }
    // The button's mnemonic marks are no part of the name.
    std::u16string shown;
    // An & is kept only when another follows it: "&Tray" becomes "Tray", and "R&&D" keeps its
    // first & and drops the second, giving "R&D".
    for (const WCHAR *p = name; *p; ++p)
        if (*p != u'&' || p[1] == u'&') shown += *p;
    return PrintCaptionAndName(dc, x, y, shown.c_str());
}

}  // namespace fontmgr
