// The common controls library stand-in.  Its controls and property sheets
// are the window system's (plat_user, loaded with this module); what a
// caller of the old systems needs from the module itself is that it
// loads.
#include "plat/base.h"
#include "plat/controls.h"
