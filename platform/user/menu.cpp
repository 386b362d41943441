// Menus: objects of items, MENU resources, the windows' menus and
// system menus.
#include <cstring>

#include "internal.h"
#include "plat/dialog.h"
#include "plat/resource.h"

namespace {

// Keeps menus in one table of slots and hands out handles that carry the slot number. An item may
// hold another menu's handle as its popup, so menus form trees, and the tree walks here are
// limited in depth. Templates and the exported calls both create menus through new_menu and turn
// handles back into slots through menu_of, under g_menu_lock. A window's menu and system menu are
// only handles stored in its record, guarded by g_lock; the two locks are not held together.
struct MenuItem {
    UINT flags = 0;
    UINT_PTR id = 0;
    HMENU popup = nullptr;
    std::u16string text;
};

// A destroyed menu keeps its slot with live false, so its handle is refused until the slot is used
// again. The next menu there has the same handle value.
struct Menu {
    std::vector<MenuItem> items;
    bool live = true;
};

// The high bits mark a menu handle and the low 24 hold the slot: slot 5 is 0x0B000005. A null
// handle lacks the mark and fails in menu_of.
constexpr uintptr_t kMenuTag = 0x0B000000;
constexpr UINT kStateBits = MF_CHECKED | MF_GRAYED | MF_DISABLED;
constexpr UINT SC_RESTORE_ = 0xF120, SC_SIZE_ = 0xF000, SC_MINIMIZE_ = 0xF020, SC_MAXIMIZE_ = 0xF030;

// Guards both tables below. It is not recursive: code that holds it must not call insert or the
// exported menu functions, which lock it themselves.
std::mutex g_menu_lock;
std::vector<Menu> g_menus;
std::vector<size_t> g_free_menus;   // slots of destroyed menus, made again

// Call with the lock held. Growing the table can move its menus, so a Menu pointer taken earlier
// must be looked up again afterwards.
HMENU new_menu() {
    size_t i = g_menus.size();
    if (!g_free_menus.empty()) {
        i = g_free_menus.back();
        g_free_menus.pop_back();
        g_menus[i] = Menu{};
    } else {
        g_menus.emplace_back();
    }
    return reinterpret_cast<HMENU>(kMenuTag | i);
}

// The pointer is good only while the lock is held and no menu is added. A handle that fails sets
// the last error.
Menu *menu_of(HMENU h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if ((v & ~uintptr_t(0xffffff)) != kMenuTag || (v & 0xffffff) >= g_menus.size() || !g_menus[v & 0xffffff].live) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return nullptr;
    }
    return &g_menus[v & 0xffffff];
}

// A menu and the popups it holds go; lock held.
void destroy_menu(HMENU h, int depth = 0) {
    Menu *m = menu_of(h);
    if (!m || depth > 16) return;
    // Marked dead before the popups are visited, so a popup that leads back here stops at menu_of
    // and the slot is not put on the free list twice.
    m->live = false;
    std::vector<MenuItem> items = std::move(m->items);
    m->items.clear();
    g_free_menus.push_back(reinterpret_cast<uintptr_t>(h) & 0xffffff);
    for (const MenuItem &item : items)
        if (item.popup) destroy_menu(item.popup, depth + 1);
}

// The item a command id or position names; by command the popups are
// searched too.
MenuItem *find_item(HMENU h, UINT item, UINT flags, int depth = 0) {
    Menu *m = menu_of(h);
    if (!m || depth > 16) return nullptr;
    // A position counts in this menu alone; popups are not entered.
    if (flags & MF_BYPOSITION) return item < m->items.size() ? &m->items[item] : nullptr;
    // This menu's own commands are tried before any popup, so an id used at both levels names the
    // outer item. Popup items themselves can be found only by position.
    for (MenuItem &it : m->items)
        if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == item) return &it;
    for (MenuItem &it : m->items)
        if (it.flags & MF_POPUP)
            if (MenuItem *found = find_item(it.popup, item, flags, depth + 1)) return found;
    return nullptr;
}

// Marks the last item of its level, in the flags word of the standard form and in the res word of
// the extended one.
constexpr WORD MF_END_ = 0x0080;

// Items of the standard form until the one marked last; lock held.
bool read_items(usr::TemplateReader &r, HMENU into, int depth) {
    if (depth > 16) return false;
    // Stops a list that never marks its end; such a template fails.
    for (int guard = 0; guard < 4096; ++guard) {
        WORD flags = r.get<WORD>();
        MenuItem item;
        // The end mark tells of the item's place in the template, not its state, so it is not
        // stored.
        item.flags = flags & ~MF_END_;
        // In the standard form a popup has no id: its text follows the flags at once, and its own
        // items follow the text.
        if (flags & MF_POPUP) {
            item.text = r.str();
            item.popup = new_menu();
            if (!read_items(r, item.popup, depth + 1)) return false;
        } else {
            item.id = r.get<WORD>();
            item.text = r.str();
            if (item.id == 0 && item.text.empty()) item.flags |= MF_SEPARATOR;
        }
        if (!r.ok()) return false;
        // Looked up anew for each item, because new_menu may have moved the table while a popup
        // was read.
        menu_of(into)->items.push_back(item);
        if (flags & MF_END_) return true;
    }
    return false;
}

// Items of the extended form; lock held. With res 0x81 the item is a popup and also the last: its
// own items are read first, then this level ends.
bool read_items_ex(usr::TemplateReader &r, HMENU into, int depth) {
    if (depth > 16) return false;
    for (int guard = 0; guard < 4096; ++guard) {
        // The text before may end off a four-byte boundary, and the next item starts on one.
        r.align4();
        DWORD type = r.get<DWORD>();
        DWORD st = r.get<DWORD>();
        DWORD id = r.get<DWORD>();
        WORD res = r.get<WORD>();
        MenuItem item;
        item.text = r.str();
        item.flags = (type & MF_SEPARATOR) | (st & kStateBits);
        item.id = id;
        if (res & 1) {
            r.align4();
            // Read only to step over it; otherwise the popup's items would be read four bytes too
            // early.
            r.get<DWORD>();
            item.flags |= MF_POPUP;
            item.popup = new_menu();
            if (!read_items_ex(r, item.popup, depth + 1)) return false;
        }
        if (!r.ok()) return false;
        menu_of(into)->items.push_back(item);
        if (res & MF_END_) return true;
    }
    return false;
}

// Takes the lock itself. A dead menu or popup handle returns false with nothing changed, and a
// position past the end appends.
bool insert(HMENU menu, size_t at, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    std::lock_guard<std::mutex> hold(g_menu_lock);
    Menu *m = menu_of(menu);
    if (!m) return false;
    MenuItem item;
    item.flags = flags & (kStateBits | MF_POPUP | MF_SEPARATOR);
    if (flags & MF_POPUP) {
        item.popup = reinterpret_cast<HMENU>(idOrPopup);
        if (!menu_of(item.popup)) return false;
    } else {
        item.id = idOrPopup;
    }
    if (text && !(flags & MF_SEPARATOR)) item.text = text;
    m->items.insert(m->items.begin() + static_cast<ptrdiff_t>(std::min(at, m->items.size())), item);
    return true;
}

}  // namespace

using namespace usr;

extern "C" {

HMENU CreateMenu() {
    std::lock_guard<std::mutex> hold(g_menu_lock);
    return new_menu();
}

HMENU CreatePopupMenu() { return CreateMenu(); }

BOOL DestroyMenu(HMENU menu) {
    std::lock_guard<std::mutex> hold(g_menu_lock);
    if (!menu_of(menu)) return FALSE;
    destroy_menu(menu);
    return TRUE;
}

// Each call builds a new menu from the resource, so a check mark set in one copy does not show in
// another.
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name) {
    HRSRC res = FindResourceW(instance, name, RT_MENU);
    if (!res) return nullptr;
    const void *data = LockResource(LoadResource(instance, res));
    return data ? plat::user::ParseMenuTemplate(data, SizeofResource(instance, res)) : nullptr;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    return insert(menu, SIZE_MAX, flags, idOrPopup, text);
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    // Turns a command id into a position among this menu's own items: with ids 10, 20, 30,
    // inserting at 20 gives position 1. An id not found appends. The lock must end with this
    // block, since insert takes it again.
    if (!(flags & MF_BYPOSITION)) {
        std::lock_guard<std::mutex> hold(g_menu_lock);
        Menu *m = menu_of(menu);
        if (!m) return FALSE;
        size_t at = m->items.size();
        for (size_t i = 0; i < m->items.size(); ++i)
            if (m->items[i].id == position) at = i;
        position = static_cast<UINT>(at);
    }
    return insert(menu, position, flags, idOrPopup, text);
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    std::lock_guard<std::mutex> hold(g_menu_lock);
    Menu *m = menu_of(menu);
    if (!m) return FALSE;
    for (size_t i = 0; i < m->items.size(); ++i)
        if ((flags & MF_BYPOSITION) ? i == position : m->items[i].id == position) {
            // Later items move down one position, so the loop must not go on after this.
            m->items.erase(m->items.begin() + static_cast<ptrdiff_t>(i));
            return TRUE;
        }
    return FALSE;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
    std::lock_guard<std::mutex> hold(g_menu_lock);
    // The check argument carries both the way to look the item up and the new mark.
    MenuItem *it = find_item(menu, item, check);
    if (!it) return 0xFFFFFFFF;
    DWORD old = it->flags & MF_CHECKED;
    it->flags = (it->flags & ~MF_CHECKED) | (check & MF_CHECKED);
    return old;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
    std::lock_guard<std::mutex> hold(g_menu_lock);
    MenuItem *it = find_item(menu, item, enable);
    // Zero already means the item was enabled, so a missing item needs another answer.
    if (!it) return -1;
    BOOL old = static_cast<BOOL>(it->flags & (MF_GRAYED | MF_DISABLED));
    it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return old;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    std::lock_guard<std::mutex> hold(g_menu_lock);
    MenuItem *it = find_item(menu, item, flags);
    if (!it) return 0xFFFFFFFF;
    UINT st = it->flags & (kStateBits | MF_SEPARATOR | MF_POPUP);
    // A popup's item count goes above the low byte: three items and no other state give 0x310.
    if (it->flags & MF_POPUP)
        if (Menu *sub = menu_of(it->popup)) st |= static_cast<UINT>(sub->items.size()) << 8;
    return st;
}

int GetMenuItemCount(HMENU menu) {
    std::lock_guard<std::mutex> hold(g_menu_lock);
    Menu *m = menu_of(menu);
    // Minus one tells a dead handle from an empty menu, which gives 0.
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    std::lock_guard<std::mutex> hold(g_menu_lock);
    Menu *m = menu_of(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return 0xFFFFFFFF;
    const MenuItem &it = m->items[static_cast<size_t>(position)];
    return (it.flags & MF_POPUP) ? 0xFFFFFFFF : static_cast<UINT>(it.id);
}

HMENU GetSubMenu(HMENU menu, int position) {
    std::lock_guard<std::mutex> hold(g_menu_lock);
    Menu *m = menu_of(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return nullptr;
    return m->items[static_cast<size_t>(position)].popup;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR out, int maxCount, UINT flags) {
    std::lock_guard<std::mutex> hold(g_menu_lock);
    MenuItem *it = find_item(menu, item, flags);
    if (!it) return 0;
    // Without a buffer the answer is the text's length, not counting a terminator.
    if (!out || maxCount <= 0) return static_cast<int>(it->text.size());
    return static_cast<int>(plat::wcopy(out, static_cast<size_t>(maxCount), it->text.c_str()));
}

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        Window *w = find_window(hwnd);
        if (!w) return nullptr;
        if (revert) {
            // Reverting only clears the record; the next call without revert builds a standard
            // menu again.
            w->sysmenu = nullptr;
            return nullptr;
        }
        if (w->sysmenu) return w->sysmenu;
    }
    // Built with g_lock released, because these calls take the menu lock.
    HMENU m = CreatePopupMenu();
    AppendMenuW(m, MF_STRING, SC_RESTORE_, u"&Restore");
    AppendMenuW(m, MF_STRING, SC_MOVE, u"&Move");
    AppendMenuW(m, MF_STRING, SC_SIZE_, u"&Size");
    AppendMenuW(m, MF_STRING, SC_MINIMIZE_, u"Mi&nimize");
    AppendMenuW(m, MF_STRING, SC_MAXIMIZE_, u"Ma&ximize");
    AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(m, MF_STRING, SC_CLOSE, u"&Close");
    std::lock_guard<std::mutex> hold(g_lock);
    // The window may have gone while no lock was held, so the earlier pointer cannot be used.
    Window *w = find_window(hwnd);
    if (!w) return nullptr;
    // Another thread may have stored its menu meanwhile; that one stays, so callers get the same
    // handle.
    if (!w->sysmenu) w->sysmenu = m;
    return w->sysmenu;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd);
    // Child windows cannot have a menu; GetMenu likewise answers null for them.
    if (!w || w->parent) return FALSE;
    w->menu = menu;
    return TRUE;
}

HMENU GetMenu(HWND hwnd) {
    std::lock_guard<std::mutex> hold(g_lock);
    Window *w = find_window(hwnd);
    return w && !w->parent ? w->menu : nullptr;
}

BOOL DrawMenuBar(HWND hwnd) { return IsWindow(hwnd); }

}  // extern "C"

namespace plat::user {

// The offset counts from the end of the two header words: 4 puts the first item at byte 8. Version
// 1 selects the extended form, any other the standard one. The lock stays held throughout, as the
// item readers need it.
HMENU ParseMenuTemplate(const void *data, size_t size) {
    usr::TemplateReader r(static_cast<const BYTE *>(data), size);
    WORD version = r.get<WORD>();
    WORD offset = r.get<WORD>();
    std::lock_guard<std::mutex> hold(g_menu_lock);
    HMENU menu = new_menu();
    r.skip(offset);
    bool ok = version == 1 ? read_items_ex(r, menu, 0) : read_items(r, menu, 0);
    // A template that breaks off partway gives no menu, not a partial one.
    if (!ok || !r.ok()) {
        destroy_menu(menu);
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return menu;
}

}  // namespace plat::user
