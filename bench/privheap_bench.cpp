// The private heap against malloc for the UI core's typical load: bursts
// of short strings and small lists, freed in a different order than they
// were made, with an occasional larger buffer.

#include <sys/mman.h>

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "privheap.h"

namespace {

struct Pattern {
    std::vector<size_t> sizes;   // allocation i gets sizes[i]
    std::vector<size_t> order;   // the order the blocks are freed in
};

const Pattern &pattern() {
    static const Pattern p = [] {
        Pattern p;
        std::mt19937 rng(7115);
        const size_t n = 4096;
        for (size_t i = 0; i < n; ++i) {
            uint32_t r = rng() % 100;
            p.sizes.push_back(r < 70 ? 8 + rng() % 120 : r < 97 ? 128 + rng() % 900 : 4096 + rng() % 12000);
            p.order.push_back(i);
        }
        std::shuffle(p.order.begin(), p.order.end(), rng);
        return p;
    }();
    return p;
}

void *reserve(void *, size_t size) {
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}
void release(void *, void *base, size_t size) { munmap(base, size); }
void lock(void *m) { pthread_mutex_lock(static_cast<pthread_mutex_t *>(m)); }
void unlock(void *m) { pthread_mutex_unlock(static_cast<pthread_mutex_t *>(m)); }

template <typename Alloc, typename Free>
void run(benchmark::State &state, Alloc alloc, Free release_block) {
    const Pattern &p = pattern();
    std::vector<void *> blocks(p.sizes.size());
    for (auto _ : state) {
        for (size_t i = 0; i < p.sizes.size(); ++i) {
            blocks[i] = alloc(p.sizes[i]);
            static_cast<char *>(blocks[i])[0] = 1;
        }
        // Free half, refill, then free everything: the holes get reused.
        for (size_t i = 0; i < p.order.size() / 2; ++i) release_block(blocks[p.order[i]]);
        for (size_t i = 0; i < p.order.size() / 2; ++i) blocks[p.order[i]] = alloc(p.sizes[p.order[i]]);
        for (size_t i : p.order) release_block(blocks[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * p.sizes.size() * 3 / 2));
}

void BM_PrivateHeap(benchmark::State &state) {
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    ph::Config cfg{};
    cfg.source = ph::Source{reserve, nullptr, release, nullptr};
    cfg.lock = ph::Lock{lock, unlock, &m};
    cfg.grow_step = 0x10000;
    cfg.reserve_step = 0x400000;
    cfg.close_fit = static_cast<size_t>(state.range(0));
    static ph::Heap heap;
    ph::heap_init(&heap, cfg);
    run(state, [](size_t n) { return ph::heap_alloc(&heap, n); }, [](void *b) { ph::heap_free(&heap, b); });
    ph::heap_destroy(&heap);
}
// Close fit below 32 bytes of slack (the UI core), and exact else best
// fit (the journal recorder).
BENCHMARK(BM_PrivateHeap)->Arg(32)->Arg(16);

void BM_Malloc(benchmark::State &state) {
    run(state, [](size_t n) { return std::malloc(n); }, [](void *b) { std::free(b); });
}
BENCHMARK(BM_Malloc);

}  // namespace
