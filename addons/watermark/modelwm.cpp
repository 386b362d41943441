// The model-defined watermark: its sources, its drawing at the end of a
// page and the seeding of its profile section.
#include "modelwm.h"

#include <cstring>
#include <string>

#include "model_tables.h"
#include "plat/base.h"
#include "plat/store.h"
#include "wmlist.h"
#include "wmprint.h"

namespace {

// The bytes at a settings location, or null when there is none or it
// does not lie whole inside the block.
const BYTE *AtLocation(const _MCB *mcb, const BYTE *settings, DWORD size, DWORD location, DWORD bytes) {
    // Location 0 means the source names no setting. Callers test for that themselves when they
    // want a constant or literal instead.
    if (!location || !settings) return nullptr;
    // Bits 14-15 pick the area and bits 0-13 the offset in it: 0x4010 is area 1, offset 16, so the
    // bytes start at iDevmodeSize + 16.
    const DWORD area = (location >> 14) & 3, offset = location & 0x3FFF;
    const DWORD base = area == 1 ? mcb->iDevmodeSize : area == 3 ? mcb->iSaveDevmodeSize : 0;
    // The sum is taken in 64 bits so that large sizes cannot wrap round and pass the check.
    if (static_cast<uint64_t>(base) + offset + bytes > size) return nullptr;
    return settings + base + offset;
}

// A string of the settings, terminated within the block.
std::u16string SettingsString(const _MCB *mcb, const BYTE *settings, DWORD size, DWORD location) {
    const BYTE *p = AtLocation(mcb, settings, size, location, sizeof(WCHAR));
    if (!p) return {};
    std::u16string s;
    // The offset may be odd, so each character is copied out with memcpy instead of being read
    // through a WCHAR pointer.
    for (size_t at = static_cast<size_t>(p - settings); at + 1 < size; at += 2) {
        WCHAR c;
        std::memcpy(&c, settings + at, sizeof c);
        if (!c) return s;
        s += c;
    }
    return {};  // no terminator inside the block
}

// Scales v to ten-thousandths of the input range, then applies that share to the output span. With
// {0, 200, 100, 0}, v = 25 gives 2500, then 50, and since the outputs descend the result is 200 -
// 50 = 150.
LONG MapLinear(LONG v, const LONG *m) {
    const LONG inLo = m[0], out1 = m[1], inHi = m[2], out2 = m[3];
    if (v < inLo || v > inHi || inHi == inLo) return 0;
    const LONG lo = std::min(out1, out2), hi = std::max(out1, out2);
    const LONG g = MulDiv(hi - lo, MulDiv(v, 10000, inHi - inLo), 10000);
    return out1 < out2 ? lo + g : hi - g;
}

// A profile file the description names may be only a bare name in the
// Windows folder: a name from the settings must not steer the add-on's
// writes to another file.
bool BareFileName(const std::u16string &name) {
    // An empty name is refused too, so a description without a usable file name seeds nothing.
    if (name.empty() || name.size() > 64) return false;
    for (WCHAR c : name)
        if (c == u'\\' || c == u'/' || c == u':' || c < 0x20) return false;
    return name != u"." && name != u"..";
}

}  // namespace

// Searches from the end, so a later row with the same id overrides an earlier one. The result is
// also null when the matching row has no data.
const ModelWatermarkEntry *FindModelAddOnEntry(const _MCB *mcb, DWORD addOnId) {
    if (!mcb || !mcb->lpModelData || !mcb->lpModelData->lpModules) return nullptr;
    const MODELROOT *root = mcb->lpModelData;
    for (int i = root->iNumModules - 1; i >= 0; --i)
        if (root->lpModules[i].iId == static_cast<int32_t>(addOnId))
            return reinterpret_cast<const ModelWatermarkEntry *>(root->lpModules[i].lpData);
    return nullptr;
}

const ModelWatermarkDesc *FindModelWatermark(const _MCB *mcb) {
    const ModelWatermarkEntry *entry = FindModelAddOnEntry(mcb, ADDON_ID_WATERMARK);
    // The printer index is checked against nDescs before use. The table entry itself may still be
    // null, which callers take as no model watermark.
    if (!entry || !entry->lpDescs || mcb->iPrinterIndex >= entry->nDescs) return nullptr;
    return entry->lpDescs[mcb->iPrinterIndex];
}

LONG WatermarkSourceValue(const _MCB *mcb, const BYTE *settings, DWORD size, const WatermarkValueSource &s) {
    LONG v = s.iConstant;
    if (s.dwLocation) {
        const BYTE *p = AtLocation(mcb, settings, size, s.dwLocation, sizeof v);
        // A location that cannot be read yields 0, not the constant, and that 0 still goes through
        // the mapping below.
        v = 0;
        if (p) std::memcpy(&v, p, sizeof v);
    }
    if (s.iMapKind == 1 && s.lpMap) {
        // Pairs until from = -1; a model table is bounded by its own end.
        for (const LONG *m = s.lpMap; m[0] != -1; m += 2)
            if (m[0] == v) return m[1];
        return 0;
    }
    if (s.iMapKind == 2 && s.lpMap) return MapLinear(v, s.lpMap);
    return v;
}

void BuildModelWatermark(const _MCB *mcb, const ModelWatermarkDesc &d, const BYTE *settings, DWORD size,
                         ModelWatermark *w) {
    // Whatever the description leaves out stays zero: black, centred, and page rule 0, which draws
    // on no page.
    std::memset(w, 0, sizeof *w);
    auto value = [&](const WatermarkValueSource &s) { return WatermarkSourceValue(mcb, settings, size, s); };
    if (const WatermarkFontSources *f = d.lpFont) {
        std::u16string text = SettingsString(mcb, settings, size, f->text.dwLocation);
        // The fallback depends on the location, not on the string being empty, so a text the
        // settings leave blank stays blank. The face name below works the same way.
        if (!f->text.dwLocation) text = LanguageString(mcb, f->text.iStringId);
        plat::wcopy(w->szText, std::size(w->szText), text.c_str());
        std::u16string face = SettingsString(mcb, settings, size, f->face.dwLocation);
        if (!f->face.dwLocation && f->face.lpLiteral) face = f->face.lpLiteral;
        plat::wcopy(w->font.lfFaceName, LF_FACESIZE, face.c_str());
        w->iMode = value(f->mode);
        w->iPenWidth = value(f->penWidth);
        w->font.lfHeight = value(f->height);
        w->font.lfWidth = value(f->width);
        w->font.lfEscapement = value(f->escapement);
        w->font.lfOrientation = value(f->orientation);
        w->font.lfWeight = value(f->weight);
        w->font.lfItalic = static_cast<BYTE>(value(f->italic));
        w->font.lfUnderline = w->font.lfStrikeOut = static_cast<BYTE>(value(f->underlineStrikeOut));
        w->font.lfCharSet = static_cast<BYTE>(value(f->charSet));
        w->font.lfOutPrecision = static_cast<BYTE>(value(f->outPrecision));
        w->font.lfClipPrecision = static_cast<BYTE>(value(f->clipPrecision));
        w->font.lfQuality = static_cast<BYTE>(value(f->quality));
        w->font.lfPitchAndFamily = static_cast<BYTE>(value(f->pitchAndFamily));
    }
    if (d.lpColour)
        w->colour = RGB(static_cast<BYTE>(value(d.lpColour[0])), static_cast<BYTE>(value(d.lpColour[1])),
                        static_cast<BYTE>(value(d.lpColour[2])));
    if (d.lpPosition) {
        w->x = value(d.lpPosition[0]);
        w->y = value(d.lpPosition[1]);
    }
    if (d.lpPageRule) w->iPageRule = value(d.lpPageRule[0]);
}

LONG DrawModelWatermark(HDC dc, const _MCB *mcb, const BYTE *settings, LONG page) {
    const ModelWatermarkDesc *desc = FindModelWatermark(mcb);
    if (!desc) return 0;
    ModelWatermark w;
    BuildModelWatermark(mcb, *desc, settings, mcb->iCompleteDevmodeSize, &w);
    // Returning 1 without drawing still tells the caller that the model has a watermark, so the
    // user's is not drawn on skipped pages, such as page 2 under rule 2.
    if (!(w.iPageRule == 1 || (w.iPageRule == 2 && page == 1))) return 1;

    POINT offset{}, phys{};
    // Both points start at zero, so if these escapes fill in nothing, the size check below ends
    // the drawing.
    ExtEscape(dc, GETPRINTINGOFFSET, 0, nullptr, sizeof offset, reinterpret_cast<LPSTR>(&offset));
    ExtEscape(dc, GETPHYSPAGESIZE, 0, nullptr, sizeof phys, reinterpret_cast<LPSTR>(&phys));
    // The offset is taken off both sides, treating the margins as equal: 4960 wide with an offset
    // of 100 leaves 4760.
    const LONG width = phys.x - 2 * offset.x, height = phys.y - 2 * offset.y;
    const LONG dpi = GetDeviceCaps(dc, LOGPIXELSY);
    const LONG res = mcb->lpModelData ? mcb->lpModelData->iPaperUnits : 0;
    // dpi and res scale the values below and res is a divisor there, so both must be positive.
    if (width <= 0 || height <= 0 || dpi <= 0 || res <= 0) return 1;

    const int saved = BeginWatermarkDc(dc, width, height);
    if (!saved) return 1;

    LOGFONTW lf = w.font;
    // Points to device units: 48 points at 600 dpi become 400.
    lf.lfHeight = MulDiv(lf.lfHeight, dpi, 72);
    HFONT font = CreateFontIndirectW(&lf);
    if (font) SelectObject(dc, font);
    SetTextColor(dc, w.colour);
    const int len = static_cast<int>(plat::wlen(w.szText));
    // The escapement is in tenths of a degree, so 450 is passed as 45. The position is an offset
    // from the centre of the printable area, converted from model units: x = 300 with res 600 and
    // dpi 300 moves it 150 pixels.
    const POINT at = WatermarkTextStart(dc, w.szText, len, w.font.lfEscapement / 10,
                                        POINT{width / 2 + MulDiv(w.x, dpi, res), height / 2 + MulDiv(w.y, dpi, res)});

    HRGN area = CreateRectRgn(0, 0, width, height);
    // The DC keeps its own copy of the region, so the handle can be deleted at once.
    SelectClipRgn(dc, area);
    DeleteObject(area);
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    SetBkMode(dc, TRANSPARENT);
    // The pen width counts only in mode 2; mode 1 draws with R2_MASKPEN so that the text combines
    // with what is already on the page. The call after the text switches the outline off again.
    SendTextOutline(dc, 1, static_cast<DWORD>(w.iMode == 2 ? w.iPenWidth : 0), w.iMode == 1 ? R2_MASKPEN : R2_COPYPEN);
    ExtTextOutW(dc, at.x, at.y, 0, nullptr, w.szText, static_cast<UINT>(len), nullptr);
    SendTextOutline(dc, 0, 0, 0);
    RestoreDC(dc, saved);
    // The font can be deleted only after RestoreDC has deselected it.
    if (font) DeleteObject(font);
    return 1;
}

void SeedModelWatermarkProfile(const _MCB *mcb, const ModelWatermarkDesc &d, const BYTE *settings, DWORD size) {
    std::u16string file = SettingsString(mcb, settings, size, d.file.dwLocation);
    if (!d.file.dwLocation && d.file.lpFileName) file = d.file.lpFileName;
    if (!BareFileName(file) || !d.lpSeeds || !mcb->lpDeviceName) return;
    std::u16string section = d.file.lpSectionPrefix ? d.file.lpSectionPrefix : u"";
    const WCHAR *device = mcb->lpDeviceName->szName;
    section += u",";
    // The length is bounded by the array, since a device name that fills it need not have a
    // terminator.
    section.append(device, plat::wnlen(device, std::size(mcb->lpDeviceName->szName)));
    WCHAR keys[8];
    // With a null key the call lists the section's key names. Only whether there are any matters,
    // so the small buffer is enough, and a section that already has keys is left untouched.
    if (GetPrivateProfileStringW(section.c_str(), nullptr, u"", keys, std::size(keys), file.c_str()) > 0) return;
    for (const WatermarkSeedEntry *e = d.lpSeeds; e->iKeyId != -1; ++e) {
        // Each part adds its comma even when it yields no text, which keeps later fields in place.
        // A literal "A" followed by the number 45 gives "1,A,45".
        std::u16string value = u"1";
        for (const WatermarkSeedPart *p = e->lpParts; p && p->iKind != 0; ++p) {
            value += u",";
            if (p->iKind == 1 && p->lpLiteral) value += p->lpLiteral;
            if (p->iKind == 2) value += LanguageString(mcb, static_cast<UINT>(p->iValue));
            if (p->iKind == 3) value += plat::to_u16(std::to_string(p->iValue));
        }
        std::u16string key = LanguageString(mcb, static_cast<UINT>(e->iKeyId));
        if (!key.empty()) WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), file.c_str());
    }
}
