// Run-time sheet edits: string overrides and private control arrays of
// one open sheet, kept with its page state.
#pragma once

#include "uicore.h"
#include "uicore/sheet.h"

namespace uicore {

// The sheet's text for a string id, or NULL when it overrides none.
const WCHAR *StringOverride(_PAGESTATE *state, DWORD id);
// The controls a page or dialog of the sheet walks: its private copy once
// it has been edited, else the model's.
const _CONTROL *SheetControls(_PAGESTATE *state, const _TAB *tab, DWORD *count);
// Everything the edits made (the page state's end).
void ReleaseSheetEdits(_PAGESTATE *state);

// Slots 34 to 42.
BOOL AddStringOverride(_PAGESTATE *state, DWORD id, LPCWSTR text);
BOOL SetStringOverride(_PAGESTATE *state, DWORD id, LPCWSTR text);
BOOL RemoveStringOverride(_PAGESTATE *state, DWORD id);
BOOL InsertControlItem(_PAGESTATE *state, DWORD pageId, DWORD itemId, LONG group, LONG position,
                       const _Setting *item);
BOOL ReplaceControlItem(_PAGESTATE *state, DWORD pageId, DWORD itemId, LONG group, LONG position,
                        const _Setting *item);
BOOL DeleteControlItem(_PAGESTATE *state, DWORD pageId, DWORD itemId, LONG group, LONG position);
BOOL SetControlHideDependency(_PAGESTATE *state, DWORD pageId, DWORD itemId, LONG_PTR ignored, DEPPROG program);
BOOL SetControlDisableDependency(_PAGESTATE *state, DWORD pageId, DWORD itemId, LONG_PTR ignored, DEPPROG program);
BOOL HideAndDisableControl(_PAGESTATE *state, DWORD pageId, DWORD itemId);

}  // namespace uicore
