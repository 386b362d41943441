// Dialog templates read from a module's resources: the window system
// makes dialogs of them, and other readers look at their items (the
// ranges a model's dialogs give their controls) without one.
#include "plat/dialog.h"
#include "plat/resource.h"
#include "plat/template_reader.h"

namespace {

// Maps the predefined class atoms of the dialog template format to class names. An atom outside
// the table gives nullptr, and ParseDialogTemplate then rejects the whole template.
const char16_t *atom_class(WORD atom) {
    switch (atom) {
    case 0x80: return u"Button";
    case 0x81: return u"Edit";
    case 0x82: return u"Static";
    case 0x83: return u"ListBox";
    case 0x84: return u"ScrollBar";
    case 0x85: return u"ComboBox";
    default: return nullptr;
    }
}

}  // namespace

namespace plat::user {

// Reads the header, then `count` items, in the exact order the fields lie in the bytes, so no read
// may be dropped or swapped. On false, `t` may be partly filled; with null `data` it is not
// touched.
bool ParseDialogTemplate(const void *data, size_t size, DialogTemplate &t) {
    if (!data) return false;
    plat::TemplateReader r(static_cast<const BYTE *>(data), size);
    t = DialogTemplate{};
    WORD count;
    if (r.get<WORD>() == 1 && r.get<WORD>() == 0xFFFF) {
        t.extended = true;
        t.helpId = r.get<DWORD>();
        t.exStyle = r.get<DWORD>();
        t.style = r.get<DWORD>();
    } else {
        // The bytes just tested belong to the style of a plain template, so reading starts over
        // from the first byte.
        plat::TemplateReader again(static_cast<const BYTE *>(data), size);
        r = again;
        t.style = r.get<DWORD>();
        t.exStyle = r.get<DWORD>();
    }
    count = r.get<WORD>();
    t.x = r.get<short>();
    t.y = r.get<short>();
    t.cx = r.get<short>();
    t.cy = r.get<short>();
    r.str_or_ord(t.menu, t.menuId);
    WORD classOrd = 0;
    r.str_or_ord(t.className, classOrd);
    t.title = r.str();
    if (t.style & DS_SETFONT) {
        t.hasFont = true;
        t.points = r.get<WORD>();
        if (t.extended) {
            t.weight = r.get<WORD>();
            // These two bytes are read only to step past them to the face name.
            r.get<BYTE>();
            r.get<BYTE>();
        }
        t.face = r.str();
    }
    // Tested before the loop, so a count read past the end is not used.
    if (!r.ok() || count > 1024) return false;
    for (WORD i = 0; i < count; ++i) {
        r.align4();
        DialogItemTemplate item;
        if (t.extended) {
            item.helpId = r.get<DWORD>();
            item.exStyle = r.get<DWORD>();
            item.style = r.get<DWORD>();
        } else {
            // The two styles come in the opposite order to the extended form.
            item.style = r.get<DWORD>();
            item.exStyle = r.get<DWORD>();
        }
        item.x = r.get<short>();
        item.y = r.get<short>();
        item.cx = r.get<short>();
        item.cy = r.get<short>();
        item.id = t.extended ? r.get<DWORD>() : r.get<WORD>();
        WORD atom = 0;
        r.str_or_ord(item.className, atom);
        if (atom) {
            const char16_t *name = atom_class(atom);
            if (!name) return false;
            item.className = name;
        }
        r.str_or_ord(item.title, item.titleId);
        WORD extra = r.get<WORD>();
        r.skip(extra);
        if (!r.ok()) return false;
        t.items.push_back(std::move(item));
    }
    return true;
}

const void *FindDialogTemplate(HINSTANCE instance, LPCWSTR name, size_t *size) {
    HRSRC res = FindResourceW(instance, name, RT_DIALOG);
    if (!res) return nullptr;
    const void *data = LockResource(LoadResource(instance, res));
    // Written only once the resource is found; 0 when its data cannot be locked.
    if (size) *size = data ? SizeofResource(instance, res) : 0;
    return data;
}

}  // namespace plat::user
