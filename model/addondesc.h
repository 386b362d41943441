// The add-on descriptor: what an add-on's `GetFuncTable` returns.  It
// declares the add-on's id, the sizes and default images of its settings
// areas, and the slots through which the other modules call it.
//
// An in-memory record: natural layout, field order as the add-ons know it;
// `iDescSignature` and `iDescSize` are version tags, not sizes.
#pragma once

#include <cstdint>

#include "plat/types.h"

struct _MCB;
struct _UIREQUEST;

constexpr DWORD ADDONDESC_SIGNATURE = 0x4d3;  // 1235
constexpr DWORD ADDONDESC_SIZE = 88;

constexpr DWORD ADDON_ID_WATERMARK = 6969;
constexpr DWORD ADDON_ID_FONTMANAGER = 5656;

// Slot 12: reserved; no module calls it.
using PFN_AddOnReserved = LONG (*)(LONG_PTR, LONG_PTR, LONG_PTR, LONG_PTR, LONG_PTR, LONG_PTR,
                                   LONG_PTR);
// Slot 14 (mcb, request, settings) -> 1 when pages were added.
using PFN_AddOnAddPropertyPages = LONG (*)(_MCB *mcb, _UIREQUEST *request, void *settings);
// Slot 15 (mcb, request, settings, flag).
using PFN_AddOnApplyPropertyPages = LONG (*)(_MCB *mcb, _UIREQUEST *request, void *settings,
                                             LONG_PTR flag);
// Slot 16 (mcb, device, settings, argument, add-on id, data, page count,
// devmode area, PS area): kernel mode, from action lists.
using PFN_AddOnScriptCallBack = LONG (*)(_MCB *mcb, void *device, void *settings, LONG_PTR argument,
                                         DWORD addOnId, LONG_PTR data, LONG pageCount,
                                         void *dmArea, void *psArea);
// Slot 19 (mcb, then the seven arguments of a document event).
using PFN_AddOnDocumentEvent = LONG (*)(_MCB *mcb, HANDLE printer, HDC dc, INT event, ULONG cbIn,
                                        void *in, ULONG cbOut, void *out);
// Slot 20 (window, mcb, reserved, add-on id, command).
using PFN_AddOnCommand = LONG (*)(HWND window, _MCB *mcb, LONG_PTR reserved, DWORD addOnId,
                                  LONG_PTR command);

struct _ADDONDESC {
    DWORD iDescSignature;  // ADDONDESC_SIGNATURE
    DWORD iDescSize;       // ADDONDESC_SIZE
    DWORD dwReserved2;
    DWORD iAddOnId;
    DWORD iAreaSizeDM;  // bytes appended to the devmode area (0: none)
    DWORD iAreaSizePS;  // ... to the printer-sticky area
    DWORD iAreaSizeSS;  // ... to the run-time area
    const void *lpAreaDefaultDM;
    const void *lpAreaDefaultPS;
    const void *lpAreaDefaultSS;
    void *lpReserved10;
    void *lpReserved11;
    PFN_AddOnReserved pfnReserved12;
    void *lpReserved13;
    PFN_AddOnAddPropertyPages AddOnAddPropertyPages;      // slot 14
    PFN_AddOnApplyPropertyPages AddOnApplyPropertyPages;  // slot 15
    PFN_AddOnScriptCallBack AddOnScriptCallBack;          // slot 16
    void *lpReserved17;
    void *lpReserved18;
    PFN_AddOnDocumentEvent AddOnDocumentEvent;  // slot 19
    PFN_AddOnCommand AddOnCommand;              // slot 20
    void *lpReserved21;
};

// An add-on's `GetFuncTable` export: no argument, never fails.
using PFN_GetFuncTable = const _ADDONDESC *(*)();
