// The font description that font enumeration hands out: the logical font
// with the face's full name and style name.  Stored as it stands in the
// font manager's database file, so the layout is fixed (284 bytes, no
// padding).
#pragma once

#include <cstddef>

#include "plat/ddi.h"
#include "plat/types.h"

constexpr size_t LF_FULLFACESIZE = 64;

struct ENUMLOGFONTW {
    LOGFONTW elfLogFont;
    WCHAR elfFullName[LF_FULLFACESIZE];
    WCHAR elfStyle[LF_FACESIZE];
};
static_assert(sizeof(ENUMLOGFONTW) == 284);
static_assert(offsetof(ENUMLOGFONTW, elfFullName) == 92);
static_assert(offsetof(ENUMLOGFONTW, elfStyle) == 220);
using PENUMLOGFONTW = ENUMLOGFONTW *;
