// What the player's fuzz targets share: the printer side of a player that
// has no document (a document header inside a page is damage), and the
// file each input is written to for the player to open.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "player.h"

namespace fuzzplayer {

inline int doc_head(PLAYER_CONTEXT *ctx) { return jfFail(ctx); }
inline BOOL no_page(PLAYER_CONTEXT *) { return FALSE; }
inline int end_page(PLAYER_CONTEXT *ctx) {
    ctx->fPageOpen = FALSE;
    return ctx->iError;
}
inline int escape(PLAYER_CONTEXT *ctx) {
    journal::ESCAPE_HEAD h;
    if (jfReadJournal(ctx, &h, sizeof h) == 0) jfSkipJournal(ctx, h.cbData);
    return ctx->iError;
}
inline void end_doc(PLAYER_CONTEXT *) {}
inline BOOL flush(PLAYER_CONTEXT *) { return TRUE; }
inline void prompt(PLAYER_CONTEXT *, const WCHAR *, const WCHAR *) {}

// The input as a file of its own, made once per process and removed at
// its exit; its name.
inline const std::string &InputFile(const uint8_t *data, size_t size) {
    static std::string path;
    if (path.empty()) {
        char name[] = "/tmp/ov910-fuzz-journal-XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) abort();
        close(fd);
        path = name;
        atexit([] { unlink(path.c_str()); });
    }
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) abort();
    fwrite(data, 1, size, f);
    fclose(f);
    return path;
}

}  // namespace fuzzplayer
