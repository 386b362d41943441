// Models whose module table names the font manager add-on.  The OV 910
// as delivered names none, so its device sheets show no font page; the
// tools and tests that show the page build such a model: the printer's
// own, with module row 7 (the row of a user-mode add-on without settings
// areas) naming R38eNF.DLL and, when given, other font data.
#pragma once

#include "fontdata.h"
#include "mcb.h"

namespace fontmgr {

// Font data for the tree page: dialog 101, the language library's menu
// 600 (cut 601, copy 602, paste 603, delete 604; delete all 605 and
// select none 606 have no item in it), two destinations named by strings
// 6502 and 6504.  The rest as the OV 910's.
extern const FONTMGRDATA TreeFontData;

// A model control block of the printer's model whose module row 7 names
// the font manager add-on, with `data` as its font data (null: the
// model's own).  Null with the last error when it cannot be built.  Free
// it with FreeModelControlBlock; the tables it names live on.
_MCB *CreateFontManagerModel(const WCHAR *printerName, HANDLE printer, const FONTMGRDATA *data);

}  // namespace fontmgr
