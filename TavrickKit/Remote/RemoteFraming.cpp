#include "Remote/RemoteFraming.h"

#include "Remote/RemoteWire.h"
#include "Support/JsonListLimits.h"

#include <algorithm>
#include <charconv>
#include <exception>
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

namespace {

Bytes messageFrame(const Bytes& stream) {
    if (stream.size() > maxMessageFrame) throw EncodingError("The message is too large to send.");
    Bytes frame;
    frame.reserve(4 + stream.size());
    putLength(frame, static_cast<std::uint32_t>(stream.size()));
    frame.insert(frame.end(), stream.begin(), stream.end());
    return frame;
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

} // namespace

Bytes encode(const RemoteMessage& message) {
    return messageFrame(Compression::compress(bytesOf(json::write(message.toJson()))));
}

Bytes encodeStored(const RemoteMessage& message) {
    return messageFrame(Compression::store(bytesOf(json::write(message.toJson()))));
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

namespace {

constexpr std::string_view dayOpening = R"({"day":{"_0":")";

// The inflated text of a payload, read as the parser needs it; the frame
// stops inflating as soon as the parser stops asking, or `stop` is set.
class InflatedText final : public json::TextSource {
public:
    InflatedText(Compression::Inflater& inflater, const std::atomic<bool>* stop) : inflater_(inflater), stop_(stop) {}

    std::string_view text() const override {
        const auto output = inflater_.output();
        return {reinterpret_cast<const char*>(output.data()), output.size()};
    }
    bool more() override {
        if (fault_) return false;
        const std::size_t before = inflater_.output().size();
        try {
            while (inflater_.output().size() == before && !inflater_.ended()) {
                if (stop_ && stop_->load(std::memory_order_relaxed)) throw DecodingError("The link was stopped.");
                inflater_.step();
            }
        } catch (...) {
            fault_ = std::current_exception();
            return false;
        }
        return inflater_.output().size() > before;
    }
    // What ended the text early, if anything did.
    void rethrow() const {
        if (fault_) std::rethrow_exception(fault_);
    }

private:
    Compression::Inflater& inflater_;
    const std::atomic<bool>* stop_;
    std::exception_ptr fault_;
};

// Skips JSON white space from `at`.
std::size_t skipSpace(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    return at;
}

// Whether `what` stands at `at`.
bool standsAt(std::string_view text, std::size_t at, std::string_view what) {
    return at <= text.size() && text.substr(at).starts_with(what);
}

// `"key"` then a colon at `at` (after white space): the position after the
// colon, or none.
std::optional<std::size_t> keyAt(std::string_view text, std::size_t at, std::string_view key) {
    at = skipSpace(text, at);
    if (!standsAt(text, at, "\"") || !standsAt(text, at + 1, key) || !standsAt(text, at + 1 + key.size(), "\""))
        return std::nullopt;
    at = skipSpace(text, at + key.size() + 2);
    if (!standsAt(text, at, ":")) return std::nullopt;
    return at + 1;
}

// Follows what has come out of a day so far: whether it is still the form
// whose bytes are read where they stand (the opening, Base64 with slashes
// maybe escaped up to the closing quote, then `}}`), looking at each byte
// once.
class DayForm {
public:
    bool holds(std::string_view text) {
        for (; at_ < text.size(); ++at_) {
            const char c = text[at_];
            if (at_ < dayOpening.size()) {
                if (c != dayOpening[at_]) return false;
            } else if (closed_) {
                if (at_ - closedAt_ > 2 || c != '}') return false;
            } else if (escaped_) {
                if (c != '/') return false;
                escaped_ = false;
            } else if (c == '\\') {
                escaped_ = true;
            } else if (c == '"') {
                closed_ = true;
                closedAt_ = at_;
            } else if (!isBase64Character(c)) {
                return false;
            }
        }
        return true;
    }

private:
    std::size_t at_ = 0;
    std::size_t closedAt_ = 0;
    bool closed_ = false;
    bool escaped_ = false;
};

} // namespace

MessageHead readHead(std::string_view text) {
    MessageHead head;
    const std::size_t at = skipSpace(text, 0);
    if (!standsAt(text, at, "{")) return head;
    for (auto kind : {RemoteMessage::Case::hello, RemoteMessage::Case::day, RemoteMessage::Case::reading,
                      RemoteMessage::Case::culprits, RemoteMessage::Case::history}) {
        const auto body = keyAt(text, at + 1, RemoteMessage::caseName(kind));
        if (!body) continue;
        head.kind = kind;
        const std::size_t open = skipSpace(text, *body);
        if (kind != RemoteMessage::Case::history || !standsAt(text, open, "{")) return head;
        const auto id = keyAt(text, open + 1, "id");
        if (!id) return head;
        const std::size_t start = skipSpace(text, *id);
        std::size_t end = start;
        if (standsAt(text, end, "-")) ++end;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        // Only a whole number that has ended within the text seen so far.
        const std::size_t next = skipSpace(text, end);
        if (next >= text.size() || (text[next] != ',' && text[next] != '}')) return head;
        std::int64_t value = 0;
        const auto [stop, error] = std::from_chars(text.data() + start, text.data() + end, value);
        if (error == std::errc() && stop == text.data() + end) head.id = value;
        return head;
    }
    return head;
}

MessageBudget budgetOf(const MessageHead& head) {
    // A sharer writes the case key first: text that does not start so is
    // not from one, and gets the least budget.
    if (!head.kind) return {helloBytes, messageNodes, messageContainers, messageEntries};
    switch (*head.kind) {
    case RemoteMessage::Case::hello:
        return {helloBytes, messageNodes, messageContainers, messageEntries};
    case RemoteMessage::Case::culprits:
        return {culpritsBytes, messageNodes, messageContainers, messageEntries};
    case RemoteMessage::Case::reading:
        return {readingBytes, readingNodes, readingContainers, readingEntries};
    case RemoteMessage::Case::day: return {std::size_t(maxMessageContent), messageNodes};
    case RemoteMessage::Case::history:
        return {std::size_t(maxMessageContent), historyAnswerNodes, historyAnswerContainers, historyAnswerEntries};
    }
    return {readingBytes, messageNodes};
}

RemoteMessage decode(std::span<const std::uint8_t> payload, const BudgetRule& rule,
                     const std::atomic<bool>* stop) {
    // The first step shows the head; nothing past it is inflated before the
    // budget is known.
    Compression::Inflater inflater(payload, std::int64_t(Compression::inflateChunkSize));
    inflater.step();
    auto textOf = [&] {
        const auto output = inflater.output();
        return std::string_view(reinterpret_cast<const char*>(output.data()), output.size());
    };
    // A message is an object: text that opens with anything else (a list
    // of empty lists that inflates to 32 MiB, say) is none, whatever
    // follows.
    if (const std::size_t open = skipSpace(textOf(), 0); open < textOf().size() && textOf()[open] != '{')
        throw DecodingError("The data is not a message.");
    const MessageHead head = readHead(textOf());
    const std::optional<MessageBudget> given = rule ? rule(head) : std::optional(budgetOf(head));
    if (!given) throw DecodingError("The message was not asked for.");
    MessageBudget budget = *given;

    if (head.kind == RemoteMessage::Case::day) {
        // A day's bytes are taken from its text where they stand, so a day
        // costs its size once. Written any other way, it is read as any
        // message is: its text is then no longer than a text may be.
        DayForm form;
        bool inPlace = true;
        inflater.setLimit(std::int64_t(budget.bytes));
        for (;;) {
            if (!form.holds(textOf())) {
                inPlace = false;
                break;
            }
            if (inflater.ended()) break;
            if (stop && stop->load(std::memory_order_relaxed)) throw DecodingError("The link was stopped.");
            inflater.step();
        }
        if (inPlace) {
            Bytes content = inflater.take();
            if (auto day = dayInPlace(content)) return std::move(*day);
            throw DecodingError("The given data was not valid JSON.");
        }
        budget = {std::min(budget.bytes, readingBytes), std::min(budget.nodes, messageNodes),
                  std::min(budget.containers, messageContainers), std::min(budget.entries, messageEntries)};
    }

    inflater.setLimit(std::int64_t(budget.bytes));
    InflatedText text(inflater, stop);
    Json json;
    try {
        json = json::parse(
            text,
            json::ParseLimits{budget.bytes, messageDepth, budget.nodes, longestText, budget.entries, budget.containers},
            readingListLimit);
    } catch (const DecodingError&) {
        // A fault of the inflation (past the budget, corrupt, stopped) is
        // what ended the text.
        text.rethrow();
        throw;
    }
    // The document and the stream ended well; the tree holds what it needs
    // of the text.
    text.rethrow();
    inflater.take();
    try {
        return RemoteMessage::fromJson(json);
    } catch (const nlohmann::json::exception& error) {
        throw DecodingError(error.what());
    }
}

std::span<std::uint8_t> Deframer::room(std::size_t most) {
    buffer_.resize(buffer_.size() - std::exchange(unfilled_, 0));
    const std::size_t at = buffer_.size();
    if (at >= 4) {
        const std::uint32_t length = readLength(buffer_.data());
        const std::size_t end = 4 + std::size_t(length);
        if (length <= maxMessageFrame && end > at) {
            buffer_.reserve(end);
            most = std::min(most, end - at);
        }
    }
    buffer_.resize(at + most);
    unfilled_ = most;
    return {buffer_.data() + at, most};
}

std::optional<std::vector<Bytes>> Deframer::took(std::size_t count) {
    buffer_.resize(buffer_.size() - unfilled_ + std::min(count, unfilled_));
    unfilled_ = 0;
    return append({});
}

std::optional<std::vector<Bytes>> Deframer::append(std::span<const std::uint8_t> bytes) {
    buffer_.resize(buffer_.size() - std::exchange(unfilled_, 0));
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
    // What a large frame left behind is given back, but not the room the
    // frame being read still needs: it was made once, for all of it.
    std::size_t needed = buffer_.size();
    if (needed >= 4) needed = std::max(needed, 4 + std::size_t(readLength(buffer_.data())));
    if (buffer_.capacity() > (std::size_t(1) << 20) && buffer_.capacity() > 4 * needed) buffer_.shrink_to_fit();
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
            ++batch.items;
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
        ++batch.items;
        position += 5 + std::size_t(length);
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(position));
    return batch;
}

} // namespace tavrick::RemoteWire
