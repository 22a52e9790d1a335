/*
 * Keeps a running count of the heap bytes held and its highest value, fed by the address
 * sanitizer's allocation and release hooks. Both figures are atomics, as the hooks run on
 * whichever thread allocates or frees. Without the sanitizer no hook exists and both stay 0.
 */
#include "HeapPeak.h"

#include <atomic>
#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRICK_HEAP_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TAVRICK_HEAP_HOOKS 1
#endif

#ifdef TAVRICK_HEAP_HOOKS
#include <sanitizer/allocator_interface.h>
#endif

namespace tavrick::test::HeapPeak {

namespace {

std::atomic<std::int64_t> held{0};
std::atomic<std::int64_t> highest{0};

#ifdef TAVRICK_HEAP_HOOKS
void allocated(const volatile void*, std::size_t size) {
    const std::int64_t now = held.fetch_add(std::int64_t(size), std::memory_order_relaxed) + std::int64_t(size);
    std::int64_t seen = highest.load(std::memory_order_relaxed);
    // A failed exchange reloads `seen`, so the loop ends once this figure is stored or another
    // thread's is at least as high.
    while (now > seen && !highest.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

// Called before the block is released, while its size can still be asked.
void released(const volatile void* block) {
    // A block allocated before the hooks went in is subtracted without having been added, so
    // `held` can fall below zero.
    held.fetch_sub(std::int64_t(__sanitizer_get_allocated_size(const_cast<const void*>(block))),
                   std::memory_order_relaxed);
}
#endif

} // namespace

bool available() {
#ifdef TAVRICK_HEAP_HOOKS
    return true;
#else
    return false;
#endif
}

void start() {
#ifdef TAVRICK_HEAP_HOOKS
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(allocated, released) != 0;
    (void)installed;
#endif
    reset();
}

void reset() { highest.store(held.load(std::memory_order_relaxed), std::memory_order_relaxed); }

std::int64_t current() { return held.load(std::memory_order_relaxed); }

std::int64_t peak() { return highest.load(std::memory_order_relaxed); }

} // namespace tavrick::test::HeapPeak
