// The number lists of control texts ("min,max,page" of a scroll bar,
// "min,max,step,..." of a spinner, the ids of an owner-drawn button), read
// alike by the controls that show them and by the model that holds its
// settings to them.
#pragma once

#include <algorithm>

#include "plat/types.h"

namespace uicore {

// Up to `max` numbers of a window text separated by commas, the last
// ending at ";" or the end: each may have a leading "-" or "+", other
// characters are skipped, a missing number is 0.  Answers the numbers
// read.
inline int ParseNumberList(const WCHAR *text, LONG *out, int max) {
    int n = 0;
    for (int i = 0; i < max; ++i)
        out[i] = 0;
    if (!text)
        return 0;
    const WCHAR *p = text;
    while (n < max && *p && *p != u';') {
        bool negative = false, seen = false;
        long long v = 0;
        for (; *p && *p != u',' && *p != u';'; ++p) {
            if (*p >= u'0' && *p <= u'9') {
                v = std::min(v * 10 + (*p - u'0'), 0x80000000LL);
                seen = true;
            } else if (!seen && (*p == u'-' || *p == u'+')) {
                negative = *p == u'-';
            }
        }
        out[n++] = static_cast<LONG>(negative ? -v : std::min(v, 0x7fffffffLL));
        if (*p == u',')
            ++p;
    }
    return n;
}

}  // namespace uicore
