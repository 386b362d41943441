// The journal recorder's private heap: every journal state, buffer, page
// node, cache and record body of the recorder comes from here.  It is the
// shared boundary-tag heap on engine pool memory taken in 128 KB chunks
// (pool tag "Dcdh"), exact fit else best fit, guarded by one engine
// semaphore: all PDEVs of all processes that print share it.
#pragma once

#include "plat/types.h"
#include "privheap.h"

// Called by the first GetFuncTable: creates the semaphore and starts an
// empty heap.  Later calls do nothing.  FALSE when no semaphore can be
// made.
BOOL jfHeapInitialise();
// A block of at least `size` bytes on a 16-byte boundary, not zeroed;
// NULL for size 0 or when the pool gives no more.
void *jfHeapAlloc(size_t size);
// NULL and anything that is not a block in use of this heap are ignored.
void jfHeapFree(void *block);
// Size 0 frees and answers NULL; NULL allocates.  On failure NULL, and
// the block stays as it was.
void *jfHeapRealloc(void *block, size_t size);
// Cuts a free tail of the heap back to a chunk boundary; called at every
// jfDisablePDEV.  The memory stays with the heap.
void jfHeapTrim();
// Gives every chunk back to the pool and deletes the semaphore, for a
// recorder that is unloaded (and tests).  Blocks still in use are
// reported when the heap checks.
void jfHeapDestroy();
// The heap itself, for the checks and statistics of tests.
ph::Heap *jfPrivateHeap();
