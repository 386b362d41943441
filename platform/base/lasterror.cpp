#include "plat/types.h"
