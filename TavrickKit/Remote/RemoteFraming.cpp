#include "Remote/RemoteFraming.h"

#include "Remote/RemoteWire.h"
#include "Support/JsonListLimits.h"

#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrick::RemoteWire {

namespace {

void putLength(Bytes& out, std::uint32_t length) {
    out.push_back(static_cast<std::uint8_t>(length >> 24));
    out.push_back(static_cast<std::uint8_t>(length >> 16));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
}

std::uint32_t readLength(const std::uint8_t* bytes) {
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
           std::uint32_t(bytes[3]);
}

Bytes requestFrame(std::uint8_t kind, const Json& json) {
    std::string text = json::write(json);
    Bytes frame;
    frame.reserve(5 + text.size());
    frame.push_back(kind);
    putLength(frame, static_cast<std::uint32_t>(text.size()));
    frame.insert(frame.end(), text.begin(), text.end());
    return frame;
}

template <typename T>
std::optional<T> decodeRequest(std::span<const std::uint8_t> payload) {
    try {
        std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
        return T::fromJson(json::parse(text, json::ParseLimits{maxRequestFrame, 16, messageNodes, longestText}));
    } catch (const DecodingError&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

} // namespace

Bytes encode(const RemoteMessage& message) {
    std::string text = json::write(message.toJson());
    auto compressed = Compression::compress(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (compressed.size() > maxMessageFrame) throw EncodingError("The message is too large to send.");
    Bytes frame;
    frame.reserve(4 + compressed.size());
    putLength(frame, static_cast<std::uint32_t>(compressed.size()));
    frame.insert(frame.end(), compressed.begin(), compressed.end());
    return frame;
}

Bytes encode(const RemoteHistoryRequest& request) { return requestFrame(historyRequestKind, request.toJson()); }

Bytes encode(const RemoteDemand& demand) { return requestFrame(demandKind, demand.toJson()); }

namespace {

// A reading's lists past the ceilings its bounding keeps are dropped as the
// text is read, so a reading of a million rows never costs the memory of
// them; every other list of a reading keeps at most 4096 entries. Other
// messages are bounded after decoding.
std::size_t readingListLimit(const std::vector<std::string>& keys) {
    constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();
    if (keys.size() < 3 || keys[0] != "reading" || keys[1] != "_0") return unlimited;
    const std::string& part = keys[2];
    const std::string list = keys.size() == 4 ? keys[3] : std::string();
    if (keys.size() == 3) {
        if (part == "disks" || part == "volumes" || part == "drives" || part == "blockers") return 64;
        if (part == "accessories") return 32;
    } else if (keys.size() == 4) {
        if (part == "processes" && list == "processes") return 400;
        if (part == "sensors" && list == "sensors") return 400;
        if (part == "sensors" && (list == "groups" || list == "fans")) return 16;
        if (part == "cpu" && list == "cores") return 512;
        if (part == "cpu" && list == "clusters") return 64;
        if (part == "network" && list == "interfaces") return 64;
    }
    return 4096;
}

bool isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

// {"day":{"_0":"<Base64>"}}, as a sharer writes a day: its bytes are
// decoded where they stand in the text, over it, so a day costs its size
// once, rather than the text, the parser's copy of it and the bytes. Slashes
// may come escaped ("\/"). None when the text has any other form (then it is
// read as any message is); throws DecodingError when it has this form but
// the text is not Base64.
std::optional<RemoteMessage> dayInPlace(Bytes& content) {
    constexpr std::string_view opening = R"({"day":{"_0":")";
    constexpr std::string_view closing = R"("}})";
    const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
    if (text.size() < opening.size() + closing.size() || !text.starts_with(opening) || !text.ends_with(closing))
        return std::nullopt;
    const std::string_view inside = text.substr(opening.size(), text.size() - opening.size() - closing.size());
    for (std::size_t i = 0; i < inside.size(); ++i) {
        const char c = inside[i];
        if (c == '\\') {
            if (i + 1 == inside.size() || inside[i + 1] != '/') return std::nullopt;
            ++i;
        } else if (!isBase64Character(c)) {
            return std::nullopt;
        }
    }
    auto* begin = reinterpret_cast<char*>(content.data()) + opening.size();
    char* end = begin;
    for (std::size_t i = 0; i < inside.size(); ++i) *end++ = inside[i] == '\\' ? inside[++i] : inside[i];
    const auto size = json::base64DecodeInto(std::string_view(begin, std::size_t(end - begin)), content.data());
    if (!size) throw DecodingError("Encountered Data is not valid Base64. (at \"_0\")");
    content.resize(*size);
    return RemoteMessage::day(std::move(content));
}

} // namespace

RemoteMessage decode(std::span<const std::uint8_t> payload, std::size_t nodes) {
    Bytes content = Compression::inflate(payload, maxMessageContent);
    if (auto day = dayInPlace(content)) return std::move(*day);
    Json json;
    {
        std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
        json = json::parse(text, json::ParseLimits{static_cast<std::size_t>(maxMessageContent), messageDepth, nodes,
                                                   longestText},
                           readingListLimit);
        // The tree holds what it needs of the text.
        Bytes().swap(content);
    }
    try {
        return RemoteMessage::fromJson(json);
    } catch (const nlohmann::json::exception& error) {
        throw DecodingError(error.what());
    }
}

std::optional<std::vector<Bytes>> Deframer::append(std::span<const std::uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    std::vector<Bytes> payloads;
    std::size_t position = 0;
    while (buffer_.size() - position >= 4) {
        std::uint32_t length = readLength(buffer_.data() + position);
        if (length > maxMessageFrame) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(position));
            return std::nullopt;
        }
        if (buffer_.size() - position - 4 < length) break;
        if (position == 0 && buffer_.size() == 4 + std::size_t(length)) {
            // The buffer holds this frame alone: it becomes the payload
            // rather than being copied (a frame may be 64 MiB).
            buffer_.erase(buffer_.begin(), buffer_.begin() + 4);
            payloads.push_back(std::exchange(buffer_, Bytes()));
            return payloads;
        }
        auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(position + 4);
        payloads.emplace_back(begin, begin + length);
        position += 4 + std::size_t(length);
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(position));
    // What a large frame left behind is given back.
    if (buffer_.capacity() > (std::size_t(1) << 20) && buffer_.capacity() > 4 * buffer_.size()) buffer_.shrink_to_fit();
    return payloads;
}

std::optional<Inbound::Batch> Inbound::append(std::span<const std::uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    Batch batch;
    std::size_t position = 0;
    while (position < buffer_.size()) {
        std::uint8_t kind = buffer_[position];
        if (kind != historyRequestKind && kind != demandKind) {
            ++batch.acknowledgments;
            ++position;
            continue;
        }
        if (buffer_.size() - position < 5) break;
        std::uint32_t length = readLength(buffer_.data() + position + 1);
        if (length > maxRequestFrame) return std::nullopt;
        if (buffer_.size() - position - 5 < length) break;
        std::span<const std::uint8_t> payload(buffer_.data() + position + 5, length);
        if (kind == demandKind) {
            if (auto demand = decodeRequest<RemoteDemand>(payload)) batch.demand = demand;
        } else if (auto request = decodeRequest<RemoteHistoryRequest>(payload)) {
            batch.requests.push_back(std::move(*request));
        }
        position += 5 + std::size_t(length);
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(position));
    return batch;
}

} // namespace tavrick::RemoteWire
