// The journal stream: record bytes gathered in a 16 KB buffer and handed
// to the spooler in full buffers, a running count of the bytes accepted
// (the journal offset, hence the id of the next object), and a sticky
// error after the first failed send.  Beside it the small hash tables of
// fonts and escape answers already journaled.
#include <cstring>

#include "plat/base.h"
#include "plat/spooler.h"
#include "recorder.h"
#include "recorder_heap.h"

namespace {

// Sends bytes to the spooled job; 0 or the error.  A spooler that fails
// without saying why still fails the stream: a journal with a hole must
// never get its trailer.
DWORD Send(PDEV *pdev, const void *data, DWORD length) {
    DWORD written = 0;
    if (EngWritePrinter(pdev->hPrinter, const_cast<void *>(data), length, &written) &&
        written == length)
        return 0;
    const DWORD err = GetLastError();
    return err != 0 ? err : ERROR_WRITE_FAULT;
}

}  // namespace

DWORD jfWriteBytes(PDEV *pdev, const void *data, DWORD length) {
    JOURNAL_STATE *js = JournalState(pdev);
    if (js == nullptr)
        return 0;
    if (length == 0 || data == nullptr || js->dwStreamError != 0)
        return js->dwStreamError;
    if (js->lpBuffer == nullptr) {
        js->lpBuffer = static_cast<BYTE *>(jfHeapAlloc(JF_STREAM_BUFFER));
        js->cbFill = 0;
        if (js->lpBuffer == nullptr) {
            js->dwStreamError = ERROR_NOT_ENOUGH_MEMORY;
            return js->dwStreamError;
        }
    }
    const auto *src = static_cast<const BYTE *>(data);
    if (length > JF_STREAM_BUFFER) {
        if (DWORD err = jfFlush(pdev))
            return err;
        js->cbWritten += length;
        if (DWORD err = Send(pdev, src, length)) {
            js->dwStreamError = err;
            return err;
        }
        return 0;
    }
    DWORD room = JF_STREAM_BUFFER - js->cbFill;
    while (length > room) {
        std::memcpy(js->lpBuffer + js->cbFill, src, room);
        js->cbWritten += room;
        src += room;
        length -= room;
        js->cbFill = 0;
        room = JF_STREAM_BUFFER;
        if (DWORD err = Send(pdev, js->lpBuffer, JF_STREAM_BUFFER)) {
            js->dwStreamError = err;
            return err;
        }
    }
    std::memcpy(js->lpBuffer + js->cbFill, src, length);
    js->cbFill += length;
    js->cbWritten += length;
    return 0;
}

DWORD jfWriteType(PDEV *pdev, BYTE type) {
    JOURNAL_STATE *js = JournalState(pdev);
    if (js == nullptr)
        return 0;
    if (js->dwStreamError != 0)
        return js->dwStreamError;
    if (!js->fPageOpen && !(type >= journal::JR_DOCHEAD && type <= journal::JR_JOBFINISH)) {
        if (DWORD err = OpenPage(pdev)) {
            // A record whose type byte is missing would make everything
            // after it unreadable: the stream fails here.
            js->dwStreamError = err;
            return err;
        }
    }
    return jfWriteBytes(pdev, &type, 1);
}

DWORD jfFlush(PDEV *pdev) {
    JOURNAL_STATE *js = JournalState(pdev);
    if (js == nullptr || js->dwStreamError != 0)
        return 0;
    DWORD err = 0;
    if (js->cbFill != 0 && js->lpBuffer != nullptr) {
        err = Send(pdev, js->lpBuffer, js->cbFill);
        if (err != 0)
            js->dwStreamError = err;
    }
    js->cbFill = 0;
    return err;
}

// ---------------------------------------------------------------------------
// Caches.

namespace {

JFCACHE **CacheSlot(JOURNAL_STATE *js, int kind) {
    if (js == nullptr || kind < JFCACHE_FONT_BY_IDENTITY || kind > JFCACHE_ESCAPE)
        return nullptr;
    return &js->lpCaches[kind - JFCACHE_FONT_BY_IDENTITY];
}

}  // namespace

void jfCacheInsert(JOURNAL_STATE *js, DWORD key, DWORD second, DWORD value, int kind) {
    JFCACHE **slot = CacheSlot(js, kind);
    if (slot == nullptr)
        return;
    if (*slot == nullptr) {
        // Without memory the entry is skipped: the next lookup misses and
        // the caller journals or asks again, which costs only bytes.
        auto *c = static_cast<JFCACHE *>(jfHeapAlloc(sizeof(JFCACHE)));
        auto *b = static_cast<JFCACHEENTRY **>(jfHeapAlloc(JFCACHE_BUCKETS * sizeof(JFCACHEENTRY *)));
        if (c == nullptr || b == nullptr) {
            jfHeapFree(c);
            jfHeapFree(b);
            return;
        }
        std::memset(b, 0, JFCACHE_BUCKETS * sizeof(JFCACHEENTRY *));
        c->cBuckets = JFCACHE_BUCKETS;
        c->lpBuckets = b;
        *slot = c;
    }
    auto *e = static_cast<JFCACHEENTRY *>(jfHeapAlloc(sizeof(JFCACHEENTRY)));
    if (e == nullptr)
        return;
    JFCACHE *c = *slot;
    *e = JFCACHEENTRY{key, nullptr, second, value, 0, c->lpBuckets[key % c->cBuckets]};
    c->lpBuckets[key % c->cBuckets] = e;
}

DWORD jfCacheLookup(JOURNAL_STATE *js, DWORD key, int kind) {
    JFCACHE **slot = CacheSlot(js, kind);
    if (slot == nullptr || *slot == nullptr)
        return 0;
    for (const JFCACHEENTRY *e = (*slot)->lpBuckets[key % (*slot)->cBuckets]; e != nullptr;
         e = e->lpNext)
        if (e->dwKey == key)
            return e->dwValue;
    return 0;
}

void jfFreeCaches(JOURNAL_STATE *js) {
    if (js == nullptr)
        return;
    for (JFCACHE *&c : js->lpCaches) {
        if (c == nullptr)
            continue;
        for (DWORD i = 0; i < c->cBuckets; ++i) {
            for (JFCACHEENTRY *e = c->lpBuckets[i]; e != nullptr;) {
                JFCACHEENTRY *next = e->lpNext;
                jfHeapFree(e->lpData);
                jfHeapFree(e);
                e = next;
            }
        }
        jfHeapFree(c->lpBuckets);
        jfHeapFree(c);
        c = nullptr;
    }
}
