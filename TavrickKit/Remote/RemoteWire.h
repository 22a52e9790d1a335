#pragma once

// The constants both ends of the remote link share. Every value here is part
// of the protocol: changing one breaks pairing between builds.

#include "Readings/SampleParts.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrick::RemoteWire {

// The TCP port a sharing machine listens on first, and the port assumed when
// a typed address names none.
inline constexpr std::uint16_t port = 51987;
// The protocol version a hello carries in its "wire" field.
inline constexpr std::int64_t version = 1;
// The optional abilities a sharing machine announces in its hello.
inline constexpr std::array<std::string_view, 2> features = {"history", "demand"};
// The only parts a watcher may ask a sharing machine to read: sensors,
// battery, volumes, processes, allSensors and sleep. Every demand is masked
// with it on sending and on receiving.
inline constexpr SampleParts demandable{3760};
// The DNS-SD service type under which sharing machines are published.
inline constexpr std::string_view serviceType = "_tavrick._tcp";
// The DNS-SD domain of a service endpoint.
inline constexpr std::string_view serviceDomain = "local";

// The pre-shared-key identity (seven ASCII bytes) and the salt of the key
// derivation (sixteen ASCII bytes), the same on every machine.
inline constexpr std::string_view pskIdentity = "tavrick";
inline constexpr std::string_view keySalt = "Tavrick.PSK.Salt";
static_assert(pskIdentity.size() == 7 && keySalt.size() == 16);
// PBKDF2-HMAC-SHA256 rounds and the key length.
inline constexpr int keyIterations = 600000;
inline constexpr std::size_t keyLength = 32;

// TLS_ECDHE_PSK_WITH_CHACHA20_POLY1305_SHA256 (0xCCAC), the only suite.
inline constexpr std::string_view cipherSuite = "ECDHE-PSK-CHACHA20-POLY1305";
inline constexpr std::uint16_t cipherSuiteNumber = 0xCCAC;

// TCP: keep-alive after this many idle seconds; give up a connect after
// this many seconds.
inline constexpr int keepAliveIdleSeconds = 15;
inline constexpr int connectTimeoutSeconds = 10;

// Frames.
inline constexpr std::uint32_t maxMessageFrame = 67108864;       // 64 MiB
inline constexpr std::int64_t maxMessageContent = 33554432;      // 32 MiB
inline constexpr std::uint32_t maxRequestFrame = 4096;
inline constexpr std::uint8_t acknowledgment = 0x06;
inline constexpr std::uint8_t historyRequestKind = 1;
inline constexpr std::uint8_t demandKind = 2;

// The JSON budget of what a peer sends, checked as it is read: a message
// over it is skipped like a malformed one and the link stays. Values held
// at once (a reading holds some thousands; a day's payload is read one
// series at a time), nesting, and the longest single text (a day's bytes,
// the one long text of the protocol, are taken apart from the parser).
inline constexpr std::size_t messageNodes = 250000;
inline constexpr int messageDepth = 64;
inline constexpr std::size_t longestText = 1u << 20;
// The values of a history answer, let in only while the watcher waits for
// one: a look-back of a day and a half of minutes holds about a million.
inline constexpr std::size_t historyAnswerNodes = 2000000;
// The text a message of each kind may inflate to, above the largest a
// sharer writes (a hello with every fact, a culprit minute with fifty long
// paths); a message past it is refused as soon as that much of it has come
// out, so a frame that inflates to nonsense costs no more than that. A
// reading is sent with its lists cut to the ceilings a watcher keeps: at
// every ceiling, with every figure present and names as long as real ones
// run, it is 237 KiB of text (test::largestReading). A day and a history
// answer may take the whole 32 MiB; a watcher takes days only as often as a
// sharer sends them, and only the answers it awaits.
inline constexpr std::size_t helloBytes = 64u << 10;
inline constexpr std::size_t culpritsBytes = 256u << 10;
inline constexpr std::size_t readingBytes = 384u << 10;

} // namespace tavrick::RemoteWire
