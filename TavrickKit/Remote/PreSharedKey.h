#pragma once

// The pre-shared key of a pairing code, and the cache that makes every key
// cost its derivation only once while its code is in use.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrick::RemoteWire {

using PreSharedKeyBytes = std::array<std::uint8_t, 32>;

// The text a code's key is derived from: its written form when it
// normalises, else the text unchanged. The hyphens are part of it.
std::string keyPassword(std::string_view code);

// PBKDF2-HMAC-SHA256 of the password with the fixed salt, 600000 rounds.
// Slow (a noticeable fraction of a second): never call it on the main thread.
PreSharedKeyBytes deriveKey(std::string_view password);

// The key of a code, from the process-wide cache when it was derived
// before. The cache lock is held only to look up and to store, never while
// deriving; two threads that miss at once both derive and store equal keys.
PreSharedKeyBytes preSharedKey(std::string_view code);

// Drops a code's key from the cache once the code is replaced or removed,
// so no key outlives its use. A derivation under way meanwhile (for any
// code) leaves its key uncached.
void forgetKey(std::string_view code);

// Whether the key of a code is already cached (so that asking for it is free).
bool hasCachedKey(std::string_view code);

// Derivations done since the process started, for tests of the cache.
std::uint64_t keyDerivations();

} // namespace tavrick::RemoteWire
