#include "FreedSecrets.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRICK_FREED_SECRETS_HOOK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TAVRICK_FREED_SECRETS_HOOK 1
#endif

#ifdef TAVRICK_FREED_SECRETS_HOOK
#include <sanitizer/allocator_interface.h>
#endif

namespace tavrick::test::FreedSecrets {

namespace {

// Fixed storage, never on the heap itself and never freed, so that a hook
// running late on another thread still reads valid memory.
struct Secret {
    std::array<char, 64> bytes{};
    std::size_t size = 0;
};
std::array<Secret, 4> secrets;
std::atomic<std::size_t> secretCount{0};
std::atomic<bool> watching{false};
std::atomic<int> found{0};

#ifdef TAVRICK_FREED_SECRETS_HOOK
void allocatedBlock(const volatile void*, std::size_t) {}

// Called before the block is released, while it is still readable and its
// size can still be asked.
void releasedBlock(const volatile void* block) {
    if (!watching.load(std::memory_order_acquire)) return;
    const void* start = const_cast<const void*>(block);
    const std::size_t size = __sanitizer_get_allocated_size(start);
    const char* bytes = static_cast<const char*>(start);
    const std::size_t count = secretCount.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < count; ++i) {
        const Secret& secret = secrets[i];
        if (secret.size == 0 || secret.size > size) continue;
        if (std::search(bytes, bytes + size, secret.bytes.data(), secret.bytes.data() + secret.size) != bytes + size) {
            found.fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
}
#endif

} // namespace

bool available() {
#ifdef TAVRICK_FREED_SECRETS_HOOK
    return true;
#else
    return false;
#endif
}

void watch(std::initializer_list<std::string_view> list) {
#ifdef TAVRICK_FREED_SECRETS_HOOK
    // The sanitizer keeps a few hooks and cannot remove one: installed once.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(allocatedBlock, releasedBlock) != 0;
    (void)installed;
#endif
    watching.store(false, std::memory_order_release);
    std::size_t count = 0;
    for (std::string_view secret : list) {
        if (count == secrets.size()) break;
        const std::size_t size = std::min(secret.size(), secrets[count].bytes.size());
        std::memcpy(secrets[count].bytes.data(), secret.data(), size);
        secrets[count].size = size;
        ++count;
    }
    secretCount.store(count, std::memory_order_relaxed);
    found.store(0, std::memory_order_relaxed);
    watching.store(true, std::memory_order_release);
}

int stop() {
    watching.store(false, std::memory_order_release);
    return found.load(std::memory_order_relaxed);
}

} // namespace tavrick::test::FreedSecrets
