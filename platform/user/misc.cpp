// System values, atoms, icons, cursors and bitmaps, fonts with fixed
// metrics, and the help recorder.
#include <atomic>
#include <map>

#include "internal.h"
#include "plat/dialog.h"
#include "plat/gdi.h"
#include "plat/resource.h"
#include "plat/userscript.h"

namespace {

// Icons, cursors and bitmaps: one handle per (module, name, kind), kept
// for the life of the process.
struct ImageKey {
    HMODULE module;
    std::u16string name;
    UINT type;
    bool operator<(const ImageKey &o) const {
        if (module != o.module) return module < o.module;
        if (type != o.type) return type < o.type;
        return name < o.name;
    }
};
constexpr uintptr_t kImageTag = 0x06000000;
std::mutex g_misc_lock;
std::map<ImageKey, uintptr_t> g_images;

// Dialog fonts: real fonts of GDI, one per (face, points, weight) and kept
// for the process.  Layout measures them with the fixed metrics; they draw
// in one fixed face, whatever the template names, so that pictures of
// the dialogs look the same on every machine.
struct FontDesc {
    std::u16string face;
    int points;
    int weight;
    HFONT font;
};
std::vector<FontDesc> g_fonts;
HFONT g_system_font = nullptr;
constexpr char16_t kDrawingFace[] = u"Liberation Sans";

HFONT make_font(int pixels, int weight) {
    return CreateFontW(-pixels, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS,
                       PROOF_QUALITY, VARIABLE_PITCH | FF_SWISS, kDrawingFace);
}

// The system colours as brushes of GDI, made on first use and kept.
HBRUSH g_color_brushes[31] = {};

std::vector<plat::user::HelpCall> g_help;

std::map<std::u16string, ATOM> g_atoms;
ATOM g_next_atom = 0xC000;

}  // namespace

namespace usr {

SIZE font_units(HFONT font) {
    std::lock_guard<std::mutex> hold(g_misc_lock);
    for (const FontDesc &d : g_fonts)
        if (font && d.font == font) return SIZE{6, 13};
    return SIZE{8, 16};
}

HFONT system_font() {
    std::lock_guard<std::mutex> hold(g_misc_lock);
    if (!g_system_font) g_system_font = make_font(13, FW_BOLD);
    return g_system_font;
}

}  // namespace usr

extern "C" {

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN: return 1024;
    case SM_CYSCREEN: return 768;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 16;
    case SM_CYCAPTION: return 18;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 19;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    default: return 0;
    }
}

DWORD GetSysColor(int index) {
    switch (index) {
    case COLOR_WINDOW:
    case COLOR_HIGHLIGHTTEXT:
    case COLOR_CAPTIONTEXT:
    case COLOR_BTNHIGHLIGHT: return 0xFFFFFF;
    case COLOR_MENU:
    case COLOR_BTNFACE:
    case COLOR_3DLIGHT:
    case COLOR_INACTIVECAPTIONTEXT:
    case COLOR_SCROLLBAR: return 0xC0C0C0;
    case COLOR_BTNSHADOW:
    case COLOR_INACTIVECAPTION:
    case COLOR_APPWORKSPACE:
    case COLOR_GRAYTEXT: return 0x808080;
    case COLOR_ACTIVECAPTION:
    case COLOR_HIGHLIGHT: return 0x800000;
    case COLOR_INFOBK: return 0xE1FFFF;
    default: return 0x000000;
    }
}

HBRUSH GetSysColorBrush(int index) {
    if (index < 0 || index > 30) return nullptr;
    std::lock_guard<std::mutex> hold(g_misc_lock);
    HBRUSH &b = g_color_brushes[index];
    if (!b) b = CreateSolidBrush(GetSysColor(index));
    return b;
}

ATOM GlobalAddAtomW(LPCWSTR name) {
    if (!name) return 0;
    if (IS_INTRESOURCE(name)) return LOWORD(reinterpret_cast<uintptr_t>(name));
    std::u16string key = usr::prop_key(name);
    std::lock_guard<std::mutex> hold(g_misc_lock);
    auto it = g_atoms.find(key);
    if (it != g_atoms.end()) return it->second;
    if (g_next_atom == 0xFFFF) return 0;
    return g_atoms[key] = g_next_atom++;
}

HANDLE LoadImageW(HINSTANCE hInstance, LPCWSTR name, UINT type, int, int, UINT) {
    if (!name || (type != IMAGE_ICON && type != IMAGE_CURSOR && type != IMAGE_BITMAP)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A bitmap is the caller's to delete: a new one every time.
    if (type == IMAGE_BITMAP) return LoadBitmapW(hInstance, name);
    if (hInstance) {
        LPCWSTR rt = type == IMAGE_ICON ? RT_GROUP_ICON : type == IMAGE_CURSOR ? RT_GROUP_CURSOR : RT_BITMAP;
        if (!FindResourceW(hInstance, name, rt)) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
    } else {
        // The stock images: ids 32512 and up.
        if (!IS_INTRESOURCE(name) || LOWORD(reinterpret_cast<uintptr_t>(name)) < 32512) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
    }
    std::lock_guard<std::mutex> hold(g_misc_lock);
    ImageKey key{hInstance, usr::prop_key(name), type};
    auto it = g_images.find(key);
    if (it == g_images.end()) it = g_images.emplace(key, kImageTag | (g_images.size() + 1)).first;
    return reinterpret_cast<HANDLE>(it->second);
}

HICON LoadIconW(HINSTANCE hInstance, LPCWSTR name) {
    return static_cast<HICON>(LoadImageW(hInstance, name, IMAGE_ICON, 0, 0, 0));
}

HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR name) {
    return static_cast<HCURSOR>(LoadImageW(hInstance, name, IMAGE_CURSOR, 0, 0, 0));
}

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
    HRSRC res = instance ? FindResourceW(instance, name, RT_BITMAP) : nullptr;
    if (!res) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return usr::bitmap_of_dib(LockResource(LoadResource(instance, res)), SizeofResource(instance, res));
}

BOOL DestroyIcon(HICON) { return TRUE; }

// The pointer's shape: kept for the process (there is no screen), so a
// caller can read back what it set.
namespace {
std::atomic<HCURSOR> g_cursor{nullptr};
}  // namespace

HCURSOR SetCursor(HCURSOR cursor) { return g_cursor.exchange(cursor); }
HCURSOR GetCursor() { return g_cursor.load(); }
BOOL DestroyCursor(HCURSOR) { return TRUE; }

BOOL WinHelpW(HWND, LPCWSTR helpFile, UINT command, ULONG_PTR data) {
    plat::user::RecordHelp(helpFile, command, data);
    return TRUE;
}

}  // extern "C"

namespace plat::user {

SIZE FontMetrics(HFONT font) { return usr::font_units(font); }

SIZE MeasureText(HFONT font, const std::u16string &text) {
    SIZE u = usr::font_units(font);
    return SIZE{u.cx * static_cast<LONG>(text.size()), u.cy};
}

HFONT DialogFont(const std::u16string &face, int points, int weight) {
    std::u16string key = usr::prop_key(face.c_str());
    std::lock_guard<std::mutex> hold(g_misc_lock);
    for (const FontDesc &d : g_fonts)
        if (usr::prop_key(d.face.c_str()) == key && d.points == points && d.weight == weight) return d.font;
    // Points at 96 pixels per inch, as the fixed metrics assume.
    const int pixels = points > 0 && points < 200 ? (points * 96 + 36) / 72 : 11;
    HFONT font = make_font(pixels, weight);
    if (!font) return nullptr;
    g_fonts.push_back(FontDesc{face, points, weight, font});
    return font;
}

bool DescribeFont(HFONT font, std::u16string &face, int &points, int &weight) {
    std::lock_guard<std::mutex> hold(g_misc_lock);
    for (const FontDesc &d : g_fonts)
        if (font && d.font == font) {
            face = d.face;
            points = d.points;
            weight = d.weight;
            return true;
        }
    return false;
}

std::vector<HelpCall> HelpCalls() {
    std::lock_guard<std::mutex> hold(g_misc_lock);
    return g_help;
}

void RecordHelp(const WCHAR *file, UINT command, ULONG_PTR data) {
    std::lock_guard<std::mutex> hold(g_misc_lock);
    g_help.push_back(HelpCall{file ? std::u16string(file) : std::u16string(), command, data});
}

void ClearHelpCalls() {
    std::lock_guard<std::mutex> hold(g_misc_lock);
    g_help.clear();
}

}  // namespace plat::user
