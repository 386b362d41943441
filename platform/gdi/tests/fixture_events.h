// What the document-event tests tell the event fixture library
// (EVTFIX.DLL), a printer interface library whose DrvDocumentEvent logs
// each event it gets.
#pragma once

#include "plat/types.h"

struct EventConfig {
    int fail = 0;                // this event answers -1
    char16_t output[260] = {};   // the start-document event makes this the job's output
    char16_t devmodeName[32] = {};  // the create event hands GDI a DEVMODE of this device name
};

// Exports:
//   void EvtConfigure(const EventConfig *config);
//   const char *EvtLog();   // events since the last look, then cleared
//
// Log entries, blank-separated: "1(device,ic,devmode name)",
// "2(dc,devmode name)" or "2(none,devmode name)", "3(devmode name)", "4", "5(document,output)",
// "13(job id)", "6", "7", "8", "12(bytes of the job's output)", "9",
// "10", "11(escape,input bytes,output bytes)".
