// A module without an ordinal table that links a library with one.
#include "plat/module.h"

extern "C" int HelperFunc();

PLAT_EXPORT int NoOrdCall() { return HelperFunc() + 1; }
