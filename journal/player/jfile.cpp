// The journal file layer: whole reads and writes, seeks in journal
// offsets, and the player's temporary files.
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

int jfSeekFile(HANDLE file, PLAYER_CONTEXT *ctx, int64_t distance, DWORD origin) {
    if (ctx && origin == FILE_BEGIN) distance += static_cast<int64_t>(ctx->ofsBase);
    LONG high = static_cast<LONG>(distance >> 32);
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(file, static_cast<LONG>(distance & 0xffffffff), &high, origin);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return 1;
    return 0;
}

int64_t jfTellFile(HANDLE file, PLAYER_CONTEXT *ctx) {
    LONG high = 0;
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(file, 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
    int64_t pos = (static_cast<int64_t>(high) << 32) | low;
    return ctx ? pos - static_cast<int64_t>(ctx->ofsBase) : pos;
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
    int64_t pos = jfTellFile(ctx->hJournal, nullptr);
    if (pos < 0 || static_cast<uint64_t>(pos) + count > ctx->ofsEnd || jfReadHuge(ctx->hJournal, buffer, count)) {
        if (ctx->iError == JF_ERROR_NONE) ctx->iError = JF_ERROR_FAILED;
        return 1;
    }
    return 0;
}

int jfSkipJournal(PLAYER_CONTEXT *ctx, uint64_t count) {
    int64_t pos = jfTellFile(ctx->hJournal, nullptr);
    if (pos < 0 || count > ctx->ofsEnd || static_cast<uint64_t>(pos) > ctx->ofsEnd - count ||
        jfSeekFile(ctx->hJournal, nullptr, static_cast<int64_t>(count), FILE_CURRENT)) {
        if (ctx->iError == JF_ERROR_NONE) ctx->iError = JF_ERROR_FAILED;
        return 1;
    }
    return 0;
}
