#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrick {

// How the application and its helper talk over the helper's Unix socket:
// every message is a frame of a 4-byte length (big-endian) followed by that
// many bytes of UTF-8 JSON. A request is {"id": n, "method": name, "args":
// {...}}; its one reply carries the same id and either the method's result
// fields or {"refused": sentence}. The helper also sends {"id": 0,
// "refused": sentence} before it closes a connection it will not serve,
// except one of a user who connects too often, closed without a word.
namespace HelperProtocol {

// The largest request frame the helper reads (a process list of 8,192 ids
// fits); a larger one closes the connection unread.
inline constexpr std::size_t maxRequestFrame = 128u << 10;
// The largest reply frame the application reads (every process's usage).
inline constexpr std::size_t maxReplyFrame = 64u << 20;
// A Fan Boost request's own JSON may hold at most this many bytes.
inline constexpr std::size_t maxFanBoostRequest = 1024;
// Process usage reads at most this many distinct ids (none means all).
inline constexpr std::size_t maxProcessIDs = 8192;
// Connections served at once, and of them at most this many of one user.
inline constexpr int maxConnections = 16;
inline constexpr int maxConnectionsPerUser = 4;

namespace Method {
// args {} → {"version": "3"}
inline constexpr const char* version = "version";
// args {"milliseconds": int64} → {"running": bool, "error"?: text}
inline constexpr const char* setEnergySampling = "setEnergySampling";
// args {"pids": [int32]} → {"usage"?: [RawProcessUsage]} (absent when it
// could not be encoded)
inline constexpr const char* processUsage = "processUsage";
// args {"request": the FanBoostRequest's JSON as text} → {"ok": bool,
// "message"?: text}
inline constexpr const char* setFanBoost = "setFanBoost";
// args {} → {"status"?: FanBoostStatus}
inline constexpr const char* fanBoostStatus = "fanBoostStatus";
// args {} → {"drives": [DriveHealth]}
inline constexpr const char* driveHealth = "driveHealth";
// args {"after": uint64} → {"sockets": [{"cookie", "in", "out"}], "next":
// uint64, "lost"?: uint64}: the TCP sockets that closed since the mark
// `after` with their final byte counts. The first call starts watching; 0
// asks from the start. "lost", when there, counts closures after the mark
// that the helper no longer has (at least that many): their final counts
// never come.
inline constexpr const char* closedSockets = "closedSockets";
// args {} → {"zones": [{"zone", "energy", "range", "name"?}]}: the energy
// counters of the RAPL zones as the power relay last sampled them (none
// while it does not run): "zone" is the powercap zone ("intel-rapl:0"),
// "energy" its counter in µJ, "range" where it wraps.
inline constexpr const char* energyCounters = "energyCounters";
} // namespace Method

// Sentences of refusal.
inline constexpr const char* unknownFanBoost = "The fan boost asked for is not one this helper knows.";
inline constexpr const char* noSettableFans = "This computer has no fans whose speed can be set.";
inline constexpr const char* unknownRequest = "The helper does not know this request.";
inline constexpr const char* tooManyConnections = "The helper serves 16 connections at once.";
inline constexpr const char* tooManyOfOneUser = "The helper serves 4 connections of one user at once.";
// A connection polkit allowed nothing: closed after a while, or to make
// room for another when the helper serves all it can.
inline constexpr const char* allowedNothing = "The helper closed this connection: it was allowed nothing so far.";
inline constexpr const char* madeRoom =
    "The helper closed this connection, which was allowed nothing so far, to serve another.";
inline constexpr const char* notTheApplication = "Only the installed Tavrick may use the helper.";
inline constexpr const char* tracedClient = "A program being traced may not use the helper.";
inline constexpr const char* requestTooLarge = "The request is too large.";
inline constexpr const char* notAuthorized = "The system's policy does not allow this user to ask the helper for this.";

// The frame of a message.
std::string frame(std::string_view message);

// Takes bytes as they arrive and hands out whole messages. Messages are
// taken from the front through an offset, and the bytes before it dropped
// only once they are more than half the buffer, so a burst of many small
// frames costs time in proportion to its size.
class FrameReader {
public:
    explicit FrameReader(std::size_t maxFrame) : maxFrame_(maxFrame) {}

    void append(std::string_view bytes);
    // The next whole message, if one has arrived. Nothing also once a frame
    // announces more than the limit: `oversized()` then stays true and the
    // rest is never read.
    std::optional<std::string> next();
    bool oversized() const { return oversized_; }
    // Bytes received and not yet handed out.
    std::size_t pending() const { return buffer_.size() - offset_; }
    // How many more bytes may be appended so that at most one frame of the
    // largest size (and its length) is held: a reader that keeps to it has
    // a whole message to hand out whenever it has no room left.
    std::size_t room() const {
        const std::size_t capacity = maxFrame_ + 4;
        return oversized_ || pending() >= capacity ? 0 : capacity - pending();
    }

private:
    std::size_t maxFrame_;
    std::string buffer_;
    std::size_t offset_ = 0;
    bool oversized_ = false;
};

} // namespace HelperProtocol

} // namespace tavrick
