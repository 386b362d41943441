// The font manager's page objects: the base class both page classes
// share (item heights, the sample, destination icons, the model's hook,
// the font overview report) and the two page classes, the two-list page
// and the tree page.
#pragma once

#include "fmheap.h"
#include "fontdata.h"
#include "fontjob.h"
#include "fontlist.h"
#include "plat/base.h"
#include "plat/controls.h"
#include "plat/gdi.h"
#include "plat/types.h"

namespace fontmgr {

// The message the page posts itself at creation, so that it is
// initialised after the dialog's own initialisation.
constexpr UINT WM_FONTPAGE_INIT = 1066;

class FontPage : public FmObject {
public:
    FontPage(HWND window, HINSTANCE instance, HINSTANCE language);
    // Releases the list (saving the database when it changed) and frees
    // the path and the icon strip.
    virtual ~FontPage();

    virtual LRESULT Initialise(const FONTMGRDATA *data, _MCB *mcb, const WCHAR *printer, const WCHAR *port,
                               BYTE *settings, BOOL readOnly) = 0;
    virtual void DrawItem(DWORD control, DRAWITEMSTRUCT *item) = 0;
    virtual void MeasureItem(DWORD control, MEASUREITEMSTRUCT *item);
    // Non-zero when the sheet changed.
    virtual LRESULT Command(DWORD control, LPARAM lParam, DWORD notification) = 0;
    virtual void Paint(PAINTSTRUCT *ps);
    virtual void SetActive() {}
    virtual void KillActive() {}
    virtual LRESULT Reset(LPARAM value) { return value ? value : 1; }
    virtual LRESULT Apply() { return 1; }
    virtual LRESULT Timer(WPARAM) { return 1; }
    // Cell `index` of the icon strip (from its end when negative), the
    // pixels of the key colour left as they are.
    virtual void DrawDestinationIcon(HDC dc, int x, int y, int index, COLORREF key);
    virtual void UpdateControls() = 0;
    virtual LRESULT CompareItem(const COMPAREITEMSTRUCT *item) {
        (void)item;
        return 0;
    }
    // The destination's heading of the report at (x, y); the height drawn.
    virtual int PrintDestinationHeading(HDC dc, int x, int y, DWORD destination) = 0;
    // The model's hook with a client frame; its result, 0 without a hook.
    virtual LRESULT ClientCallback(DWORD control, LONG_PTR code, DWORD callback, DWORD reason);
    virtual void FillLists() = 0;
    virtual void PrintFontOverview();

    // The page's font list (for tests and the tools).
    FontCollection *Collection() const { return collection_; }

protected:
    void KeepArguments(const FONTMGRDATA *data, _MCB *mcb, const WCHAR *printer, const WCHAR *port,
                       BYTE *settings, BOOL readOnly);
    // A control of the page by its client callback id (null: none).
    HWND ItemOf(DWORD callback) const;
    // The sample frame, the overview button and the destination control.
    void FindSharedControls();
    // The sample rectangle inside the frame, the icon strip and the
    // item height of the page's lists.
    void MeasureSample();
    void LoadIconStrip();
    int ItemHeight() const;
    FontJobContext JobContext() const;
    // Builds the page's font list from the database and the computer's
    // fonts, and says when the database could not be read.
    void UseCollection();
    // Saves the database with `entry` moved to `destination` (0: off the
    // printer) and the description its job built, while the job is open:
    // the entry joins the list when it is not in it.  false, the entry and
    // the list as they were, when the database cannot be saved.
    bool StoreMove(FontEntry &entry, DWORD destination, const BYTE *description, DWORD size);
    // The store of a job that moves `entry` to `destination`.
    FontStore StoreOf(FontEntry &entry, DWORD destination);
    // Tells the user, once, that the database could not be read: moved
    // aside (a new one begins) or refused (the page then changes nothing
    // on the printer).
    void ReportDatabase();
    // Tells the user that a font could not be installed (or deleted), and
    // why.
    void ReportFailedJob(const FontEntry &entry, bool install = true);
    void ShowSample(FontEntry *entry);
    void DrawSample(HDC dc);
    // An item of an owner-drawn list: its icon, its name, its selection
    // and focus; a selected item not of the current destination dims.
    void DrawFontItem(const DRAWITEMSTRUCT *item, const FontEntry *entry, int indent, bool dimmed);
    // The item under a list's caret, and whether it is selected.
    static LRESULT Caret(HWND list);
    // The destination's name in the report (the caption and the name).
    int PrintCaptionAndName(HDC dc, int x, int y, const WCHAR *name);

    HINSTANCE instance_;
    HINSTANCE language_;
    HWND window_;
    const FONTMGRDATA *data_ = nullptr;
    _MCB *mcb_ = nullptr;
    WCHAR printer_[260] = {};
    WCHAR port_[260] = {};
    BYTE *settings_ = nullptr;
    BOOL readOnly_ = FALSE;
    WCHAR *path_ = nullptr;  // the database's
    FontCollection *collection_ = nullptr;
    FontBatch batch_;
    WCHAR sampleText_[256] = {};
    FontEntry *sample_ = nullptr;
    HWND sampleFrame_ = nullptr;
    HWND overview_ = nullptr;
    HWND destination_ = nullptr;   // a list or combo box
    const _CONTROL *destinationRecord_ = nullptr;
    DWORD current_ = DEST_TEMPORARY;  // where installs go
    RECT sampleRect_{};
    HBITMAP strip_ = nullptr;
    int cell_ = 0;
    bool refusedTold_ = false;
};

// The two-list page: the computer's fonts and the printer's, and the
// buttons that move fonts between them.
class TwoListPage : public FontPage {
public:
    using FontPage::FontPage;
    LRESULT Initialise(const FONTMGRDATA *data, _MCB *mcb, const WCHAR *printer, const WCHAR *port, BYTE *settings,
                       BOOL readOnly) override;
    void DrawItem(DWORD control, DRAWITEMSTRUCT *item) override;
    LRESULT Command(DWORD control, LPARAM lParam, DWORD notification) override;
    void UpdateControls() override;
    int PrintDestinationHeading(HDC dc, int x, int y, DWORD destination) override;
    void FillLists() override;

private:
    // The lists filled from the font list.
    void ListFonts();
    void Install();
    void Remove();
    void EndAction();
    int FindInstalled(const FontEntry *entry) const;
    void RepaintInstalled(int index);

    HWND available_ = nullptr;
    HWND installed_ = nullptr;
    HWND install_ = nullptr;
    HWND remove_ = nullptr;
    DWORD firstRadio_ = 0;
    FontEntry *availableCaret_ = nullptr;
    FontEntry *installedCaret_ = nullptr;
};

// A group of the tree.
class FontGroupNode : public ListNode {
public:
    FontGroupNode(const WCHAR *text, int level, LONG order, bool expanded, DWORD caps)
        : level(level), order(order), expanded(expanded), caps(caps) {
        const size_t n = text ? plat::wlen(text) : 0;
        name = static_cast<WCHAR *>(FmAlloc((n + 1) * sizeof(WCHAR)));
        if (name) plat::wcopy(name, n + 1, text ? text : u"");
    }
    ~FontGroupNode() override { FmFree(name); }
    DWORD Kind() const override { return kGroup; }
    const WCHAR *Name() const { return name ? name : u""; }
    bool KeepsFonts() const { return (caps & FONTDEST_KEEPS_FONTS) != 0; }
    // A destination group: order 2 and up, destination order - 1.
    bool IsDestination() const { return order >= 2; }

    WCHAR *name;
    int level;  // 1 top level, 0 under it
    LONG order;
    bool expanded;
    int fonts = 0;
    DWORD caps;
};

FontPage *CreateTreePage(HWND window, HINSTANCE instance, HINSTANCE language);

}  // namespace fontmgr
