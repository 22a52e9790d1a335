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
// Beside the values, the objects and lists held (each is memory of its
// own: `{}` costs several times a number) and the length of one list or
// object (one long one is grown again and again as it is built, several
// times the cost of the same values in short ones): for each kind, a
// little above the largest real one, so that a message made to cost more
// is refused before it does.
inline constexpr std::size_t messageNodes = 250000;
inline constexpr int messageDepth = 64;
inline constexpr std::size_t longestText = 1u << 20;
// A hello or a culprit minute holds a few dozen objects and lists.
inline constexpr std::size_t messageContainers = 4096;
inline constexpr std::size_t messageEntries = 4096;
// A reading: the most a watcher keeps of one (every list at its ceiling,
// every figure present: test::largestReading) holds 22,756 values in 1,659
// objects and lists; a half more. Its lists are cut to their ceilings as
// they are read (a sharer of an older build may send them longer), but
// none is read past 16,384 elements.
inline constexpr std::size_t readingNodes = 34000;
inline constexpr std::size_t readingContainers = 2500;
inline constexpr std::size_t readingEntries = 16384;
// A history answer, let in only while the watcher waits for one. The
// largest a watcher asks for is a day and a half of minutes (2,160 points;
// any longer span comes in at most 1,100): from a big, busy machine (83
// series, the busiest apps of every minute, the 20,000 events a slice
// keeps) it holds 2.29 million values in 448,687 objects and lists
// (bench/LargestHistoryAnswer.cpp); about a quarter more. Its longest list
// is its events (20,000).
inline constexpr std::size_t historyAnswerNodes = 2900000;
inline constexpr std::size_t historyAnswerContainers = 560000;
inline constexpr std::size_t historyAnswerEntries = 20000;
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
