// The font overview: the fonts installed on the printer, grouped by
// destination, printed as a job on a printer the user confirms.
#include <cstring>
#include <string>
#include <vector>

#include "fontpage.h"
#include "plat/base.h"
#include "plat/memory.h"
#include "plat/printdlg.h"
#include "plat/user.h"

namespace fontmgr {

namespace {

// A point is 20 twips and an inch 72 points, hence 1440. Once SetUnits has run, coordinates and
// font heights on the page are in this unit.
constexpr int kTwipsPerInch = 1440;
// PD_RETURNDC has the dialog fill pd.hDC, the DC the report is drawn on and which
// PrintFontOverview must delete.
constexpr DWORD kPrintFlags = PD_RETURNDC | PD_NOPAGENUMS | PD_PRINTSETUP | PD_HIDEPRINTTOFILE;
constexpr int kHeadingTabSpaces = 8;

// A DEVNAMES block naming the printer, in global memory.
HGLOBAL MakeDevNames(const WCHAR *driver, const WCHAR *device, const WCHAR *output) {
    // A null name counts as an empty string, which still takes up its terminator in the block.
    const std::u16string names[3] = {driver ? driver : u"", device ? device : u"", output ? output : u""};
    size_t chars = sizeof(DEVNAMES) / sizeof(WCHAR);
    for (const auto &n : names) chars += n.size() + 1;
    // The offsets are WORDs counted in characters, so a longer block could not be addressed.
    if (chars > 0xFFFF) return nullptr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, chars * sizeof(WCHAR));
    auto *dn = block ? static_cast<DEVNAMES *>(GlobalLock(block)) : nullptr;
    if (!dn) {
        if (block) GlobalFree(block);
        return nullptr;
    }
    auto *text = reinterpret_cast<WCHAR *>(dn);
    // The strings follow the four WORDs of the structure: "AB", "C" and "" get the offsets 4, 7
    // and 9, in a block of 10 characters.
    WORD at = sizeof(DEVNAMES) / sizeof(WCHAR);
    WORD *offsets[3] = {&dn->wDriverOffset, &dn->wDeviceOffset, &dn->wOutputOffset};
    for (int i = 0; i < 3; ++i) {
        *offsets[i] = at;
        std::memcpy(text + at, names[i].c_str(), (names[i].size() + 1) * sizeof(WCHAR));
        at = static_cast<WORD>(at + names[i].size() + 1);
    }
    GlobalUnlock(block);
    // The block leaves unlocked, and the caller frees it.
    return block;
}

HFONT Arial(int points, bool bold, bool underline) {
    LOGFONTW lf{};
    // A negative height asks for the em height without internal leading. 10 points give -200,
    // which is 10 points only under SetUnits' mapping. The caller deletes the font.
    lf.lfHeight = -points * 20;
    lf.lfWeight = bold ? 700 : 400;
    lf.lfUnderline = underline ? 1 : 0;
    plat::wcopy(lf.lfFaceName, LF_FACESIZE, u"Arial");
    return CreateFontIndirectW(&lf);
}

SIZE Extent(HDC dc, HFONT font, const std::u16string &text) {
    // The old font goes back into the DC afterwards, because a font still selected must not be
    // deleted.
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    return size;
}

// What x and y mean depends on the DC's text alignment: Finish passes a right edge, and under
// TA_UPDATECP they are ignored in favour of the current position.
void Text(HDC dc, HFONT font, int x, int y, const std::u16string &text) {
    HGDIOBJ old = SelectObject(dc, font);
    TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
    SelectObject(dc, old);
}

// One logical unit a twip.
void SetUnits(HDC dc) {
    // The mode comes first, since the extents can be set only in a mode that allows it. At 600
    // dpi, 1440 units then span 600 pixels.
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, kTwipsPerInch, kTwipsPerInch, nullptr);
    SetViewportExtEx(dc, GetDeviceCaps(dc, LOGPIXELSX), GetDeviceCaps(dc, LOGPIXELSY), nullptr);
}

// The report's fonts and the page's measures, in twips.
struct Report {
    HDC dc;
    HFONT title, headings, group, footer, row;
    std::u16string titleText, headingText, footerText;
    std::vector<std::u16string> headingRuns;
    std::vector<int> columns;
    LONG W = 0, H = 0, offX = 0, offY = 0;
    int page = 1;

    // Needs SetUnits first, as it converts pixels to twips through the DC's mapping, and must run
    // before Head, which uses the columns found here.
    void Measure() {
        POINT size{GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)};
        DPtoLP(dc, &size, 1);
        W = size.x;
        H = size.y;
        POINT offset{};
        // The offset comes in device units. Taking the converted origin from it leaves a distance
        // in twips; if the escape fills in nothing, both offsets are zero.
        Escape(dc, GETPRINTINGOFFSET, 0, nullptr, &offset);
        POINT origin{0, 0};
        DPtoLP(dc, &origin, 1);
        DPtoLP(dc, &offset, 1);
        offX = offset.x - origin.x;
        offY = offset.y - origin.y;
        // The columns: each behind the text before the next tab run and
        // eight spaces a tab.
        headingRuns.clear();
        columns.assign(1, 0);
        const int eight = Extent(dc, headings, std::u16string(kHeadingTabSpaces, u' ')).cx;
        size_t at = 0;
        // "A\t\tB" gives the runs "A" and "B" and the columns 0 and width of "A" plus 16 spaces.
        // Each run after the first adds one column, so the two lists stay equally long.
        while (at <= headingText.size()) {
            size_t tab = headingText.find(u'\t', at);
            const std::u16string run = headingText.substr(at, tab == std::u16string::npos ? std::u16string::npos : tab - at);
            headingRuns.push_back(run);
            if (tab == std::u16string::npos) break;
            size_t tabs = 0;
            while (tab + tabs < headingText.size() && headingText[tab + tabs] == u'\t') ++tabs;
            columns.push_back(columns.back() + Extent(dc, headings, run).cx + static_cast<int>(tabs) * eight);
            at = tab + tabs;
        }
    }

    // The title centred, then the column headings; y ends below them.
    void Head(LONG &y) {
        const SIZE t = Extent(dc, title, titleText);
        Text(dc, title, W / 2 + offX - t.cx / 2, offY, titleText);
        const LONG headingHeight = Extent(dc, headings, headingText).cy;
        // Leaves one heading line blank under the title. The value y came in with is discarded, so
        // each page starts afresh.
        y = offY + t.cy + headingHeight;
        for (size_t i = 0; i < headingRuns.size() && i < columns.size(); ++i)
            Text(dc, headings, offX + columns[i], y, headingRuns[i]);
        y += headingHeight;
    }

    // The footer: its text up to the tab at the left, the rest with the
    // page number at the right edge; then the page ends.
    void Finish() {
        const size_t tab = footerText.find(u'\t');
        // Without a tab the whole text goes to the left and the right part stays empty.
        const std::u16string left = footerText.substr(0, tab);
        std::u16string right = tab == std::u16string::npos ? u"" : footerText.substr(tab + 1);
        const size_t mark = right.find(u"%u");
        // Only the first %u is replaced: "Side %u" on page 3 becomes "Side 3".
        if (mark != std::u16string::npos) right.replace(mark, 2, plat::to_u16(std::to_string(page)));
        const LONG footerHeight = Extent(dc, footer, footerText).cy;
        Text(dc, footer, offX, H - footerHeight, left);
        // Right alignment lets a longer page number grow leftwards from the edge W; the old
        // alignment is put back for later text.
        const UINT align = SetTextAlign(dc, TA_RIGHT | TA_TOP);
        Text(dc, footer, W, H - footerHeight, right);
        SetTextAlign(dc, align);
        EndPage(dc);
    }
};

}  // namespace

// Asks for a printer, then walks the installed fonts once, starting a new page when the next row
// would run into the footer. Without a collection, font data or model it does nothing.
void FontPage::PrintFontOverview() {
    if (!collection_ || !data_ || !mcb_) return;
    HGLOBAL names = MakeDevNames(mcb_->lpModuleName, printer_, port_);
    if (!names) return;
    // The window stays disabled while the dialog is up, and both ways out of the dialog enable it
    // again.
    EnableWindow(window_, FALSE);
    PRINTDLGW pd{};
    pd.lStructSize = sizeof pd;
    pd.hwndOwner = window_;
    pd.hDevNames = names;
    pd.Flags = kPrintFlags;
    pd.nFromPage = pd.nToPage = 0xFFFF;
    pd.nMinPage = pd.nMaxPage = 1;
    pd.nCopies = 1;
    const BOOL chosen = PrintDlgW(&pd);
    GlobalFree(names);
    if (!chosen || !pd.hDC) {
        EnableWindow(window_, TRUE);
        return;
    }
    HCURSOR cursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    EnableWindow(window_, TRUE);
    HDC dc = pd.hDC;
    FontEntry *entry = collection_->FirstInstalled();
    const std::u16string document = LoadComposedString(instance_, language_, data_->idsReportDocument, 0);
    DOCINFOW doc{sizeof(DOCINFOW), document.c_str(), nullptr, nullptr, 0};
    // The entry is tested first, so with no font installed no job is started. The report's fonts
    // are made only after this exit, which therefore has just the DC and cursor to clean up.
    if (!entry || StartDocW(dc, &doc) <= 0) {
        DeleteDC(dc);
        SetCursor(cursor);
        return;
    }
    Report r{dc,
             Arial(20, true, true),
             Arial(10, true, true),
             Arial(10, true, false),
             Arial(8, true, false),
             Arial(8, false, false),
             LoadComposedString(instance_, language_, data_->idsReportTitle, 0),
             LoadComposedString(instance_, language_, data_->idsReportHeadings, 1),
             LoadComposedString(instance_, language_, data_->idsReportFooter, 2),
             {},
             {}};
    StartPage(dc);
    SetUnits(dc);
    // The order matters: the units, then the measures taken in them, then the heading placed by
    // those measures.
    r.Measure();
    LONG y = 0;
    r.Head(y);
    const LONG groupHeight = Extent(dc, r.group, r.headingText).cy;
    const LONG footerHeight = Extent(dc, r.footer, r.footerText).cy;
    const std::u16string sampleText = sampleText_;
    // False means no group has been headed on the current page; `previous` counts only when this
    // is true.
    bool anyGroup = false;
    DWORD previous = 0;
    for (; entry; entry = entry->NextFont()) {
        if (!entry->Installed()) continue;
        LOGFONTW lf = entry->elf.elfLogFont;
        lf.lfHeight = -10 * 20;
        // Width zero lets GDI choose the width that suits the new height, instead of keeping the
        // stored one.
        lf.lfWidth = 0;
        HFONT sample = CreateFontIndirectW(&lf);
        const std::u16string name = entry->Name();
        // The name and the sample share a row, so the taller of the two fonts sets its height.
        const LONG rowHeight = std::max(Extent(dc, sample, name).cy, Extent(dc, r.row, name).cy);
        const bool newGroup = !anyGroup || entry->destination != previous;
        if (newGroup) y += groupHeight;
        if (r.H - footerHeight < y + rowHeight) {
            // The footer is printed before the page number goes up, so it carries the number of
            // the page it closes.
            r.Finish();
            StartPage(dc);
            ++r.page;
            SetUnits(dc);
            r.Head(y);
            y += groupHeight;
            // Makes the destination heading appear again on the new page, even when the group
            // merely continues.
            anyGroup = false;
        }
        if (!anyGroup || entry->destination != previous) {
            HGDIOBJ old = SelectObject(dc, r.group);
            y += PrintDestinationHeading(dc, r.offX, y, entry->destination);
            SelectObject(dc, old);
        }
        // y moves first because the cells are aligned by their bottoms: it is now the lower edge
        // of the row.
        y += rowHeight;
        // The style is a sum of bits: an italic, struck-out font shows 5.
        const UINT style = (entry->elf.elfLogFont.lfItalic ? 1u : 0u) + (entry->elf.elfLogFont.lfUnderline ? 2u : 0u) +
                           (entry->elf.elfLogFont.lfStrikeOut ? 4u : 0u);
        const std::u16string cells[4] = {name, plat::to_u16(std::to_string(style)),
                                         plat::to_u16(std::to_string(static_cast<unsigned>(entry->elf.elfLogFont.lfWeight))),
                                         sampleText.empty() ? name : sampleText};
        // TA_UPDATECP makes TextOutW start at the current position, so MoveToEx places each cell
        // and the zeros passed to Text have no effect.
        const UINT align = SetTextAlign(dc, TA_BOTTOM | TA_UPDATECP);
        // Headings with fewer than four columns drop the last cells.
        for (size_t c = 0; c < 4 && c < r.columns.size(); ++c) {
            MoveToEx(dc, r.offX + r.columns[c], y, nullptr);
            Text(dc, c == 3 ? sample : r.row, 0, 0, cells[c]);
        }
        SetTextAlign(dc, align);
        DeleteObject(sample);
        previous = entry->destination;
        anyGroup = true;
    }
    r.Finish();
    EndDoc(dc);
    DeleteDC(dc);
    for (HFONT f : {r.title, r.headings, r.group, r.footer, r.row}) DeleteObject(f);
    SetCursor(cursor);
}

}  // namespace fontmgr
