// Test helpers for heaps built on the boundary-tag allocator: a count of
// the faults a checking heap reports, and its statistics in one call.
#pragma once

#include <cstddef>

#include "privheap.h"

namespace phtest {

struct Reports {
    size_t double_frees = 0, foreign = 0, leaks = 0;
    static void hook(void *ctx, ph::Report kind, const void *, size_t) {
        auto *r = static_cast<Reports *>(ctx);
        if (kind == ph::Report::DoubleFree) ++r->double_frees;
        if (kind == ph::Report::ForeignPointer) ++r->foreign;
        if (kind == ph::Report::Leak) ++r->leaks;
    }
    // Turns checking on for `heap` and counts what it reports here.
    void watch(ph::Heap *heap) { ph::heap_set_report(heap, true, hook, this); }
};

inline ph::Stats stats_of(ph::Heap *heap) {
    ph::Stats s;
    ph::heap_stats(heap, &s);
    return s;
}

}  // namespace phtest
