// ov910-sample: the job program.  It makes a state root (unless one is
// chosen), defines the OV 910 in it when it has none and prints a test
// document as an application prints: through GDI calls on a printer DC,
// with the printer interface library's document events around them.  With the model's
// default settings the job is finished on the host: the journal recorder
// spools it as a journal and the journal player prints that as the job
// that reaches the printer.  The last line printed is the spool file of
// that job.
//
// Every page carries a title in the printer's Arial, rectangles in several
// greys, a photograph-like colour image stretched and halftoned, beside it
// lines in the printer's Times New Roman bold and italic and Courier, a
// paragraph in a TrueType font of the system in three sizes and a line
// with the Euro sign and Z with caron, then a line drawing, a 1-bit logo
// and "Page N of M" in the printer's Courier.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mcb.h"
#include "model.h"
#include "model_env.h"
#include "pcl/drvesc.h"
#include "plat/base.h"
#include "plat/gdi.h"
#include "plat/module.h"
#include "plat/spooler.h"
#include "plat/store.h"
#include "printer_setup.h"
#include "settings_fields.h"
#include "settings_layout.h"
#include "watermark_area.h"
#include "wmlist.h"

namespace {

const char16_t *const kPrinter = u"Tavik OV 910";

int Usage(FILE *to) {
    fprintf(to,
            "usage: ov910-sample [--pages N] [--set NAME=VALUE]... [--direct] [--watermark NAME] [--help]\n"
            "Prints a test document on the OV 910 of a state root (OV910_STATE_ROOT, or a fresh\n"
            "one) through GDI and the printer interface, and prints the path of the job's spool\n"
            "file as the last line. The printer is defined only when the state root has none,\n"
            "so what is stored for it stays. Exits 1 when the job did not reach a spool file,\n"
            "2 for a bad option.\n"
            "  --pages N          N pages (1 to 999), each numbered \"Page n of N\" (default 1)\n"
            "  --set NAME=VALUE   a setting of the settings block by its field name, e.g.\n"
            "                     iJFOption=2 (booklet), iJFOption=0 with iMultiImage=2 (4 pages\n"
            "                     per side; 1 to 5 give 2, 4, 6, 9 and 16, iPageLayout their\n"
            "                     order), dmCopies=2, dmCollate=1, dmDuplex=2, iGraphicsMode=0\n"
            "                     (raster), iResolution=1; text fields take text, e.g.\n"
            "                     iTJobType=2 with szDelayPrintHHMM=0730 (printed after 07:30);\n"
            "                     a value the driver would not keep as given is refused;\n"
            "                     printer-sticky fields are stored for the printer\n"
            "  --direct           print straight to the printer's language: character\n"
            "                     substitution off, so the job is never finished on the host\n"
            "  --watermark NAME   every page with the watermark of that text from the printer's\n"
            "                     watermark list (the driver's defaults when the list is empty:\n"
            "                     FORTROLIGT, KLADDE, ORIGINAL, KOPI, HASTER)\n"
            "  --help             this text\n");
    return to == stderr ? 2 : 0;
}

int Fail(const char *what) {
    fprintf(stderr, "ov910-sample: %s (error %u)\n", what, static_cast<unsigned>(GetLastError()));
    return 1;
}

// ---------------------------------------------------------------------------
// Settings by field name.

using ov910tools::FieldArea;
using ov910tools::SettingField;

struct Change {
    SettingField field;
    std::vector<BYTE> bytes;  // the value as it is stored
    std::string text;         // as given
};

// Parses NAME=VALUE into the bytes of the field; an error text otherwise.
std::string ParseSetting(const std::string &arg, const std::vector<SettingField> &fields, Change &out) {
    size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) return "--set takes NAME=VALUE, not \"" + arg + "\"";
    std::string name = arg.substr(0, eq), value = arg.substr(eq + 1);
    auto it = std::find_if(fields.begin(), fields.end(), [&](const SettingField &f) { return f.name == name; });
    if (it == fields.end()) return "no setting is named \"" + name + "\"";
    if (it->area == FieldArea::State) return "\"" + name + "\" is run-time state that the driver keeps; it cannot be set";
    out.field = *it;
    out.text = value;
    switch (it->type) {
    case MT_PATH:
    case MT_WSTRING:
    case MT_FONTNAME: {
        std::u16string text = plat::to_u16(value);
        if ((text.size() + 1) * sizeof(WCHAR) > it->size)
            return "\"" + value + "\" is too long for " + name + " (at most " + std::to_string(it->size / 2 - 1) +
                   " characters)";
        out.bytes.assign(it->size, 0);
        std::memcpy(out.bytes.data(), text.data(), text.size() * sizeof(WCHAR));
        return {};
    }
    case ov910tools::kTextRun:
        // 8-bit text as given, ended by a zero.
        if (value.size() + 1 > it->size)
            return "\"" + value + "\" is too long for " + name + " (at most " + std::to_string(it->size - 1) +
                   " characters)";
        out.bytes.assign(it->size, 0);
        std::memcpy(out.bytes.data(), value.data(), value.size());
        return {};
    case MT_WORD:
    case MT_BOOL:
    case MT_DWORD:
    case MT_INT: {
        // Decimal, as the help's examples and ov910-properties read
        // numbers: a leading zero makes no octal number.
        char *end = nullptr;
        errno = 0;
        long long v = std::strtoll(value.c_str(), &end, 10);
        bool ok = !value.empty() && end && *end == 0 && errno == 0;
        long long lo = it->type == MT_INT ? INT32_MIN : 0;
        long long hi = it->type == MT_WORD ? 0xFFFF : it->type == MT_BOOL ? 1 : it->type == MT_DWORD ? UINT32_MAX : INT32_MAX;
        if (!ok || v < lo || v > hi || (it->type != MT_WORD && it->size != 4 && it->size != 2))
            return "\"" + value + "\" is out of range for " + name;
        out.bytes.resize(it->size);
        std::memcpy(out.bytes.data(), &v, it->size);  // little-endian: the low bytes
        return {};
    }
    default:
        return "\"" + name + "\" is a record that cannot be given on the command line";
    }
}

// The complete settings block of a DC.
std::vector<BYTE> BlockOf(HDC dc) {
    int size = ExtEscape(dc, DRVESC_GET_DEVMODE_SIZE, 0, nullptr, 0, nullptr);
    if (size <= static_cast<int>(sizeof(DM_AREA)) || size > (1 << 20)) return {};
    std::vector<BYTE> block(static_cast<size_t>(size));
    if (ExtEscape(dc, DRVESC_GET_DEVMODE, 0, nullptr, size, reinterpret_cast<LPSTR>(block.data())) <= 0) return {};
    return block;
}

std::vector<BYTE> BlockFor(const std::vector<BYTE> &devmode) {
    HDC ic = CreateICW(nullptr, kPrinter, nullptr,
                       devmode.empty() ? nullptr : reinterpret_cast<const DEVMODEW *>(devmode.data()));
    if (!ic) return {};
    std::vector<BYTE> block = BlockOf(ic);
    DeleteDC(ic);
    return block;
}

BYTE *At(std::vector<BYTE> &block, const SettingField &f) {
    const auto *area = reinterpret_cast<const DM_AREA *>(block.data());
    size_t base = f.area == FieldArea::Sticky ? static_cast<size_t>(area->iOffsetPS)
                  : f.area == FieldArea::State ? static_cast<size_t>(area->iOffsetSS)
                                               : 0;
    if (base + f.offset + f.size > block.size()) return nullptr;
    return block.data() + base + f.offset;
}

// Stores the printer-sticky area as the printer's data, where every DC
// of the printer reads it.
bool StoreSticky(const std::vector<BYTE> &block) {
    const auto *area = reinterpret_cast<const DM_AREA *>(block.data());
    if (area->iOffsetPS < 0 || area->iOffsetSS < area->iOffsetPS || static_cast<size_t>(area->iOffsetSS) > block.size())
        return false;
    return ov910tools::StorePrinterSticky(
        kPrinter, std::vector<BYTE>(block.begin() + area->iOffsetPS, block.begin() + area->iOffsetSS));
}

// Whether every change stands in `kept` as it was given; `error` says
// which one does not and what the driver keeps instead.
bool KeptAsGiven(const std::vector<Change> &changes, std::vector<BYTE> &kept, std::string &error) {
    for (const Change &c : changes) {
        BYTE *p = At(kept, c.field);
        if (p && std::memcmp(p, c.bytes.data(), c.bytes.size()) != 0) {
            error = "\"" + c.text + "\" is out of range for " + c.field.name + " (the driver keeps " +
                    ov910tools::ShowSetting(c.field, p) + ")";
            return false;
        }
    }
    return true;
}

// The printer in the settings' run-time area, where the driver keeps it:
// the model finds the papers the user added for the printer through it.
bool LendPrinter(std::vector<BYTE> &block, HANDLE printer) {
    const std::vector<SettingField> fields = ov910tools::SettingFields();
    auto f = std::find_if(fields.begin(), fields.end(), [](const SettingField &x) { return x.name == "hPrinter"; });
    BYTE *p = f != fields.end() ? At(block, *f) : nullptr;
    if (!p || f->size != sizeof(DWORD)) return false;
    const DWORD handle = static_cast<DWORD>(reinterpret_cast<uintptr_t>(printer));
    std::memcpy(p, &handle, sizeof handle);
    return true;
}

// The job's DEVMODE: the printer's defaults with the changes made as the
// property sheets make them (the private fields, then the public DEVMODE
// fields brought into line by the model, then the public fields given).
// Printer-sticky changes go to the printer, once every change is one the
// driver keeps as given.  An empty result and `error` when a value does
// not hold.
std::vector<BYTE> JobDevmode(const std::vector<Change> &changes, bool direct, const std::string &folder,
                             std::string &error) {
    std::vector<BYTE> block = BlockFor({});
    if (block.empty()) {
        error = "cannot read the driver's settings";
        return {};
    }
    bool sticky = direct;
    for (const Change &c : changes)
        if (c.field.name.rfind("dm", 0) != 0)
            if (BYTE *p = At(block, c.field)) {
                std::memcpy(p, c.bytes.data(), c.bytes.size());
                sticky |= c.field.area == FieldArea::Sticky;
            }
    if (direct) {
        std::vector<SettingField> fields = ov910tools::SettingFields();
        auto f = std::find_if(fields.begin(), fields.end(),
                              [](const SettingField &x) { return x.name == "fEnableCharSubst"; });
        LONG off = 0;
        if (f != fields.end())
            if (BYTE *p = At(block, *f)) std::memcpy(p, &off, sizeof off);
    }
    ModelSetEnv(ModelUserEnv());
    ModelUserEnvSetDirectory(plat::PlatformPath(folder).c_str());
    struct Printer {
        HANDLE handle = nullptr;
        ~Printer() {
            if (handle) ClosePrinter(handle);
        }
    } printer;
    _MCB *mcb = OpenPrinterW(kPrinter, &printer.handle, nullptr)
                    ? GetModelDataControlBlock(kPrinter, nullptr, printer.handle)
                    : nullptr;
    if (!mcb || mcb->iCompleteDevmodeSize != block.size() || !mcb->ModelUICBtoDM || !LendPrinter(block, printer.handle)) {
        error = "cannot read the printer model";
        return {};
    }
    mcb->ModelUICBtoDM(mcb, block.data());
    for (const Change &c : changes)
        if (c.field.name.rfind("dm", 0) == 0)
            if (BYTE *p = At(block, c.field)) std::memcpy(p, c.bytes.data(), c.bytes.size());
    // The driver's validation of the whole block, printer-sticky area
    // included, before anything is stored for the printer.
    std::vector<BYTE> validated = block;
    ModelValidateEnvironment(mcb, validated.data());
    if (!KeptAsGiven(changes, validated, error)) return {};
    if (sticky && !StoreSticky(block)) {
        error = "cannot store the printer's settings";
        return {};
    }
    const auto *area = reinterpret_cast<const DM_AREA *>(block.data());
    std::vector<BYTE> devmode(block.begin(), block.begin() + area->dm.dmSize + area->dm.dmDriverExtra);
    // What a DC of the printer keeps of them.
    std::vector<BYTE> kept = BlockFor(devmode);
    if (!KeptAsGiven(changes, kept, error)) return {};
    return devmode;
}

// Selects the watermark whose text is `name` in the job's DEVMODE, from the
// printer's watermark list (seeded with the driver's defaults, as the
// property sheets seed it, when it has none).  An error text otherwise.
std::string SelectWatermark(std::vector<BYTE> &devmode, const std::string &name) {
    _MCB *mcb = GetModelDataControlBlock(kPrinter, nullptr, nullptr);
    if (!mcb) return "cannot read the printer model";
    SeedDefaultWatermarks(mcb);
    const LONG count = CheckWatermarkList(mcb);
    if (count < 0) return "the watermark list is damaged; it is left as it is";
    LONG number = 0;
    WCHAR text[WATERMARK_MAX_TEXT + 1];
    for (LONG n = 1; n <= count && !number; ++n)
        if (ReadWatermarkText(n, mcb, text) && plat::to_utf8(text) == name) number = n;
    if (!number) return "no watermark \"" + name + "\" in the list";
    for (DWORD i = 0; i < mcb->iNumberOfAddOns; ++i) {
        const _ADDONREC &r = MCBAddOns(mcb)[i];
        if (!r.lpAddOnDesc || r.lpAddOnDesc->iAddOnId != ADDON_ID_WATERMARK) continue;
        if (r.iOffsetDM + sizeof(_WATERMARKDM) > devmode.size()) break;
        _WATERMARKDM wm;
        std::memcpy(&wm, devmode.data() + r.iOffsetDM, sizeof wm);
        wm.iSelectedItem = static_cast<DWORD>(number);
        std::memcpy(devmode.data() + r.iOffsetDM, &wm, sizeof wm);
        return "";
    }
    return "the driver has no watermark add-on";
}

// ---------------------------------------------------------------------------
// Pictures

double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// A landscape: sky, sun, hills with grass texture and a lake; 24-bit
// rows, top row first.
std::vector<BYTE> Photo(LONG w, LONG h) {
    std::vector<BYTE> px(static_cast<size_t>(w) * 3 * h);
    uint32_t seed = 12345;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
    };
    for (LONG y = 0; y < h; ++y) {
        BYTE *row = px.data() + static_cast<size_t>(y) * w * 3;
        for (LONG x = 0; x < w; ++x) {
            const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
            double r, g, b;
            const double hill = 0.55 + 0.08 * std::sin(u * 9.0) + 0.05 * std::sin(u * 23.0 + 1.0);
            const double sunDist = std::hypot(u - 0.75, (v - 0.22) * h / w);
            if (v < hill) {
                r = 0.35 + 0.5 * v;
                g = 0.55 + 0.4 * v;
                b = 0.95;
                const double sun = Clamp01(1.0 - sunDist / 0.09);
                const double glow = Clamp01(1.0 - sunDist / 0.3) * 0.35;
                r += sun + glow;
                g += sun * 0.9 + glow * 0.7;
                b += sun * 0.4 - glow * 0.3;
            } else if (v > 0.82 && u > 0.15 && u < 0.6) {
                const double ripple = 0.05 * std::sin(y * 1.7 + std::sin(x * 0.3) * 2.0);
                r = 0.2 + ripple;
                g = 0.35 + ripple;
                b = 0.6 + ripple;
            } else {
                const double depth = (v - hill) / (1.0 - hill + 1e-9);
                r = 0.25 + 0.2 * depth;
                g = 0.5 - 0.2 * depth;
                b = 0.15;
            }
            const double n = 0.08 * noise();
            row[3 * x + 0] = static_cast<BYTE>(Clamp01(b + n) * 255.0);
            row[3 * x + 1] = static_cast<BYTE>(Clamp01(g + n) * 255.0);
            row[3 * x + 2] = static_cast<BYTE>(Clamp01(r + n) * 255.0);
        }
    }
    return px;
}

// The logo: "OV" in heavy letters beside a bar of three steps, black (0
// bits) on white; 1-bit rows padded to 4 bytes, top row first.
std::vector<BYTE> Logo(LONG w, LONG h) {
    const size_t pitch = static_cast<size_t>((w + 31) / 32 * 4);
    std::vector<BYTE> bits(pitch * h, 0xFF);
    auto black = [&](LONG x, LONG y) {
        const double cx = 0.22 * w, cy = 0.5 * h, rx = 0.17 * w, ry = 0.4 * h;
        const double dx = (x - cx) / rx, dy = (y - cy) / ry;
        const double ring = dx * dx + dy * dy;
        if (ring <= 1.0 && ring >= 0.45) return true;  // O
        const double top = 0.1 * h, bottom = 0.9 * h;
        if (y >= top && y <= bottom) {
            const double t = (y - top) / (bottom - top);
            const double left = 0.42 * w + t * 0.12 * w, right = 0.66 * w - t * 0.12 * w;
            const double stroke = 0.055 * w;
            if (std::fabs(x - left) < stroke || std::fabs(x - right) < stroke) return true;  // V
        }
        for (int step = 0; step < 3; ++step) {
            const LONG x0 = static_cast<LONG>((0.74 + 0.085 * step) * w);
            const LONG y0 = static_cast<LONG>((0.9 - 0.27 * (step + 1)) * h);
            if (x >= x0 && x < x0 + w * 7 / 100 && y >= y0 && y < 0.9 * h) return true;  // bars
        }
        return false;
    };
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x)
            if (black(x, y)) bits[y * pitch + x / 8] &= static_cast<BYTE>(~(0x80 >> (x % 8)));
    return bits;
}

// A font of `points` points in 1/600 inch.
HFONT MakeFont(const char16_t *face, LONG points, LONG weight = FW_NORMAL, bool italic = false) {
    return CreateFontW(-points * 600 / 72, 0, 0, 0, weight, italic ? 1 : 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, 0,
                       0, 0, face);
}

// Text in a font, its baseline starting at (x, y).
bool Text(HDC dc, HFONT font, LONG x, LONG y, const std::u16string &text) {
    HGDIOBJ old = SelectObject(dc, font);
    bool ok = TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size())) != FALSE;
    SelectObject(dc, old);
    return ok;
}

// A paragraph set in `width` from (x, y) on, a line per 1.2 em; the
// baseline below its last line.
LONG Paragraph(HDC dc, HFONT font, LONG x, LONG y, LONG width, const std::u16string &text, bool &ok) {
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    const LONG step = tm.tmHeight * 6 / 5;
    std::u16string line;
    size_t at = 0;
    auto out = [&](const std::u16string &l) {
        ok &= TextOutW(dc, x, y, l.c_str(), static_cast<int>(l.size())) != FALSE;
        y += step;
    };
    while (at <= text.size()) {
        size_t end = text.find(u' ', at);
        if (end == std::u16string::npos) end = text.size();
        const std::u16string word = text.substr(at, end - at);
        const std::u16string longer = line.empty() ? word : line + u" " + word;
        SIZE size{};
        GetTextExtentPoint32W(dc, longer.c_str(), static_cast<int>(longer.size()), &size);
        if (!line.empty() && size.cx > width) {
            out(line);
            line = word;
        } else {
            line = longer;
        }
        at = end + 1;
    }
    if (!line.empty()) out(line);
    SelectObject(dc, old);
    return y;
}

// One page in 1/600 inch on a printable area of `width` x `height`.
bool DrawPage(HDC dc, LONG width, LONG height, int page, int pages, const std::vector<BYTE> &photo,
              const std::vector<BYTE> &logo) {
    bool ok = true;
    const LONG margin = 300;
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_BASELINE | TA_LEFT);

    // A frame round the page.
    HPEN frame = CreatePen(PS_SOLID, 8, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, frame);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    ok &= Rectangle(dc, margin / 2, margin / 2, width - margin / 2, height - margin / 2) != FALSE;
    SelectObject(dc, GetStockObject(BLACK_PEN));

    // The title.
    HFONT title = MakeFont(u"Arial", 24, FW_BOLD);
    ok &= Text(dc, title, margin, 520, u"OV 910 test page");
    DeleteObject(title);

    // Rectangles in seven greys, white to black, each outlined.
    const LONG greys = 7, gap = 60, greysTop = margin + 400;
    const LONG boxW = (width - 2 * margin - (greys - 1) * gap) / greys;
    for (LONG i = 0; i < greys; ++i) {
        const BYTE level = static_cast<BYTE>(255 - i * 255 / (greys - 1));
        HBRUSH grey = CreateSolidBrush(RGB(level, level, level));
        SelectObject(dc, grey);
        const LONG left = margin + i * (boxW + gap);
        ok &= Rectangle(dc, left, greysTop, left + boxW, greysTop + 600) != FALSE;
        SelectObject(dc, GetStockObject(NULL_BRUSH));
        DeleteObject(grey);
    }

    // The photograph, stretched and halftoned, on the left half.
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 480, -320, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    SetStretchBltMode(dc, HALFTONE);
    const LONG half = (width - 2 * margin) / 2;
    const RECT photoAt{margin, greysTop + 800, margin + half, greysTop + 800 + half * 2 / 3};
    ok &= StretchDIBits(dc, photoAt.left, photoAt.top, photoAt.right - photoAt.left, photoAt.bottom - photoAt.top, 0,
                        0, 480, 320, photo.data(), &bi, DIB_RGB_COLORS, SRCCOPY) != GDI_ERROR;

    // Beside it, text: the printer's fonts, a paragraph of a TrueType
    // font of the system in three sizes, the Euro sign and Z with caron.
    HFONT bold = MakeFont(u"Times New Roman", 12, FW_BOLD);
    HFONT italic = MakeFont(u"Times New Roman", 12, FW_NORMAL, true);
    HFONT courier = MakeFont(u"Courier", 12);
    HFONT arial = MakeFont(u"Arial", 12);
    const LONG textLeft = photoAt.right + 150, textWidth = width - margin - textLeft;
    LONG y = photoAt.top + 100;
    ok &= Text(dc, bold, textLeft, y, u"Times New Roman, bold");
    ok &= Text(dc, italic, textLeft, y += 140, u"Times New Roman, italic");
    ok &= Text(dc, courier, textLeft, y += 140, u"Courier, 10 characters an inch");
    y += 200;
    const std::u16string paragraph =
        u"This paragraph is set in a TrueType font of the system, which the driver sends to the printer "
        u"as a font of its own.";
    for (LONG points : {8, 10, 12}) {
        HFONT font = MakeFont(u"DejaVu Sans", points);
        y = Paragraph(dc, font, textLeft, y, textWidth, paragraph, ok) + 40;
        DeleteObject(font);
    }
    ok &= Text(dc, arial, textLeft, y + 60, u"Euro \u20ac 12,50 \u00b7 \u017dilina, \u017eeleznica");

    // A line drawing: a star, rings and a fan of lines.
    const LONG drawTop = std::max<LONG>(photoAt.bottom, y + 60) + 250;
    const double cx = margin + 1000, cy = drawTop + 1000;
    POINT star[11];
    for (int i = 0; i <= 10; ++i) {
        const double a = M_PI / 2 + i * 4 * M_PI / 5;
        star[i] = POINT{static_cast<LONG>(std::lround(cx + 900 * std::cos(a))),
                        static_cast<LONG>(std::lround(cy - 900 * std::sin(a)))};
    }
    ok &= Polyline(dc, star, 11) != FALSE;
    HPEN ring = CreatePen(PS_SOLID, 5, RGB(0, 0, 0));
    SelectObject(dc, ring);
    for (int i = 1; i <= 4; ++i) {
        const LONG r = 220 * i;
        ok &= Ellipse(dc, static_cast<LONG>(cx) - r, static_cast<LONG>(cy) - r, static_cast<LONG>(cx) + r,
                      static_cast<LONG>(cy) + r) != FALSE;
    }
    SelectObject(dc, GetStockObject(BLACK_PEN));
    DeleteObject(ring);
    const double fx = margin + 2700, fy = drawTop + 1900;
    for (int i = 0; i <= 24; ++i) {
        const double a = M_PI * i / 24;
        MoveToEx(dc, static_cast<LONG>(fx), static_cast<LONG>(fy), nullptr);
        ok &= LineTo(dc, static_cast<LONG>(std::lround(fx + 850 * std::cos(a))),
                     static_cast<LONG>(std::lround(fy - 850 * std::sin(a)))) != FALSE;
    }

    // The logo, at its own size and twice as large.
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD c[2];
    } lb{{sizeof(BITMAPINFOHEADER), 600, -260, 1, 1, BI_RGB, 0, 0, 0, 0, 0}, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
    const auto *logoInfo = reinterpret_cast<const BITMAPINFO *>(&lb);
    SetStretchBltMode(dc, COLORONCOLOR);
    const LONG logoLeft = width - margin - 1200;
    ok &= StretchDIBits(dc, logoLeft + 301, drawTop + 100, 600, 260, 0, 0, 600, 260, logo.data(), logoInfo,
                        DIB_RGB_COLORS, SRCCOPY) != GDI_ERROR;
    ok &= StretchDIBits(dc, logoLeft, drawTop + 500, 1200, 520, 0, 0, 600, 260, logo.data(), logoInfo,
                        DIB_RGB_COLORS, SRCCOPY) != GDI_ERROR;

    // The page number, in the printer's Courier.
    std::u16string number = u"Page " + plat::to_u16(std::to_string(page)) + u" of " + plat::to_u16(std::to_string(pages));
    ok &= Text(dc, courier, margin, height - margin, number);

    DeleteObject(bold);
    DeleteObject(italic);
    DeleteObject(courier);
    DeleteObject(arial);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(frame);
    return ok;
}

}  // namespace

int main(int argc, char **argv) {
    int pages = 1;
    bool direct = false;
    std::vector<std::string> sets;
    std::string watermark;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help") return Usage(stdout);
        if (a == "--direct") {
            direct = true;
        } else if ((a == "--pages" || a == "--set" || a == "--watermark") && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "--watermark") {
                if (v.empty()) {
                    fprintf(stderr, "ov910-sample: --watermark takes the text of a watermark\n");
                    return 2;
                }
                watermark = v;
                continue;
            }
            if (a == "--set") {
                sets.push_back(v);
                continue;
            }
            char *end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || n < 1 || n > 999) {
                fprintf(stderr, "ov910-sample: --pages takes a number from 1 to 999, not \"%s\"\n", v.c_str());
                return 2;
            }
            pages = static_cast<int>(n);
        } else {
            fprintf(stderr, "ov910-sample: unknown option or missing value: %s\n", a.c_str());
            return Usage(stderr);
        }
    }
    std::vector<SettingField> fields = ov910tools::SettingFields();
    std::vector<Change> changes;
    for (const std::string &s : sets) {
        Change c;
        std::string error = ParseSetting(s, fields, c);
        if (!error.empty()) {
            fprintf(stderr, "ov910-sample: %s\n", error.c_str());
            return 2;
        }
        changes.push_back(std::move(c));
    }

    // A fresh root unless the caller chose one.
    if (const char *r = getenv("OV910_STATE_ROOT"); !r || !*r) {
        const char *tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ov910-sample-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            perror("ov910-sample: mkdtemp");
            return 1;
        }
        setenv("OV910_STATE_ROOT", pattern.c_str(), 1);
    }
    std::string root = plat::store::StateRoot();
    if (root.empty()) {
        fprintf(stderr, "ov910-sample: no state root\n");
        return 1;
    }
    printf("state root %s\n", root.c_str());
    // Other programs may print in the same root: this one names its own
    // job (and the one its journal player prints for it).
    if (!plat::spooler::RecordOwnJobs()) return Fail("cannot keep a record of the job");

    // A printer the root has keeps what was stored for it (its default
    // settings, port and administrators): it is defined only when missing.
    ov910tools::PrinterOptions options;
    std::string error;
    plat::spooler::PrinterDefinition defined;
    std::string folder;
    if (plat::spooler::GetPrinterDefinition(kPrinter, defined)) {
        folder = defined.driver_folder;
        printf("printer \"%s\" as the state root defines it, driver folder %s\n", options.name.c_str(),
               folder.c_str());
    } else {
        if (!ov910tools::DefineOv910Printer(options, error)) {
            fprintf(stderr, "ov910-sample: %s\n", error.c_str());
            return 1;
        }
        folder = ov910tools::DefaultDriverFolder();
        printf("printer \"%s\" defined, driver folder %s\n", options.name.c_str(), folder.c_str());
    }

    std::vector<BYTE> devmode = JobDevmode(changes, direct, folder, error);
    if (devmode.empty()) {
        fprintf(stderr, "ov910-sample: %s\n", error.c_str());
        return error.find("out of range") != std::string::npos ? 2 : 1;
    }
    if (!watermark.empty()) {
        error = SelectWatermark(devmode, watermark);
        if (!error.empty()) {
            fprintf(stderr, "ov910-sample: %s\n", error.c_str());
            return error.find("no watermark") != std::string::npos ? 2 : 1;
        }
        printf("watermark \"%s\"\n", watermark.c_str());
    }
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW *>(devmode.data()));
    if (!dc) return Fail("cannot open the printer");
    // A job that fails goes with its DC (an open document as an abort).
    auto failJob = [dc](const char *what) {
        const int code = Fail(what);
        DeleteDC(dc);
        return code;
    };
    const LONG xres = GetDeviceCaps(dc, HORZRES), yres = GetDeviceCaps(dc, VERTRES);
    const LONG xdpi = std::max(GetDeviceCaps(dc, LOGPIXELSX), 1), ydpi = std::max(GetDeviceCaps(dc, LOGPIXELSY), 1);
    printf("page %d x %d pixels at %d dpi, %d page%s\n", xres, yres, xdpi, pages, pages == 1 ? "" : "s");
    // Everything is drawn in 1/600 inch, whatever the resolution.
    const LONG width = MulDiv(xres, 600, xdpi), height = MulDiv(yres, 600, ydpi);
    const std::vector<BYTE> photo = Photo(480, 320), logo = Logo(600, 260);

    DOCINFOW di{sizeof di, u"OV 910 test page", nullptr, nullptr, 0};
    if (StartDocW(dc, &di) <= 0) return failJob("cannot start the document");
    for (int n = 1; n <= pages; ++n) {
        if (StartPage(dc) <= 0) return failJob("cannot start a page");
        SetMapMode(dc, MM_ANISOTROPIC);
        SetWindowExtEx(dc, width, height, nullptr);
        SetViewportExtEx(dc, xres, yres, nullptr);
        if (!DrawPage(dc, width, height, n, pages, photo, logo)) return failJob("cannot draw the page");
        if (EndPage(dc) <= 0) return failJob("cannot print the page");
    }
    const std::string spooled = plat::spooler::LastJobFile();
    // A job finished on the host goes to the journal player, which prints
    // the job of its own that reaches the printer; the end of the
    // document waits for it and fails with it.
    if (EndDoc(dc) <= 0) return failJob("the job was not printed");
    DeleteDC(dc);

    const std::string spool = plat::spooler::LastJobFile();
    if (spool.empty()) return Fail("the spooler wrote no job");
    if (spool != spooled) {
        printf("journal %s, printed by the journal player\n", spooled.c_str());
    } else if (spooled.rfind(plat::store::TempFolder(), 0) == 0) {
        fprintf(stderr, "ov910-sample: the journal player printed no job\n");
        return 1;
    }
    struct stat st;
    if (stat(spool.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        fprintf(stderr, "ov910-sample: the job reached no spool file (%s is missing)\n", spool.c_str());
        return 1;
    }
    printf("%s\n", spool.c_str());
    return 0;
}
