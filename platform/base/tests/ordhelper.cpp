// A library with an ordinal table, linked by a module that has none: the
// module's ordinals must not be taken from here.
#include "plat/module.h"

PLAT_EXPORT int HelperFunc() { return 7; }

PLAT_ORDINALS(PLAT_ORDINAL(1, HelperFunc));
