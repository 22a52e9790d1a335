/*
 * Derives the key of a pairing code and keeps it in one process-wide map, indexed by the password
 * from keyPassword. preSharedKey looks there first and, on a miss, derives outside the lock;
 * forgetKey wipes an entry and raises a counter that preSharedKey compares before it stores. The
 * mutex guards both map and counter, while the tally of derivations is a separate atomic.
 */
#include "Remote/PreSharedKey.h"

#include "Remote/PairingCode.h"
#include "Remote/RemoteWire.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>

namespace tavrick::RemoteWire {

namespace {

struct KeyCache {
    std::mutex lock;
    std::map<std::string, PreSharedKeyBytes, std::less<>> keys;
    // Counts the keys forgotten, so that a derivation under way while a key
    // is forgotten does not store it again.
    std::uint64_t forgotten = 0;
};

KeyCache& cache() {
    static KeyCache shared;
    return shared;
}

std::atomic<std::uint64_t> derivations{0};

// A code's password, wiped from memory when it goes.
struct WipedPassword {
    std::string text;
    explicit WipedPassword(std::string_view code) : text(keyPassword(code)) {}
    ~WipedPassword() { OPENSSL_cleanse(text.data(), text.size()); }
    WipedPassword(const WipedPassword&) = delete;
    WipedPassword& operator=(const WipedPassword&) = delete;
};

} // namespace

std::string keyPassword(std::string_view code) {
    // "abcd efgh jkmn" and "ABCD-EFGH-JKMN" both give the latter, so either spelling finds the
    // same cache entry.
    if (auto written = PairingCode::normalize(code)) return *written;
    return std::string(code);
}

PreSharedKeyBytes deriveKey(std::string_view password) {
    PreSharedKeyBytes key{};
    int ok = PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                               reinterpret_cast<const unsigned char*>(keySalt.data()),
                               static_cast<int>(keySalt.size()), keyIterations, EVP_sha256(),
                               static_cast<int>(key.size()), key.data());
    if (ok != 1) throw std::runtime_error("The key derivation failed.");
    // Relaxed is enough, as the tally orders no other data; a failed derivation has thrown before
    // it counts.
    derivations.fetch_add(1, std::memory_order_relaxed);
    return key;
}

PreSharedKeyBytes preSharedKey(std::string_view code) {
    const WipedPassword password(code);
    auto& shared = cache();
    std::uint64_t forgotten = 0;
    {
        std::lock_guard guard(shared.lock);
        if (auto it = shared.keys.find(password.text); it != shared.keys.end()) return it->second;
        forgotten = shared.forgotten;
    }
    PreSharedKeyBytes key = deriveKey(password.text);
    std::lock_guard guard(shared.lock);
    // If the counter read 4 at the miss and forgetKey made it 5 meanwhile, the key still goes to
    // the caller but is not stored.
    if (shared.forgotten == forgotten) shared.keys[password.text] = key;
    return key;
}

void forgetKey(std::string_view code) {
    const WipedPassword password(code);
    auto& shared = cache();
    std::lock_guard guard(shared.lock);
    // Raised even when no entry exists, since the code's key may be in derivation right now.
    ++shared.forgotten;
    if (auto it = shared.keys.find(password.text); it != shared.keys.end()) {
        // The entry's password and key are wiped before its memory is let go.
        auto entry = shared.keys.extract(it);
        // Only an extracted node gives its key as non-const; inside the map the password could not
        // be overwritten.
        OPENSSL_cleanse(entry.mapped().data(), entry.mapped().size());
        OPENSSL_cleanse(entry.key().data(), entry.key().size());
    }
}

bool hasCachedKey(std::string_view code) {
    const WipedPassword password(code);
    auto& shared = cache();
    std::lock_guard guard(shared.lock);
    return shared.keys.find(password.text) != shared.keys.end();
}

std::uint64_t keyDerivations() { return derivations.load(std::memory_order_relaxed); }

} // namespace tavrick::RemoteWire
