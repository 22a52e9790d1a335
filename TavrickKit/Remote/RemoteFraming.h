#pragma once

// The byte formats of the link once TLS stands.
//
// Server to client, one frame per message: a 4-byte big-endian length L (at
// most 64 MiB), then L bytes of one LZFSE stream whose content (at most
// 32 MiB) is the JSON of one RemoteMessage.
//
// Client to server, a sequence of items: a single acknowledgment byte (the
// client sends 0x06; any byte other than 1 and 2 counts as one), or a request
// frame: a kind byte (1 history request, 2 demand), a 4-byte big-endian
// length L (at most 4096) and L bytes of uncompressed JSON.

#include "Remote/RemoteDemand.h"
#include "Remote/RemoteHistoryRequest.h"
#include "Remote/RemoteMessage.h"
#include "Remote/RemoteWire.h"
#include "Support/Compression/Compression.h"
#include "Support/Bytes.h"
#include "Support/JsonFwd.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <string_view>
#include <optional>
#include <span>
#include <vector>
#include <cstddef>

namespace tavrick::RemoteWire {

using DecodeError = Compression::DecodeError;

// One message frame. Throws EncodingError when the JSON cannot be written.
Bytes encode(const RemoteMessage& message);
// One message frame whose JSON is stored rather than compressed: for a
// message of a few bytes, which compression cannot make smaller, sent as
// often as a peer asks (an answer without a slice). Throws EncodingError.
Bytes encodeStored(const RemoteMessage& message);
// One request frame of kind 1. Throws EncodingError.
Bytes encode(const RemoteHistoryRequest& request);
// One request frame of kind 2. Throws EncodingError.
Bytes encode(const RemoteDemand& demand);

// What a message's first bytes say of it, when they are as a sharer writes
// them ({"history":{"id":7,…): its kind, and a history answer's id. Either
// is none when the text says it otherwise (a case key that is not the first
// key, say), or not within its first bytes.
struct MessageHead {
    std::optional<RemoteMessage::Case> kind;
    std::optional<std::int64_t> id;
    bool operator==(const MessageHead&) const = default;
};
MessageHead readHead(std::string_view text);

// What one message may cost its receiver: bytes of text inflated, values
// held at once, of them the objects and lists, and the elements of one list
// or keys of one object.
struct MessageBudget {
    std::size_t bytes = 0;
    std::size_t nodes = 0;
    std::size_t containers = std::numeric_limits<std::size_t>::max();
    std::size_t entries = std::numeric_limits<std::size_t>::max();
};

// The budget of a message by what its head says: a hello, a reading, a
// culprit minute or a history answer what the largest a sharer sends of
// each needs (an answer up to 32 MiB of text); a day (its bytes read where
// they stand) up to 32 MiB; a message whose first key names no kind a
// hello's, the least.
MessageBudget budgetOf(const MessageHead& head);

// A receiver's budget for a message, from its head: none skips the message
// unread. `budgetOf` when none is given.
using BudgetRule = std::function<std::optional<MessageBudget>(const MessageHead& head)>;

// The message in the payload of one message frame, inflated a step at a
// time and read as it comes: once the first step shows its head, the
// budget the rule gives it bounds what is inflated and what the reader
// holds, so a frame past its budget stops costing as soon as it passes it.
// A reading's lists are cut to their ceilings as they are read. Throws
// DecodeError from the decompression (`tooLarge` past the budget), or
// DecodingError from the reader, when the first step shows text that does
// not open with an object, when the rule skips the message, or when `stop`
// is set between two steps.
RemoteMessage decode(std::span<const std::uint8_t> payload, const BudgetRule& rule = {},
                     const std::atomic<bool>* stop = nullptr);

// Cuts the bytes a client receives into message payloads.
class Deframer {
public:
    // The payloads of every frame now complete, in order (possibly none), or
    // nothing as soon as a frame announces more than 64 MiB: the peer does
    // not speak the protocol and the caller abandons the connection.
    std::optional<std::vector<Bytes>> append(std::span<const std::uint8_t> bytes);

    // Reading in place: room at the end of the buffer for up to `most` more
    // bytes, to be filled by the caller and then handed to `took`. A frame
    // whose length is known gets room for all of it at once, and never for
    // more than its end, so even a 64 MiB frame is read into the one buffer
    // it is then decoded from, never regrown nor copied.
    std::span<std::uint8_t> room(std::size_t most);
    // `count` bytes of the room were filled: cuts frames as `append` does.
    std::optional<std::vector<Bytes>> took(std::size_t count);

    // Bytes received and not yet cut into frames.
    std::size_t buffered() const { return buffer_.size() - unfilled_; }

private:
    Bytes buffer_;
    // Room given out and not filled yet.
    std::size_t unfilled_ = 0;
};

// Reads what a watcher sends a server.
class Inbound {
public:
    struct Batch {
        // Items completed: acknowledgments and frames, whether they decoded
        // or not.
        std::int64_t items = 0;
        std::int64_t acknowledgments = 0;
        // Every request that decoded, in arrival order.
        std::vector<RemoteHistoryRequest> requests;
        // The last demand that decoded.
        std::optional<RemoteDemand> demand;
    };

    // What the bytes completed, or nothing as soon as a request frame
    // announces more than 4096 bytes (the server then drops the
    // connection). A request or demand that does not decode is skipped.
    std::optional<Batch> append(std::span<const std::uint8_t> bytes);

    // Bytes of an incomplete request frame kept for the next call.
    std::size_t buffered() const { return buffer_.size(); }

private:
    Bytes buffer_;
};

} // namespace tavrick::RemoteWire
