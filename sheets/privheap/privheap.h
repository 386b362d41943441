// Private boundary-tag heaps.
//
// One allocator design serves every module that keeps its own small-object
// heap (the UI core, the journal recorder, the font manager add-on).  Each
// instance plugs in where its memory comes from (reserved address space
// committed as it grows, or the engine's pool) and which lock guards it.
//
// Layout.  A region is a run of memory the heap owns.  Its first 8 bytes
// hold an in-use fence word and its last 8 bytes an in-use end word, so
// that merging never runs outside it.  Between them lie blocks: an 8-byte
// header, the data, and an 8-byte footer equal to the header.  The tag
// word holds the block size (a multiple of 16, tags included) with bit 0
// set while the block is in use, and a check value derived from the
// block's address, so that a pointer the heap never handed out, or one
// already freed, is recognised and refused.  Block data starts on a
// 16-byte boundary.  A free block keeps its two free-list links in its
// first 16 data bytes, so the smallest block is 32 bytes.
//
// Free blocks form one circular doubly linked list through a fixed anchor
// of size 0; a roving pointer marks where the next search starts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plat/sync.h"
#include "plat/types.h"

namespace ph {

constexpr size_t kAlign = 16;
constexpr size_t kMinBlock = 32;
constexpr int kMaxRegions = 64;
// Reservations that continue the one before extend its region, so a heap
// may hold more reservations than regions.
constexpr int kMaxChunks = 1024;
// The largest request any private heap serves (just under 2 GB, the span
// its 32-bit callers can express); larger ones fail at once.
constexpr size_t kMaxRequest = 0x7fff0000;

// Where a heap's memory comes from.  `reserve` returns `size` bytes of
// address space on a 16-byte boundary (NULL when none can be had);
// `commit` makes a part of a reservation usable and, when it fails, leaves
// none of that part committed; `release` gives a whole reservation back.
// A source whose memory is usable at once leaves `commit` NULL.
struct Source {
    void *(*reserve)(void *ctx, size_t size);
    bool (*commit)(void *ctx, void *address, size_t length);
    void (*release)(void *ctx, void *base, size_t size);
    void *ctx;
};

// The lock held around every operation; NULL functions mean no lock.
struct Lock {
    void (*acquire)(void *ctx);
    void (*release)(void *ctx);
    void *ctx;
};

enum class Report {
    DoubleFree = 1,      // the block is already free
    ForeignPointer = 2,  // not a block of this heap
    Leak = 3,            // still in use when the heap is destroyed
};
// `size` is the block's data capacity for leaks, 0 otherwise.
using ReportFn = void (*)(void *ctx, Report kind, const void *block, size_t size);

struct Config {
    Source source;
    Lock lock;
    size_t grow_step;     // growth is rounded up to this (a multiple of 16)
    size_t reserve_step;  // reservations are rounded up to this
    // A free block with less slack than this ends the search at once;
    // otherwise the smallest block with at least this slack is taken.
    // 16 gives exact fit, else best fit.
    size_t close_fit;
    // Report double frees, foreign pointers and, at destruction, leaks.
    bool check;
    ReportFn report;
    void *report_ctx;
};

// The tag word and the links at the front of a free block.
struct FreeNode {
    uint64_t tag;
    FreeNode *prev;
    FreeNode *next;
};

struct Region {
    uint8_t *start;
    size_t size;  // fence and end word included
};

struct Chunk {
    uint8_t *base;
    size_t size;
};

struct Stats {
    size_t live_blocks;   // blocks in use
    size_t bad_frees;     // frees and resizes refused (double or foreign)
    size_t leaks;         // blocks found in use by the last destroy
    int regions;
    int chunks;
    size_t reserved;      // bytes reserved from the source
    size_t heap_bytes;    // bytes handed to the heap (regions' sizes)
};

// A heap instance.  Plain data so that a module can keep one statically;
// only the functions below touch the fields.
struct Heap {
    Config cfg;
    FreeNode anchor;
    FreeNode *rover;
    uint64_t cookie;
    Region regions[kMaxRegions];
    int nregions;
    Chunk chunks[kMaxChunks];
    int nchunks;
    uint8_t *cur_end;  // end of what the newest reservation gave the heap
    uint8_t *res_end;  // end of the newest reservation
    size_t live_blocks;
    size_t bad_frees;
    size_t leaks;
    bool ready;
};

// Makes an empty heap; no memory is taken until the first allocation.
void heap_init(Heap *h, const Config &cfg);
// Reports the blocks still in use (when checking), gives every
// reservation back, newest first, and leaves the heap empty and unusable
// until the next heap_init.
void heap_destroy(Heap *h);

// A block of at least `size` data bytes on a 16-byte boundary, or NULL
// for size 0, a request over kMaxRequest, or when the heap cannot grow.
void *heap_alloc(Heap *h, size_t size);
// NULL is ignored; so is anything that is not a block in use of this heap
// (counted, and reported when checking).
void heap_free(Heap *h, void *block);
// Size 0 frees and answers NULL; NULL allocates.  The block changes size
// in place when it can, else moves down into a free block before it, else
// moves to a new block.  On failure (or a block that is not this heap's)
// the answer is NULL and the old block stays as it was.
void *heap_realloc(Heap *h, void *block, size_t size);
// Cuts a free tail of the newest region back to a `grow_step` boundary
// (the region must end on one).  The memory stays with the heap and is
// taken again by the next growth.
void heap_trim(Heap *h);

// The data capacity of a block in use, 0 for anything else.
size_t heap_block_size(Heap *h, const void *block);
// Turns checking on with a report hook (or off with NULL and false).
void heap_set_report(Heap *h, bool check, ReportFn report, void *ctx);
void heap_stats(Heap *h, Stats *out);
// Walks every region and the free list and checks that tags, footers,
// links and fences agree and that no two free blocks touch.  For tests
// and debugging.
bool heap_verify(Heap *h);

// The heap of a user-mode module (the UI core's, the font manager's):
// address space reserved in 4 MB regions without access and committed
// 64 KB at a time, page by page, for reading and writing (a commit that
// fails gives back what it committed; a reservation is decommitted and
// released whole); a free block within 32 bytes of the need is taken
// whole; every operation holds `lock`.  Checking is on in debug builds.
Config UserHeapConfig(CRITICAL_SECTION *lock);

// The block size a request takes: data rounded up to 16, plus the tags;
// 0 for requests the heap refuses.
constexpr size_t block_size_for(size_t size) {
    if (size == 0 || size > kMaxRequest) return 0;
    size_t s = ((size + kAlign - 1) & ~(kAlign - 1)) + 16;
    return s < kMinBlock ? kMinBlock : s;
}

}  // namespace ph

// ---- The UI core's heap and tracked handles ----
//
// The UI core's heap takes 4 MB reservations and commits them 64 KB at a
// time, page by page.  Blocks come zeroed.
namespace uicore {

// At attach, before anything else of the library allocates, and at
// detach: create and delete the heap and its critical section.  Every
// reservation is decommitted and released at the end, newest first.
BOOL HeapStart();
void HeapEnd();
void *MemAlloc(size_t size);  // zeroed; NULL for 0 or on failure
void MemFree(void *block);    // NULL and foreign or freed blocks are ignored
// The heap itself, for the checks and statistics of tests.
ph::Heap *PrivateHeap();

// The tracked-handle map: global memory blocks and libraries that the
// UI core hands out or loads, released at detach if still entered.  Its
// critical section is made at attach (HandleMapStart) and deleted after
// the heap has ended (HandleMapEnd).
constexpr DWORD TRACK_GLOBAL = 1;   // a global memory block
constexpr DWORD TRACK_LIBRARY = 2;  // a library
void HandleMapStart();
void HandleMapEnd();
// Type 1 enters a global block, any other type a library.  FALSE for a
// NULL handle, a handle already entered, or no memory for the entry.
BOOL TrackHandle(DWORD type, HANDLE handle);
// TRUE when the handle was entered; removes it and, with `free` set,
// type 1 unlocks and frees the global block and type 2 frees the library.
// A handle that is not entered is left alone.
BOOL ReleaseHandle(DWORD type, HANDLE handle, BOOL free);
// GlobalAlloc, enter, GlobalLock: the locked pointer or NULL.
void *GlobalAllocTracked(UINT flags, SIZE_T size);
BOOL GlobalFreeTracked(void *pointer);
// Releases every entry by its kind (heap block freed, global block
// unlocked and freed, library freed) and empties the map.
void ReleaseAllHandles();
// Entries in the map now, for tests.
size_t TrackedHandleCount();

// In-place quicksort with the median of first, middle and last element;
// equal keys keep no particular order.
void SortArray(void *base, size_t count, size_t size, int (*compare)(const void *, const void *));
// Copies correctly when the ranges overlap.
void MoveMemory(void *destination, const void *source, size_t count);
// First and last occurrence of a character; NULL when absent or for a
// NULL string.  Wide strings step by UTF-16 unit, narrow strings by byte
// (the single-byte code page).
const WCHAR *FindCharW(const WCHAR *s, WCHAR c);
const WCHAR *FindLastCharW(const WCHAR *s, WCHAR c);
const char *FindCharA(const char *s, char c);
const char *FindLastCharA(const char *s, char c);

}  // namespace uicore
