// The output writer: printer-language switching, the spool buffer, the
// deferred stream of raster pages and the output-error latch.
#include "output.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <utility>

#include "core.h"
#include "flow.h"
#include "kstring.h"
#include "pcl/actionfmt.h"
#include "plat/base.h"
#include "plat/spooler.h"
#include "plat/store.h"

namespace pcl {
namespace {

struct SwitchSequence {
    const char *bytes;
    DWORD length;
};

#define SEQ(s) {s, sizeof(s) - 1}
#define PJL_TO_PCL "@PJL ENTER LANGUAGE=PCL\n"

// From the language the printer is in (row) to the one asked for
// (column), both PdlLanguage 1 to 4.
const SwitchSequence kSwitch[4][4] = {
    // from PJL
    {SEQ(""), SEQ(PJL_TO_PCL), SEQ(PJL_TO_PCL "\x1b%0B"), SEQ(PJL_TO_PCL "\x1b%0BLB")},
    // from PCL
    {SEQ("\x1b%-12345X"), SEQ(""), SEQ("\x1b%0B"), SEQ("\x1b%0BLB")},
    // from HP-GL/2
    {SEQ("\x1b%0A\x1b%-12345X"), SEQ("\x1b%0A"), SEQ(""), SEQ("LB")},
    // from HP-GL/2 label text
    {SEQ("\x03\x1b%0A\x1b%-12345X"), SEQ("\x03\x1b%1A"), SEQ("\x03"), SEQ("")},
};
static_assert(sizeof(PJL_TO_PCL) - 1 == 24);

bool IsLanguage(DWORD l) { return l >= PDL_PJL && l <= PDL_HPGL_LABEL; }

bool Failed(const PDEV *pdev) { return (pdev->dwFlags & PDEVF_OUTPUT_ERROR) != 0; }

int Fail(PDEV *pdev) {
    pdev->dwFlags |= PDEVF_OUTPUT_ERROR;
    return 0;
}

void PutHeader(BYTE *at, DWORD type, DWORD length) {
    const DWORD h[3] = {type, length, OUT_RECORD_MARK};
    std::memcpy(at, h, sizeof h);
}

// Hands bytes to the spooler.  Only a write that took every byte counts:
// a short write would leave a hole in the job, so it fails the job.
bool SpoolerWrite(PDEV *pdev, const void *data, DWORD length) {
    if (length == 0)
        return true;
    DWORD written = 0;
    SetLastError(0);
    const BOOL ok = EngWritePrinter(pdev->hPrinter, const_cast<void *>(data), length, &written);
    if (written == length && (ok || GetLastError() == 0))
        return true;
    if (GetLastError() == 0)
        SetLastError(ERROR_WRITE_FAULT);
    Fail(pdev);
    return false;
}

void ResetSpool(PDEV_SPOOL &s) {
    PutHeader(s.lpBuffer, OUT_RECORD_PLAIN, 0);
    s.cbUsed = OUT_RECORD_HEADER;
    s.iRecordStart = 0;
    s.fRecordOpen = TRUE;
}

DWORD RecordLength(const PDEV_SPOOL &s) {
    DWORD n;
    std::memcpy(&n, s.lpBuffer + s.iRecordStart + 4, 4);
    return n;
}

// Appends to the spool buffer; data larger than the buffer goes to the
// spooler directly after what the buffer holds.
bool SpoolAppend(PDEV *pdev, const BYTE *data, DWORD n) {
    PDEV_SPOOL &s = pdev->spool;
    if (s.lpBuffer == nullptr)
        return Fail(pdev) != 0;
    if (uint64_t{n} + s.cbUsed + OUT_RECORD_HEADER >= s.cbCapacity) {
        if (!FlushSpool(pdev))
            return false;
    } else if (s.fRecordMode) {
        DWORD type;
        std::memcpy(&type, s.lpBuffer + s.iRecordStart, 4);
        // Data of another type starts a record of its own; an empty open
        // record just takes the new type.
        if (!s.fRecordOpen || (type != s.iRecordType && RecordLength(s) != 0)) {
            s.iRecordStart = s.cbUsed;
            PutHeader(s.lpBuffer + s.cbUsed, s.iRecordType, 0);
            s.cbUsed += OUT_RECORD_HEADER;
            s.fRecordOpen = TRUE;
        }
    }
    if (uint64_t{n} + OUT_RECORD_HEADER > s.cbCapacity) {
        if (s.fRecordMode) {
            BYTE h[OUT_RECORD_HEADER];
            PutHeader(h, s.iRecordType, n);
            if (!SpoolerWrite(pdev, h, sizeof h))
                return false;
        }
        return SpoolerWrite(pdev, data, n);
    }
    std::memcpy(s.lpBuffer + s.cbUsed, data, n);
    s.cbUsed += n;
    if (s.fRecordMode)
        PutHeader(s.lpBuffer + s.iRecordStart, s.iRecordType, RecordLength(s) + n);
    return true;
}

bool DeferredAppend(PDEV *pdev, const BYTE *data, DWORD n) {
    PDEV_DEFERRED &d = pdev->deferred;
    const uint64_t need = uint64_t{d.cbUsed} + n;
    if (need > d.cbCapacity) {
        const uint64_t fits = (need + PDEV_DEFERRED_STEP - 1) / PDEV_DEFERRED_STEP * PDEV_DEFERRED_STEP;
        if (fits > 0xFFFFFFFFu)
            return Fail(pdev) != 0;
        // At least as many steps as it holds: a page whose held-back output
        // runs long (raster sent again behind its text) is not copied over
        // once a step.  Only what is used is ever read.
        uint64_t capacity = std::max<uint64_t>(fits, std::min<uint64_t>(uint64_t{d.cbCapacity} * 2, 0xFFFFFFFFu));
        capacity = capacity / PDEV_DEFERRED_STEP * PDEV_DEFERRED_STEP;
        BYTE *grown = static_cast<BYTE *>(PoolAllocRaw(pdev->lpPool, capacity));
        if (grown == nullptr && capacity > fits) {
            capacity = fits;
            grown = static_cast<BYTE *>(PoolAllocRaw(pdev->lpPool, capacity));
        }
        if (grown == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return Fail(pdev) != 0;
        }
        if (d.cbUsed != 0)
            std::memcpy(grown, d.lpBuffer, d.cbUsed);
        PoolFree(pdev->lpPool, d.lpBuffer);
        d.lpBuffer = grown;
        d.cbCapacity = static_cast<DWORD>(capacity);
    }
    std::memcpy(d.lpBuffer + d.cbUsed, data, n);
    d.cbUsed += n;
    return true;
}

// Writes the sequence from the printer's language to `language` and
// records it; the caller has opened the page.
void SwitchLanguage(PDEV *pdev, DWORD language) {
    const DWORD from = pdev->iLanguage;
    if (language == from)
        return;
    if (IsLanguage(from) && IsLanguage(language)) {
        const SwitchSequence &seq = kSwitch[from - 1][language - 1];
        WriteRaw(pdev, seq.bytes, seq.length);
    }
    pdev->iLanguage = language;
}

void SwapStreams(PDEV *pdev) {
    std::swap(pdev->iLanguage, pdev->iDirectLanguage);
    std::swap(pdev->cache.stream, pdev->deferred.inactive);
}

}  // namespace

// ---------------------------------------------------------------------------

int pdlWrite(PDEV *pdev, DWORD channel, const void *data, DWORD length) {
    pdlSetLanguage(pdev, channel);
    return WriteRaw(pdev, data, length);
}

void pdlSetLanguage(PDEV *pdev, DWORD language) {
    if ((pdev->dwFlags & PDEVF_PAGE_STARTED) == 0)
        BeginPage(pdev);
    if ((pdev->dwFlags & PDEVF_DEFERRED) != 0 && pdev->deferred.cbUsed == 0)
        pdev->deferred.iStartLanguage = pdev->iLanguage;
    SwitchLanguage(pdev, language);
}

int WriteRaw(PDEV *pdev, const void *data, DWORD length) {
    if (Failed(pdev))
        return 0;
    if (length == 0)
        return 1;
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if ((pdev->dwFlags & PDEVF_PAGE_OPEN) == 0)
        StartOfPage(pdev);
    if (Failed(pdev))
        return 0;
    const BYTE *bytes = static_cast<const BYTE *>(data);
    const bool ok = (pdev->dwFlags & PDEVF_DEFERRED) != 0 &&
                            pdev->spool.iRecordType == OUT_RECORD_PLAIN
                        ? DeferredAppend(pdev, bytes, length)
                        : SpoolAppend(pdev, bytes, length);
    return ok ? 1 : Fail(pdev);
}

int WriteString(PDEV *pdev, DWORD channel, const char *text) {
    if (text == nullptr)
        return 0;
    return pdlWrite(pdev, channel, text, static_cast<DWORD>(std::strlen(text)));
}

int WriteFormat(PDEV *pdev, DWORD channel, const char *format, int count, ...) {
    if (format == nullptr)
        return 0;
    char buffer[OUT_FORMAT_BUFFER];
    va_list args;
    va_start(args, count);
    const int n = VSPRINTF(buffer, sizeof buffer, format, args);
    va_end(args);
    return pdlWrite(pdev, channel, buffer, static_cast<DWORD>(n > 0 ? n : 0));
}

int WriteEscNumber(PDEV *pdev, const char *tmpl, LONG value) {
    if (tmpl == nullptr || tmpl[0] == 0 || tmpl[1] == 0 || tmpl[2] == 0)
        return 0;
    if (value != 0)
        return WriteFormat(pdev, PDL_PCL, "\x1b%c%c%d%c", 4, tmpl[0], tmpl[1], value, tmpl[2]);
    return WriteFormat(pdev, PDL_PCL, "\x1b%c%c%c", 3, tmpl[0], tmpl[1], tmpl[2]);
}

BOOL WriteOutsideLanguage(PDEV *pdev, const void *data, DWORD length) {
    if (Failed(pdev))
        return FALSE;
    return SpoolAppend(pdev, static_cast<const BYTE *>(data), length) ? TRUE : FALSE;
}

BOOL FlushSpool(PDEV *pdev) {
    PDEV_SPOOL &s = pdev->spool;
    if (Failed(pdev) || s.lpBuffer == nullptr)
        return FALSE;
    if (s.cbUsed > OUT_RECORD_HEADER) {
        const bool ok = s.fRecordMode
                            ? SpoolerWrite(pdev, s.lpBuffer, s.cbUsed)
                            : SpoolerWrite(pdev, s.lpBuffer + OUT_RECORD_HEADER,
                                           s.cbUsed - OUT_RECORD_HEADER);
        if (!ok)
            return FALSE;
    }
    ResetSpool(s);
    return TRUE;
}

BOOL FlushDeferred(PDEV *pdev) {
    if ((pdev->dwFlags & PDEVF_DEFERRED) != 0) {
        pdev->dwFlags &= ~PDEVF_DEFERRED;
        SwapStreams(pdev);
    }
    PDEV_DEFERRED &d = pdev->deferred;
    if (d.cbUsed == 0)
        return Failed(pdev) ? FALSE : TRUE;
    // The direct stream is active; the held-back stream's last language
    // and state wait in the inactive slots.
    const DWORD endLanguage = pdev->iDirectLanguage;
    const PCLSTREAMCACHE deferredState = d.inactive;
    SwitchLanguage(pdev, d.iStartLanguage);
    const DWORD used = d.cbUsed;
    d.cbUsed = 0;
    const int ok = WriteRaw(pdev, d.lpBuffer, used);
    // The printer is now where the held-back stream left it.
    pdev->iLanguage = endLanguage;
    pdev->cache.stream = deferredState;
    d.inactive.iPattern = PCL_CACHE_UNKNOWN;
    return ok != 0 ? TRUE : FALSE;
}

void MoveDeferredBack(PDEV *pdev, const std::vector<DeferredPiece> &pieces) {
    PDEV_DEFERRED &d = pdev->deferred;
    if (pieces.empty() || d.lpBuffer == nullptr)
        return;
    // What the stream held before the pieces.
    const DWORD held = pieces.front().begin;
    DWORD next = held, place = held;
    for (const DeferredPiece &p : pieces) {
        if (p.begin != next || p.end < p.begin || p.end > d.cbUsed || p.offset > place)
            return;
        next = p.end;
        place = p.offset;
    }
    // The stream laid out anew in one pass, the earliest place first.
    auto *laid = static_cast<BYTE *>(PoolAllocRaw(pdev->lpPool, d.cbCapacity));
    if (laid == nullptr) {
        // In place instead, a piece at a time.
        for (const DeferredPiece &p : pieces)
            std::rotate(d.lpBuffer + p.offset, d.lpBuffer + p.begin, d.lpBuffer + p.end);
        return;
    }
    DWORD at = 0, from = 0;
    auto take = [&](DWORD begin, DWORD end) {
        std::memcpy(laid + at, d.lpBuffer + begin, end - begin);
        at += end - begin;
    };
    for (auto p = pieces.rbegin(); p != pieces.rend(); ++p) {
        take(from, p->offset);
        take(p->begin, p->end);
        from = p->offset;
    }
    take(from, held);
    take(next, d.cbUsed);
    PoolFree(pdev->lpPool, d.lpBuffer);
    d.lpBuffer = laid;
}

void EnterDirect(PDEV *pdev) {
    if ((pdev->dwFlags & PDEVF_DEFERRED) == 0)
        return;
    pdev->dwFlags &= ~PDEVF_DEFERRED;
    SwapStreams(pdev);
}

void EnterDeferred(PDEV *pdev) {
    if ((pdev->dwFlags & PDEVF_DEFERRED) != 0)
        return;
    pdev->dwFlags |= PDEVF_DEFERRED;
    SwapStreams(pdev);
}

void SetRecordType(PDEV *pdev, BOOL download) {
    const DWORD type = download && pdev->actionState.iRecordLevel > 2 && pdev->spool.fRecordMode
                           ? OUT_RECORD_DOWNLOAD
                           : OUT_RECORD_PLAIN;
    if (type == pdev->spool.iRecordType)
        return;
    pdlSetLanguage(pdev, PDL_PCL);
    pdev->spool.iRecordType = type;
}

namespace {

// An overlay's body larger than this is no printer macro.
constexpr DWORD kMacroBodyMax = 16u << 20;

// The bytes of the overlay file a download names, sent where the macro's
// definition needs them.  In record mode the spool-side reader puts them
// there from the stream record; outside it nobody else would, and the
// macro would be defined empty.
void SendMacroBody(PDEV *pdev, LONG bytes, const void *data) {
    WCHAR path[MAX_PATH] = {};
    const size_t chars = std::min<size_t>(static_cast<size_t>(bytes) / 2, MAX_PATH - 1);
    std::memcpy(path, data, chars * sizeof(WCHAR));
    if (path[0] == 0)
        return;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const DWORD size = GetFileSize(file, nullptr);
    if (size != INVALID_FILE_SIZE && size <= kMacroBodyMax) {
        BYTE chunk[4096];
        DWORD got = 0, sent = 0;
        // No more than the size seen: a file that grows meanwhile is cut.
        while (sent < size && ReadFile(file, chunk, std::min<DWORD>(sizeof chunk, size - sent), &got, nullptr) &&
               got > 0 && pdlWrite(pdev, PDL_PCL, chunk, got))
            sent += got;
    }
    CloseHandle(file);
}

}  // namespace

void WriteStreamRecord(PDEV *pdev, DWORD type, LONG word, const void *data) {
    PDEV_SPOOL &s = pdev->spool;
    if (!s.fRecordMode && type == STREAM_STRING_RUN && data != nullptr && word > 0 && !Failed(pdev))
        SendMacroBody(pdev, word, data);
    if (!s.fRecordMode || Failed(pdev) || s.lpBuffer == nullptr)
        return;
    const DWORD n = data != nullptr && word > 0 ? static_cast<DWORD>(word) : 0;
    if (uint64_t{n} + s.cbUsed + OUT_RECORD_HEADER >= s.cbCapacity && !FlushSpool(pdev))
        return;
    BYTE h[OUT_RECORD_HEADER];
    PutHeader(h, type, static_cast<DWORD>(word));
    if (uint64_t{n} + 2 * OUT_RECORD_HEADER > s.cbCapacity) {
        if (SpoolerWrite(pdev, h, sizeof h))
            SpoolerWrite(pdev, data, n);
        return;
    }
    std::memcpy(s.lpBuffer + s.cbUsed, h, sizeof h);
    if (n != 0)
        std::memcpy(s.lpBuffer + s.cbUsed + OUT_RECORD_HEADER, data, n);
    s.cbUsed += OUT_RECORD_HEADER + n;
    // The data after it starts a record of its own.
    s.fRecordOpen = FALSE;
}

// ---------------------------------------------------------------------------

BOOL InitOutput(PDEV *pdev) {
    PDEV_SPOOL &s = pdev->spool;
    s = PDEV_SPOOL{};
    s.lpBuffer = static_cast<BYTE *>(PoolAlloc(pdev->lpPool, PDEV_SPOOL_CAPACITY));
    if (s.lpBuffer == nullptr)
        return FALSE;
    s.cbCapacity = PDEV_SPOOL_CAPACITY;
    s.iRecordType = OUT_RECORD_PLAIN;
    ResetSpool(s);

    // Record mode: the model names a record-mode module with a file, and
    // its spooling program holds for the live settings.
    const _MCB *mcb = pdev->lpMCB;
    const MODELROOT *root = GetRoot(mcb);
    const LONG row = root->iRecordMode;
    if (row >= 1 && row < root->iNumModules && root->lpModules != nullptr &&
        root->lpModules[row].lpFileName != nullptr && root->lpModules[row].lpFileName[0] != 0) {
        const int32_t *program = root->lpSpoolInfo != nullptr ? root->lpSpoolInfo[0] : nullptr;
        s.fRecordMode = pdlEvaluateDependencies(const_cast<_MCB *>(mcb), program,
                                                PdevSettings(pdev), PdevSentSettings(pdev),
                                                pdev->iPageCount) != 0;
    }
    pdev->iLanguage = PDL_NONE;
    return TRUE;
}

void FreeOutput(PDEV *pdev) {
    PoolFree(pdev->lpPool, pdev->spool.lpBuffer);
    pdev->spool.lpBuffer = nullptr;
}

void ResetOutput(PDEV *next, PDEV *prev) {
    FlushSpool(prev);
    next->spool.iRecordType = prev->spool.iRecordType;
    next->spool.fRecordMode = prev->spool.fRecordMode;
    next->iLanguage = prev->iLanguage;
    next->iDirectLanguage = prev->iDirectLanguage;
    next->dwFlags |= prev->dwFlags & PDEVF_OUTPUT_ERROR;
}

}  // namespace pcl

PLAT_EXPORT int pdlWriteDev(PDEV *pdev, DWORD channel, const void *data, DWORD length) {
    if (!pcl::ValidatePDEV(pdev)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (channel == pcl::PDL_CHANNEL_FLUSH)
        return pcl::FlushSpool(pdev);
    return pcl::pdlWrite(pdev, channel, data, length);
}
