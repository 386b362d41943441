// Secure print and delayed print: the ID's scrambled form, the values
// each user keeps (the last ID, the covers' paper size, the accounting
// ids), and the two dialogs of the output tab's buttons.

#include <cstdio>
#include <cstring>

#include "joboptions.h"
#include "plat/base.h"
#include "plat/controls.h"
#include "plat/dialog.h"
#include "plat/resource.h"
#include "plat/store.h"
#include "plat/user.h"
#include "printerif.h"

namespace printerif {

// Asks for a secure print ID and a delayed print time in two modal dialogs, and keeps texts in
// fixed-size fields and in registry values of the current user. Each opener passes a struct on its
// own stack through DialogBoxParamW; the dialog procedure keeps the pointer in DWLP_USER and
// writes the caller's string only on OK, so a cancelled dialog leaves it unchanged. Both
// procedures filter their edits on EN_CHANGE, and the later conversions rely on that. The
// scrambling stands apart from the dialogs, which handle the plain digits.
const char16_t kUserSecureId[] = u"Printers\\Tvk\\SPPs";
const char16_t kUserCovers[] = u"Printers\\Tvk\\UICOVERS";
const char16_t kUserAccount[] = u"Printers\\Tvk\\ACCT_ID";
const char16_t kUserId[] = u"Printers\\Tvk\\ACCT_UID";

namespace {


// The key is shared with the port monitor, which turns the record's ID
// back.  An administrator may set another one for both sides (ten bytes
// under the machine's driver data); without it both use this one.
const char16_t kKeyPath[] = u"SOFTWARE\\Tavik\\Brellway\\Print Drivers";
// The built-in key is complete before the registry is looked at, so every failure below simply
// leaves it in force.
void BuildKey(unsigned char key[kSecureIdMax]) {
    unsigned char k = 0x5A;
    for (size_t i = 0; i < kSecureIdMax; ++i) {
        // The casts keep the arithmetic modulo 256. Another constant here would change every
        // scrambled ID, and the port monitor could no longer turn them back.
        key[i] = static_cast<unsigned char>(k ^ (0x11 * (i + 1)));
        k = static_cast<unsigned char>(k * 5 + 3);
    }
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKeyPath, 0, KEY_READ, &h) != ERROR_SUCCESS) return;
    // Read into a buffer of its own, so that a value of the wrong type or length cannot leave a
    // half-replaced key. A shorter value fails the size test, a longer one the query itself.
    unsigned char set[kSecureIdMax];
    DWORD size = sizeof set, type = 0;
    if (RegQueryValueExW(h, u"SecurePrintKey", nullptr, &type, set, &size) == ERROR_SUCCESS && type == REG_BINARY &&
        size == sizeof set)
        std::memcpy(key, set, sizeof set);
    RegCloseKey(h);
}

void SetItemString(HWND dlg, int item, const _MCB *mcb, UINT id) {
    // A string the language library does not give leaves the template's own text in place.
    std::u16string text = LangString(mcb, id);
    if (!text.empty()) SetDlgItemTextW(dlg, item, text.c_str());
}

std::u16string ItemText(HWND dlg, int item, int max) {
    // `max` leaves out the closing zero, so the buffer and the count passed are one larger. The
    // zero fill makes an item without text read as empty.
    std::vector<WCHAR> buf(static_cast<size_t>(max) + 1, 0);
    GetDlgItemTextW(dlg, item, buf.data(), max + 1);
    return std::u16string(buf.data());
}

void Help(HWND dlg, DWORD context) {
    OpenHelp(dlg, HELP_CONTEXT, context);
}

// Help popups: the item's context, or none.
bool HelpPopup(LPARAM l, std::initializer_list<std::pair<int, DWORD>> contexts) {
    auto *info = reinterpret_cast<const HELPINFO *>(l);
    if (!info) return false;
    for (auto [item, context] : contexts)
        if (info->iCtrlId == item) {
            OpenHelp(static_cast<HWND>(info->hItemHandle), HELP_CONTEXTPOPUP, context);
            return true;
        }
    // An item not listed returns false, which the dialog procedures pass on as their result, so
    // the message gets the default handling.
    return false;
}

// ---- Secure print ----

struct SecureDialog {
    const _MCB *mcb;
    std::u16string *id;
    // At most kSecureIdMax digits, since the key has no byte for a further one.
    int max;
};

constexpr int kIdEdit = 4501, kConfirmEdit = 4502, kSecureHelp = 4505;

INT_PTR SecurePrintDlgProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    // Null until WM_INITDIALOG has stored it; messages can arrive before that, hence the check
    // under WM_COMMAND.
    auto *d = reinterpret_cast<SecureDialog *>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG: {
        d = reinterpret_cast<SecureDialog *>(l);
        SetWindowLongPtrW(dlg, DWLP_USER, l);
        ShowWindow(dlg, SW_SHOW);
        for (int edit : {kIdEdit, kConfirmEdit})
            SendDlgItemMessageW(dlg, edit, EM_LIMITTEXT, static_cast<WPARAM>(d->max), 0);
        const std::pair<int, UINT> texts[] = {{kSecureHelp, 7138}, {IDCANCEL, 7136}, {IDOK, 7135}, {4507, 7616},
                                              {4508, 7608},        {4509, 7609},     {4510, 7611}, {4506, 7622}};
        for (auto [item, id] : texts) SetItemString(dlg, item, d->mcb, id);
        std::u16string title = LangString(d->mcb, 7606);
        if (!title.empty()) SetWindowTextW(dlg, title.c_str());
        // The ID goes in before the confirmation: a single-line edit reports EN_CHANGE for this
        // too, and that handler empties the confirmation for three digits or fewer. It may also
        // move the focus for an ID of full length, so SetFocus comes last, and FALSE keeps the
        // dialog manager from changing it.
        SetDlgItemTextW(dlg, kIdEdit, d->id->c_str());
        SetDlgItemTextW(dlg, kConfirmEdit, d->id->c_str());
        EnableWindow(GetDlgItem(dlg, kConfirmEdit), d->id->size() > 3);
        SetFocus(GetDlgItem(dlg, kIdEdit));
        return FALSE;
    }
    case WM_COMMAND: {
        if (!d) return FALSE;
        const int item = LOWORD(w);
        if (item == kIdEdit && HIWORD(w) == EN_CHANGE) {
            // Digits only: what is not a digit goes at once.
            std::u16string text = ItemText(dlg, kIdEdit, d->max), digits;
            for (char16_t c : text)
                if (c >= u'0' && c <= u'9') digits.push_back(c);
            // Setting the text raises EN_CHANGE again, nested in this one. \"12a4\" becomes
            // \"124\", the inner call finds nothing to remove, and the recursion ends there.
            if (digits != text) SetDlgItemTextW(dlg, kIdEdit, digits.c_str());
            HWND confirm = GetDlgItem(dlg, kConfirmEdit);
            if (digits.size() <= 3) SetDlgItemTextW(dlg, kConfirmEdit, u"");
            // Enabled before the focus may move to it, because a disabled window cannot take the
            // focus.
            EnableWindow(confirm, digits.size() > 3);
            if (digits.size() >= static_cast<size_t>(d->max)) SetFocus(confirm);
            return TRUE;
        }
        if (item == IDOK) {
            std::u16string id = ItemText(dlg, kIdEdit, d->max), again = ItemText(dlg, kConfirmEdit, d->max);
            // One to three typed digits fail here as well, because their confirmation was emptied.
            // The dialog then stays open.
            if (id.empty() || id != again) {
                std::u16string text = LangString(d->mcb, 7613);
                // The message's first \"4\" stands where the limit belongs: with a limit of 10 it
                // reads \"10\".
                size_t four = text.find(u'4');
                if (four != std::u16string::npos) text.replace(four, 1, plat::to_u16(std::to_string(d->max)));
                std::u16string caption = LangString(d->mcb, 7615);
                MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK);
                return TRUE;
            }
            *d->id = id;
            EndDialog(dlg, IDOK);
            return TRUE;
        }
        if (item == IDCANCEL) {
            EndDialog(dlg, IDCANCEL);
            return TRUE;
        }
        if (item == kSecureHelp) {
            Help(dlg, 6571);
            return TRUE;
        }
        return FALSE;
    }
    case WM_HELP:
        return HelpPopup(l, {{IDOK, 3}, {IDCANCEL, 3}, {kIdEdit, 6571}, {4507, 6571}, {kConfirmEdit, 6572},
                             {4508, 6572}});
    default:
        return FALSE;
    }
}

// ---- Delayed print ----

struct DelayDialog {
    const _MCB *mcb;
    // The caller's four digits, hour then minute: read at the start, written on OK.
    std::u16string *hhmm;
    HWND updown;
    // Made when the static item is first painted; DelayPrintDialog deletes it.
    HBRUSH brush;
};

constexpr int kHourEdit = 5501, kMinuteEdit = 5502, kUpDown = 5509;

// Binds the up-down control to an edit with that edit's range.
void BindUpDown(HWND dlg, DelayDialog *d, int edit) {
    HWND e = GetDlgItem(dlg, edit);
    SendMessageW(d->updown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(e), 0);
    // The range must precede the position, which the control clamps: minute 45 set under the
    // hours' range would become 23. MAKELONG takes the upper limit first.
    SendMessageW(d->updown, UDM_SETRANGE, 0, MAKELONG(edit == kHourEdit ? 23 : 59, 0));
    std::u16string text = ItemText(dlg, edit, 2);
    int value = text.empty() ? 0 : std::stoi(plat::to_utf8(text.c_str()));
    SendMessageW(d->updown, UDM_SETPOS, 0, MAKELONG(value, 0));
}

std::u16string TwoDigits(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return plat::to_u16(buf);
}

INT_PTR DelayPrintDlgProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    auto *d = reinterpret_cast<DelayDialog *>(GetWindowLongPtrW(dlg, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG: {
        d = reinterpret_cast<DelayDialog *>(l);
        SetWindowLongPtrW(dlg, DWLP_USER, l);
        ShowWindow(dlg, SW_SHOW);
        // The ":" between the hour and the minute edits keeps its text.
        const std::pair<int, UINT> texts[] = {
            {IDCANCEL, 7136}, {IDOK, 7135}, {5503, 7622}, {5506, 7628}, {5508, 7212}};
        for (auto [item, id] : texts) SetItemString(dlg, item, d->mcb, id);
        std::u16string title = LangString(d->mcb, 7553);
        if (!title.empty()) SetWindowTextW(dlg, title.c_str());
        for (int edit : {kHourEdit, kMinuteEdit}) SendDlgItemMessageW(dlg, edit, EM_LIMITTEXT, 2, 0);
        RECT r{};
        GetWindowRect(GetDlgItem(dlg, kMinuteEdit), &r);
        POINT at{r.right, r.top};
        ScreenToClient(dlg, &at);
        // One control serves both edits and stays at the right of the minutes. It is created
        // before the edits get their text, because their EN_CHANGE handler sends it messages.
        // Without UDS_SETBUDDYINT it does not write to its buddy, so WM_VSCROLL does, with two
        // digits.
        d->updown = CreateWindowExW(0, UPDOWN_CLASSW, u"", WS_CHILD | WS_VISIBLE, at.x, at.y, 12, r.bottom - r.top,
                                    dlg, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kUpDown)), nullptr, nullptr);
        // Anything but a valid time has become \"1200\" here, so both substr calls find their two
        // digits.
        const std::u16string t = plat::to_u16(DelayTimeShown(plat::to_utf8(d->hhmm->c_str())));
        SetDlgItemTextW(dlg, kHourEdit, t.substr(0, 2).c_str());
        SetDlgItemTextW(dlg, kMinuteEdit, t.substr(2, 2).c_str());
        SetFocus(GetDlgItem(dlg, kHourEdit));
        // Follows the filling of the edits, since the starting position is read from the hour's
        // text.
        BindUpDown(dlg, d, kHourEdit);
        return FALSE;
    }
    case WM_VSCROLL:
        // The up-down control's new position is its buddy's number.
        if (d && reinterpret_cast<HWND>(l) == d->updown) {
            HWND buddy = reinterpret_cast<HWND>(SendMessageW(d->updown, UDM_GETBUDDY, 0, 0));
            // The edit's EN_CHANGE sends the same number back to the control, so the exchange
            // settles at once.
            if (buddy) SetWindowTextW(buddy, TwoDigits(static_cast<int>(SendMessageW(d->updown, UDM_GETPOS, 0, 0))).c_str());
            return TRUE;
        }
        return FALSE;
    case WM_COMMAND: {
        if (!d) return FALSE;
        const int item = LOWORD(w);
        if ((item == kHourEdit || item == kMinuteEdit) && HIWORD(w) == EN_SETFOCUS) {
            // The arrows act on whichever edit had the focus last.
            BindUpDown(dlg, d, item);
            return TRUE;
        }
        if ((item == kHourEdit || item == kMinuteEdit) && HIWORD(w) == EN_CHANGE) {
            std::u16string text = ItemText(dlg, item, 2), digits;
            for (char16_t c : text)
                if (c >= u'0' && c <= u'9') digits.push_back(c);
            const int limit = item == kHourEdit ? 24 : 60;
            // Too large a number keeps its first digit: \"27\" hours become \"2\", \"75\" minutes
            // \"7\". Two characters at most keep std::stoi in range.
            if (!digits.empty() && std::stoi(plat::to_utf8(digits.c_str())) >= limit) digits.resize(1);
            if (digits != text) {
                SetDlgItemTextW(dlg, item, digits.c_str());
                // Replacing the text puts the caret at the start, so it is moved behind the digits
                // for the next key.
                SendDlgItemMessageW(dlg, item, EM_SETSEL, digits.size(), static_cast<LPARAM>(digits.size()));
            }
            // The arrows step from what the edit shows, typed or not.
            if (reinterpret_cast<HWND>(SendMessageW(d->updown, UDM_GETBUDDY, 0, 0)) == GetDlgItem(dlg, item))
                SendMessageW(d->updown, UDM_SETPOS, 0,
                             MAKELONG(digits.empty() ? 0 : std::stoi(plat::to_utf8(digits.c_str())), 0));
            return TRUE;
        }
        if ((item == kHourEdit || item == kMinuteEdit) && HIWORD(w) == EN_KILLFOCUS) {
            std::u16string text = ItemText(dlg, item, 2);
            // \"7\" is padded to \"07\" and an empty edit becomes \"00\".
            int v = text.empty() ? 0 : std::stoi(plat::to_utf8(text.c_str()));
            SetDlgItemTextW(dlg, item, TwoDigits(v).c_str());
            return TRUE;
        }
        if (item == IDOK) {
            // The time as the dialog shows it once both edits are left.
            std::u16string time;
            // Enter can choose OK while an edit still has the focus and is not yet padded: \"7\"
            // and an empty minute give \"0700\".
            for (int edit : {kHourEdit, kMinuteEdit}) {
                std::u16string text = ItemText(dlg, edit, 2);
                time += TwoDigits(text.empty() ? 0 : std::stoi(plat::to_utf8(text.c_str())));
            }
            *d->hhmm = time;
            EndDialog(dlg, IDOK);
            return TRUE;
        }
        if (item == IDCANCEL) {
            EndDialog(dlg, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    case WM_CTLCOLORSTATIC:
        if (d && reinterpret_cast<HWND>(l) == GetDlgItem(dlg, 5506)) {
            auto dc = reinterpret_cast<HDC>(w);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, GetSysColor(COLOR_WINDOW));
            // The system paints with the returned brush after this call, so it must outlive the
            // message; one brush serves every repaint.
            if (!d->brush) d->brush = CreateSolidBrush(GetSysColor(COLOR_BTNHIGHLIGHT));
            return reinterpret_cast<INT_PTR>(d->brush);
        }
        return FALSE;
    case WM_HELP:
        return HelpPopup(l, {{IDOK, 3}, {IDCANCEL, 3}, {kHourEdit, 4113}, {kMinuteEdit, 4113}, {5503, 4113},
                             {5508, 4113}});
    default:
        return FALSE;
    }
}

}  // namespace

// XOR undoes itself, so a second call with the same key restores the text. Characters past
// kSecureIdMax are dropped.
std::string ScrambleSecureId(const std::string &text) {
    unsigned char key[kSecureIdMax];
    BuildKey(key);
    std::string out = text.substr(0, kSecureIdMax);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) ^ key[i]);
    return out;
}

bool ReadUserValue(const char16_t *key, std::string &bytes, size_t max) {
    // Cleared first, so every false return leaves `bytes` empty. A value longer than `max` is a
    // failure, not a shortened text.
    bytes.clear();
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    std::string buf(max, '\0');
    DWORD size = static_cast<DWORD>(max), type = 0;
    LONG rc = RegQueryValueExW(k, u"PCL", nullptr, &type, reinterpret_cast<BYTE *>(buf.data()), &size);
    RegCloseKey(k);
    if (rc != ERROR_SUCCESS || type != REG_BINARY || size > max) return false;
    buf.resize(size);
    // A text field: up to its first zero.
    bytes = buf.substr(0, buf.find('\0'));
    return true;
}

bool WriteUserValue(const char16_t *key, const std::string &bytes) {
    HKEY k = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &k,
                        nullptr) != ERROR_SUCCESS)
        return false;
    // Stored without a closing zero; ReadUserValue goes by the stored size and accepts a value
    // with none.
    LONG rc = RegSetValueExW(k, u"PCL", 0, REG_BINARY, reinterpret_cast<const BYTE *>(bytes.data()),
                             static_cast<DWORD>(bytes.size()));
    RegCloseKey(k);
    return rc == ERROR_SUCCESS;
}

std::string FieldText(const void *field, size_t size) {
    const char *p = static_cast<const char *>(field);
    // The search stops at `size`, so a field filled to its last byte needs no closing zero.
    const void *z = std::memchr(p, 0, size);
    return std::string(p, z ? static_cast<size_t>(static_cast<const char *>(z) - p) : size);
}

void SetFieldText(void *field, size_t size, const std::string &text) {
    if (size == 0) return;
    std::memset(field, 0, size);
    // The last byte stays zero: a field of 34 bytes takes 33 characters. The early return above
    // keeps size - 1 from wrapping round.
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

bool SecurePrintDialog(HWND parent, const _MCB *mcb, std::u16string &id, size_t max) {
    // The struct may live on the stack because DialogBoxParamW returns only after the dialog has
    // closed. If the dialog cannot be made, the result is not IDOK and `id` is untouched.
    SecureDialog d{mcb, &id, static_cast<int>(std::min(max, kSecureIdMax))};
    return DialogBoxParamW(mcb->hLangRes, MAKEINTRESOURCEW(4500), parent, SecurePrintDlgProc,
                           reinterpret_cast<LPARAM>(&d)) == IDOK;
}

bool DelayPrintDialog(HWND parent, const _MCB *mcb, std::u16string &hhmm) {
    DelayDialog d{mcb, &hhmm, nullptr, nullptr};
    INT_PTR r = DialogBoxParamW(mcb->hLangRes, MAKEINTRESOURCEW(5500), parent, DelayPrintDlgProc,
                                reinterpret_cast<LPARAM>(&d));
    // Only now, when the dialog can no longer paint with it.
    if (d.brush) DeleteObject(d.brush);
    return r == IDOK;
}

bool IsDelayTime(const std::string &hhmm) {
    if (hhmm.size() != 4) return false;
    for (char c : hhmm)
        if (c < '0' || c > '9') return false;
    // The characters are known to be digits here. \"2359\" passes, \"2400\" fails on the hour and
    // \"1260\" on the minute's first digit.
    return (hhmm[0] - '0') * 10 + (hhmm[1] - '0') < 24 && hhmm[2] < '6';
}

std::string DelayTimeShown(const std::string &stored) { return IsDelayTime(stored) ? stored : "1200"; }

}  // namespace printerif
