// System values, atoms, icons, cursors and bitmaps, fonts with fixed
// metrics, and the help recorder.
#include <map>

#include "internal.h"
#include "plat/dialog.h"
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
constexpr uintptr_t kBrushTag = 0x09000000;
constexpr uintptr_t kFontTag = 0x0A000000;
std::mutex g_misc_lock;
std::map<ImageKey, uintptr_t> g_images;

struct FontDesc {
    std::u16string face;
    int points;
    int weight;
};
std::vector<FontDesc> g_fonts;

std::vector<plat::user::HelpCall> g_help;

std::map<std::u16string, ATOM> g_atoms;
ATOM g_next_atom = 0xC000;

}  // namespace

namespace usr {

SIZE font_units(HFONT font) {
    uintptr_t v = reinterpret_cast<uintptr_t>(font);
    std::lock_guard<std::mutex> hold(g_misc_lock);
    if ((v & ~uintptr_t(0xffffff)) == kFontTag && (v & 0xffffff) < g_fonts.size()) return SIZE{6, 13};
    return SIZE{8, 16};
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
    case COLOR_BTNHIGHLIGHT: return 0xFFFFFF;
    case COLOR_MENU:
    case COLOR_BTNFACE:
    case COLOR_SCROLLBAR: return 0xC0C0C0;
    case COLOR_BTNSHADOW:
    case COLOR_GRAYTEXT: return 0x808080;
    case COLOR_HIGHLIGHT: return 0x800000;
    case COLOR_INFOBK: return 0xE1FFFF;
    default: return 0x000000;
    }
}

HBRUSH GetSysColorBrush(int index) {
    if (index < 0 || index > 30) return nullptr;
    return reinterpret_cast<HBRUSH>(kBrushTag | static_cast<uintptr_t>(index));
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
    if (!instance) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return static_cast<HBITMAP>(LoadImageW(instance, name, IMAGE_BITMAP, 0, 0, 0));
}

BOOL DestroyIcon(HICON) { return TRUE; }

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
    for (size_t i = 0; i < g_fonts.size(); ++i)
        if (usr::prop_key(g_fonts[i].face.c_str()) == key && g_fonts[i].points == points &&
            g_fonts[i].weight == weight)
            return reinterpret_cast<HFONT>(kFontTag | i);
    g_fonts.push_back(FontDesc{face, points, weight});
    return reinterpret_cast<HFONT>(kFontTag | (g_fonts.size() - 1));
}

bool DescribeFont(HFONT font, std::u16string &face, int &points, int &weight) {
    uintptr_t v = reinterpret_cast<uintptr_t>(font);
    std::lock_guard<std::mutex> hold(g_misc_lock);
    if ((v & ~uintptr_t(0xffffff)) != kFontTag || (v & 0xffffff) >= g_fonts.size()) return false;
    const FontDesc &d = g_fonts[v & 0xffffff];
    face = d.face;
    points = d.points;
    weight = d.weight;
    return true;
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
