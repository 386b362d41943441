// The journal file layer: whole reads and writes, seeks in journal
// offsets, and the player's temporary files.
#include <algorithm>
#include <cstring>
#include <new>

#include "plat/base.h"
#include "plat/store.h"
#include "player.h"

HANDLE jfOpenFile(PLAYER_CONTEXT *ctx, const char *name, BOOL write) {
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    HANDLE h = write ? CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, &sa, OPEN_ALWAYS,
                                   FILE_FLAG_RANDOM_ACCESS | FILE_ATTRIBUTE_NORMAL, nullptr)
                     : CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, &sa, OPEN_EXISTING,
                                   FILE_FLAG_RANDOM_ACCESS | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && ctx && ctx->iError == JF_ERROR_NONE) ctx->iError = JF_ERROR_FAILED;
    return h;
}

int jfReadHuge(HANDLE file, void *buffer, DWORD count) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, count, &got, nullptr) || got != count) return 1;
    return 0;
}

int jfWriteHuge(HANDLE file, const void *buffer, DWORD count) {
    DWORD put = 0;
    if (!WriteFile(file, buffer, count, &put, nullptr) || put != count) return 1;
    return 0;
}

namespace {

int os_seek(HANDLE file, int64_t distance, DWORD origin) {
    LONG high = static_cast<LONG>(distance >> 32);
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(file, static_cast<LONG>(distance & 0xffffffff), &high, origin);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return 1;
    return 0;
}

int64_t os_tell(HANDLE file) {
    LONG high = 0;
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(file, 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
    return (static_cast<int64_t>(high) << 32) | low;
}

// The journal is read through a window of the file: most records are a
// few bytes, and a system call for each would cost more than the record.
// The journal's position is then the context's, not the file's.
constexpr DWORD kWindow = 64 * 1024;

bool own_journal(HANDLE file, const PLAYER_CONTEXT *ctx) { return ctx && file == ctx->hJournal; }

// The journal's position as a file offset; -1 when it cannot be had.
int64_t journal_pos(PLAYER_CONTEXT *ctx) {
    if (!ctx->fReadPosKnown) {
        int64_t pos = os_tell(ctx->hJournal);
        if (pos < 0) return -1;
        ctx->readPos = static_cast<uint64_t>(pos);
        ctx->fReadPosKnown = TRUE;
    }
    return static_cast<int64_t>(ctx->readPos);
}

int fail(PLAYER_CONTEXT *ctx) {
    jfFail(ctx);
    return 1;
}

}  // namespace

int jfFail(PLAYER_CONTEXT *ctx) {
    if (ctx->iError == JF_ERROR_NONE) ctx->iError = JF_ERROR_FAILED;
    return ctx->iError;
}

int jfFailStep(PLAYER_CONTEXT *ctx, const std::string &step, DWORD error, int code) {
    // The first failure is the one that stopped the job: what follows it
    // is its consequence.
    if (ctx->iError == JF_ERROR_NONE) {
        ctx->iError = code;
        ctx->failure = step;
        ctx->dwFailure = error;
    }
    return ctx->iError;
}

int jfSeekFile(HANDLE file, PLAYER_CONTEXT *ctx, int64_t distance, DWORD origin) {
    if (!own_journal(file, ctx)) return os_seek(file, distance, origin);
    int64_t to;
    switch (origin) {
    case FILE_BEGIN: to = distance + static_cast<int64_t>(ctx->ofsBase); break;
    case FILE_CURRENT: to = journal_pos(ctx) < 0 ? -1 : journal_pos(ctx) + distance; break;
    default:
        if (os_seek(file, distance, origin)) return 1;
        to = os_tell(file);
        break;
    }
    if (to < 0) return 1;
    ctx->readPos = static_cast<uint64_t>(to);
    ctx->fReadPosKnown = TRUE;
    return 0;
}

int64_t jfTellFile(HANDLE file, PLAYER_CONTEXT *ctx) {
    if (!own_journal(file, ctx)) return os_tell(file);
    int64_t pos = journal_pos(ctx);
    return pos < 0 ? -1 : pos - static_cast<int64_t>(ctx->ofsBase);
}

uint64_t jfJournalLeft(PLAYER_CONTEXT *ctx) {
    int64_t pos = journal_pos(ctx);
    if (pos < 0 || static_cast<uint64_t>(pos) > ctx->ofsEnd) return 0;
    return ctx->ofsEnd - static_cast<uint64_t>(pos);
}

int jfCloseFile(HANDLE file) {
    if (!file || file == INVALID_HANDLE_VALUE) return 0;
    return CloseHandle(file) ? 0 : 1;
}

BOOL jfDeleteFile(const char *name) { return DeleteFileA(name); }

BOOL jfDeleteJournal(PLAYER_CONTEXT *ctx) {
    // Whatever now lies under the name (another file moved there while the
    // job played, a device) is not the journal and stays.
    BY_HANDLE_FILE_INFORMATION played, named;
    HANDLE now = CreateFileA(ctx->journalName.c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (now == INVALID_HANDLE_VALUE) return FALSE;
    bool same = GetFileType(now) == FILE_TYPE_DISK && GetFileInformationByHandle(ctx->hJournal, &played) &&
                GetFileInformationByHandle(now, &named) &&
                played.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
                played.nFileIndexHigh == named.nFileIndexHigh && played.nFileIndexLow == named.nFileIndexLow;
    CloseHandle(now);
    return same && jfDeleteFile(ctx->journalName.c_str());
}

int jfGetTempFilename(const char *prefix, std::string *name) {
    char folder[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof folder, folder);
    if (n == 0 || n >= sizeof folder) return 0;
    char out[MAX_PATH];
    if (!GetTempFileNameA(folder, prefix, 0, out)) return 0;
    *name = out;
    return 1;
}

int jfReadJournal(PLAYER_CONTEXT *ctx, void *buffer, DWORD count) {
    int64_t at = journal_pos(ctx);
    if (at < 0 || static_cast<uint64_t>(at) + count > ctx->ofsEnd) return fail(ctx);
    const auto pos = static_cast<uint64_t>(at);
    auto *out = static_cast<BYTE *>(buffer);
    const bool inWindow = pos >= ctx->readWindowAt && pos + count <= ctx->readWindowAt + ctx->cbReadWindow;
    if (!inWindow && count >= kWindow / 4) {
        // Large parts (bitmaps, fonts) go straight to their buffer.
        if (os_seek(ctx->hJournal, at, FILE_BEGIN) || jfReadHuge(ctx->hJournal, out, count)) return fail(ctx);
    } else {
        if (!inWindow) {
            const uint64_t size = std::min<uint64_t>(kWindow, ctx->ofsEnd - pos);
            // The room is made once: a window moved over the journal
            // refills it without clearing it first.
            if (ctx->readWindow.size() < kWindow) {
                try {
                    ctx->readWindow.resize(kWindow);
                } catch (const std::bad_alloc &) {
                    return fail(ctx);
                }
            }
            ctx->readWindowAt = pos;
            ctx->cbReadWindow = 0;
            if (os_seek(ctx->hJournal, at, FILE_BEGIN) ||
                jfReadHuge(ctx->hJournal, ctx->readWindow.data(), static_cast<DWORD>(size)))
                return fail(ctx);
            ctx->cbReadWindow = static_cast<size_t>(size);
        }
        if (count) std::memcpy(out, ctx->readWindow.data() + (pos - ctx->readWindowAt), count);
    }
    ctx->readPos = pos + count;
    return 0;
}

int jfSkipJournal(PLAYER_CONTEXT *ctx, uint64_t count) {
    if (count > jfJournalLeft(ctx)) return fail(ctx);
    ctx->readPos += count;
    return 0;
}
