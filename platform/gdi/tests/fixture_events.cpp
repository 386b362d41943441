// A printer interface library for the document-event tests.

#include <filesystem>
#include <string>

#include "fixture_events.h"
#include "plat/base.h"
#include "plat/devmode.h"
#include "plat/gdi.h"
#include "plat/printui.h"
#include "plat/spooler.h"

namespace {

// Set by EvtConfigure, read by DrvDocumentEvent. Its output buffer is handed out by pointer, so it
// has to outlive the call.
EventConfig g_config;
std::string g_log;
// Static because the create event returns its address through out, and the caller reads it after
// DrvDocumentEvent has returned.
DEVMODEW g_devmode;

void Log(const std::string &s) {
    if (!g_log.empty()) g_log += ' ';
    g_log += s;
}

std::string Name(const DEVMODEW *dm) { return dm ? plat::to_utf8(dm->dmDeviceName) : "-"; }

}  // namespace

PLAT_EXPORT int DrvDocumentEvent(HANDLE, HDC hdc, int event, ULONG cjIn, PVOID in, ULONG cjOut, PVOID out) {
    switch (event) {
    case DOCUMENTEVENT_CREATEDCPRE: {
        auto *pre = static_cast<DOCEVENT_CREATEDCPRE *>(in);
        Log("1(" + plat::to_utf8(pre->pszDevice) + "," + std::to_string(pre->bIC) + "," + Name(pre->pdm) + ")");
        if (cjIn >= sizeof *pre && cjOut >= sizeof(DEVMODEW *) && g_config.devmodeName[0]) {
            // Only the public structure is copied. The private driver bytes behind it don't come
            // along, so dmDriverExtra must be 0 and dmSize must match.
            g_devmode = pre->pdm ? *pre->pdm : DEVMODEW{};
            g_devmode.dmSize = sizeof(DEVMODEW);
            g_devmode.dmDriverExtra = 0;
            plat::wcopy(g_devmode.dmDeviceName, CCHDEVICENAME, g_config.devmodeName);
            *static_cast<DEVMODEW **>(out) = &g_devmode;
        }
        break;
    }
    case DOCUMENTEVENT_CREATEDCPOST:
        Log(std::string(hdc ? "2(dc," : "2(none,") + Name(*static_cast<DEVMODEW **>(in)) + ")");
        break;
    case DOCUMENTEVENT_RESETDCPRE:
        Log("3(" + Name(*static_cast<DEVMODEW **>(in)) + ")");
        break;
    case DOCUMENTEVENT_STARTDOC: {
        DOCINFOW *di = static_cast<DOCEVENT_STARTDOC *>(in)->pdi;
        Log("5(" + plat::to_utf8(di->lpszDocName) + "," + (di->lpszOutput ? plat::to_utf8(di->lpszOutput) : "-") +
            ")");
        // Points the caller's DOCINFOW into g_config, so the name stays good only until the next
        // EvtConfigure.
        if (g_config.output[0]) di->lpszOutput = g_config.output;
        break;
    }
    case DOCUMENTEVENT_STARTDOCPOST:
        Log("13(" + std::to_string(*static_cast<DWORD *>(in)) + ")");
        break;
    case DOCUMENTEVENT_ENDDOCPOST: {
        // With an error code file_size doesn't throw, and a file that can't be measured is logged
        // as "?".
        std::error_code ec;
        auto size = std::filesystem::file_size(plat::spooler::LastJobFile(), ec);
        Log("12(" + (ec ? std::string("?") : std::to_string(size)) + ")");
        break;
    }
    case DOCUMENTEVENT_ESCAPE: {
        auto *e = static_cast<DOCEVENT_ESCAPE *>(in);
        Log("11(" + std::to_string(e->iEscape) + "," + std::to_string(e->cjInput) + "," + std::to_string(cjOut) + ")");
        break;
    }
    default:
        Log(std::to_string(event));
        break;
    }
    // Tested after the switch, so an event that is told to fail is still logged and still has its
    // effects.
    if (event == g_config.fail) {
        if (event == DOCUMENTEVENT_ENDDOCPOST) SetLastError(ERROR_FILE_NOT_FOUND);
        return DOCUMENTEVENT_FAILURE;
    }
    return DOCUMENTEVENT_SUCCESS;
}

PLAT_EXPORT void EvtConfigure(const EventConfig *config) {
    g_config = *config;
    g_log.clear();
}

PLAT_EXPORT const char *EvtLog() {
    // Keeps the returned text alive after g_log is cleared. The pointer holds until the next
    // EvtLog.
    static std::string last;
    last = g_log;
    g_log.clear();
    return last.c_str();
}
