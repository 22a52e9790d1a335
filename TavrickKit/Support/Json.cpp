#include "Support/Json.h"

#include "Support/JsonListLimits.h"

#include <charconv>
#include <cstddef>
#include <iterator>
#include <limits>
#include <unordered_map>
#include <vector>

namespace tavrick::json {

namespace {

// Where the parser stands in the text: it counts the characters read since
// the last value or key, so that a string or a number longer than allowed
// ends the text there, before the parser has held a copy of it.
struct TextCursor {
    std::size_t read = 0;
    // `read` at the last value or key.
    std::size_t mark = 0;
    std::size_t longest = std::numeric_limits<std::size_t>::max();
    bool stopped = false;
    // A source gave more than the document may hold.
    bool tooLarge = false;
};

// The text as the parser reads it: a pointer that reports the end as soon as
// the cursor stops.
class CursorText {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CursorText(const char* at, TextCursor* cursor) : at_(at), cursor_(cursor) {}

    reference operator*() const { return *at_; }
    CursorText& operator++() {
        ++at_;
        if (++cursor_->read - cursor_->mark > cursor_->longest) cursor_->stopped = true;
        return *this;
    }
    CursorText operator++(int) {
        CursorText before = *this;
        ++*this;
        return before;
    }
    friend bool operator==(const CursorText& a, const CursorText& b) {
        return a.at_ == b.at_ || a.cursor_->stopped;
    }

private:
    const char* at_;
    TextCursor* cursor_;
};

// Where the parser stands in a source's text.
struct SourceReading {
    TextSource* source;
    std::size_t maxBytes;
    const char* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;

    void refresh() {
        const std::string_view text = source->text();
        data = text.data();
        size = text.size();
    }
    // Whether the text ends at the current position: more of it is read
    // from the source only when the parser has used up what it had.
    bool atEnd(TextCursor& cursor) {
        while (at >= size) {
            if (cursor.stopped || cursor.tooLarge || !source->more()) return true;
            refresh();
            if (size > maxBytes) {
                cursor.tooLarge = true;
                return true;
            }
        }
        return false;
    }
};

// A source's text as the parser reads it: every copy of the iterator
// shares one position (the parser only ever moves one), and the end is
// reached when the source has nothing more or the cursor stops.
class SourceText {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    SourceText(SourceReading* reading, TextCursor* cursor, bool end) : reading_(reading), cursor_(cursor), end_(end) {}

    reference operator*() const { return reading_->data[reading_->at]; }
    SourceText& operator++() {
        ++reading_->at;
        if (++cursor_->read - cursor_->mark > cursor_->longest) cursor_->stopped = true;
        return *this;
    }
    SourceText operator++(int) {
        SourceText before = *this;
        ++*this;
        return before;
    }
    friend bool operator==(const SourceText& a, const SourceText& b) { return a.ended() == b.ended(); }

private:
    bool ended() const { return end_ || cursor_->stopped || reading_->atEnd(*cursor_); }

    SourceReading* reading_;
    TextCursor* cursor_;
    bool end_;
};

// Builds a document from the parser's events in one pass. The parser's own
// tree builder inserts every key of an object by scanning the keys already
// there, which makes an object of n keys cost n^2; here a large object finds
// its keys through a hash index instead, so text from outside costs time in
// proportion to its length. The nesting depth is counted as containers open
// and the values held as they are added, so a document deeper or larger
// than allowed is refused before it is built any further. A key that occurs
// twice keeps its first place and its last value, as the ordered object
// type does.
class DocumentBuilder {
public:
    DocumentBuilder(const ParseLimits& limits, TextCursor& cursor, const ListRule* lists)
        : maxDepth_(limits.maxDepth), maxNodes_(limits.maxNodes), maxEntries_(limits.maxEntries),
          maxContainers_(limits.maxContainers), cursor_(cursor), lists_(lists) {}

    Json take() { return std::move(root_); }
    const char* error() const { return error_; }

    bool null() { return place(Json(nullptr)); }
    bool boolean(bool value) { return place(Json(value)); }
    bool number_integer(std::int64_t value) { return place(Json(value)); }
    bool number_unsigned(std::uint64_t value) { return place(Json(value)); }
    bool number_float(double value, const std::string&) {
        if (!std::isfinite(value)) return fail("Number is not finite.");
        return place(Json(value));
    }
    bool string(std::string& value) { return place(Json(std::move(value))); }
    bool binary(Json::binary_t&) { return fail(invalid); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(std::string& key) {
        marked();
        if (skipped_ > 0) return true;
        if (++open_.back().entries > maxEntries_) return fail("The data holds an object of too many keys.");
        key_ = std::move(key);
        return hold();
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return fail(invalid); }

private:
    static constexpr const char* invalid = "The given data was not valid JSON.";
    // Objects up to this many keys look a key up by scanning them.
    static constexpr std::size_t scannedKeys = 16;

    struct Open {
        Json* value;
        // Key -> place in the object, once it has more than `scannedKeys`.
        std::unordered_map<std::string, std::size_t> index;
        // The key it was placed under in its parent object (none in an array).
        std::string key;
        // How an array's elements are read.
        ListReading reading;
        // Elements added to an array, kept or handed over.
        std::size_t elements = 0;
        // Values held before this one was opened.
        std::size_t heldBefore = 0;
        // Elements of an array read so far, dropped ones too; keys of an
        // object.
        std::size_t entries = 0;
        // Objects and arrays held before this one was opened.
        std::size_t containersBefore = 0;
    };

    // A value or key has just been read in full.
    void marked() { cursor_.mark = cursor_.read; }

    bool fail(const char* message) {
        if (!error_) error_ = message;
        return false;
    }

    // One more element of the array being read, kept or not: false past
    // the most an array may have.
    bool entered() {
        if (skipped_ > 0 || open_.empty() || !open_.back().value->is_array()) return true;
        if (++open_.back().entries > maxEntries_) return fail("The data holds too long a list.");
        return true;
    }

    // One more value (or key) held.
    bool hold() {
        if (++held_ > maxNodes_) return fail("The data holds too many values.");
        return true;
    }

    bool open(Json container) {
        marked();
        if (static_cast<int>(open_.size()) + skipped_ >= maxDepth_) return fail("The data is nested too deeply.");
        if (!entered()) return false;
        if (skipped_ > 0 || full()) {
            ++skipped_;
            return true;
        }
        const bool member = !open_.empty() && open_.back().value->is_object();
        std::string key = member ? key_ : std::string();
        ListReading reading;
        if (lists_ && *lists_ && container.is_array()) {
            std::vector<std::string> keys;
            for (const Open& outer : open_)
                if (!outer.key.empty()) keys.push_back(outer.key);
            if (member) keys.push_back(key);
            reading = (*lists_)(keys);
        }
        const std::size_t before = held_;
        if (!hold()) return false;
        if (++containers_ > maxContainers_) return fail("The data holds too many objects and lists.");
        Json* placed = insert(std::move(container));
        open_.push_back(Open{placed, {}, std::move(key), std::move(reading), 0, before, 0, containers_ - 1});
        return true;
    }

    bool close() {
        marked();
        if (skipped_ > 0) {
            --skipped_;
            return true;
        }
        Open closed = std::move(open_.back());
        open_.pop_back();
        // An element of a list whose elements are handed over leaves the
        // document, and what it held with it.
        if (!open_.empty() && open_.back().reading.take) {
            auto& array = open_.back().value->get_ref<Json::array_t&>();
            Json element = std::move(array.back());
            array.pop_back();
            held_ = closed.heldBefore;
            containers_ = closed.containersBefore;
            open_.back().reading.take(std::move(element));
        }
        return true;
    }

    bool place(Json value) {
        marked();
        if (!entered()) return false;
        if (skipped_ > 0 || full()) return true;
        if (!open_.empty() && open_.back().reading.take) {
            ++open_.back().elements;
            open_.back().reading.take(std::move(value));
            return true;
        }
        if (!hold()) return false;
        insert(std::move(value));
        return true;
    }

    // The array being built has all the elements it keeps.
    bool full() const {
        if (open_.empty()) return false;
        const Open& parent = open_.back();
        return parent.value->is_array() && parent.elements >= parent.reading.keep;
    }

    // Adds a value to the container being built (or makes it the document)
    // and returns where it now lives; a container's address stays valid
    // while it is open, as nothing is added to its parent meanwhile.
    Json* insert(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Open& parent = open_.back();
        if (parent.value->is_array()) {
            auto& array = parent.value->get_ref<Json::array_t&>();
            ++parent.elements;
            array.push_back(std::move(value));
            return &array.back();
        }
        auto& object = parent.value->get_ref<Json::object_t&>();
        auto& entries = static_cast<Json::object_t::Container&>(object);
        if (parent.index.empty() && entries.size() < scannedKeys) {
            for (auto& entry : entries) {
                if (entry.first == key_) {
                    entry.second = std::move(value);
                    return &entry.second;
                }
            }
        } else {
            if (parent.index.empty()) {
                parent.index.reserve(entries.size() * 2);
                for (std::size_t i = 0; i < entries.size(); ++i) parent.index.emplace(entries[i].first, i);
            }
            auto [found, added] = parent.index.try_emplace(key_, entries.size());
            if (!added) {
                entries[found->second].second = std::move(value);
                return &entries[found->second].second;
            }
        }
        entries.emplace_back(std::move(key_), std::move(value));
        return &entries.back().second;
    }

    int maxDepth_;
    std::size_t maxNodes_;
    std::size_t maxEntries_;
    std::size_t maxContainers_;
    TextCursor& cursor_;
    const ListRule* lists_;
    // Values and keys held in the document now, and of them the objects and
    // arrays.
    std::size_t held_ = 0;
    std::size_t containers_ = 0;
    // Depth within a value being read past an array's limit.
    int skipped_ = 0;
    Json root_;
    std::vector<Open> open_;
    std::string key_;
    const char* error_ = nullptr;
};

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

Json parse(std::string_view text, ParseLimits limits) { return parse(text, limits, ListRule()); }

namespace {

template <typename Text>
Json parseBetween(Text first, Text last, TextCursor& cursor, const ParseLimits& limits, const ListRule& lists) {
    DocumentBuilder builder(limits, cursor, &lists);
    bool parsed = false;
    try {
        parsed = Json::sax_parse(first, last, &builder);
    } catch (const nlohmann::json::exception&) {
        parsed = false;
    }
    if (cursor.tooLarge) throw DecodingError("The data is too large to read.");
    if (cursor.stopped) throw DecodingError("The data holds a text too long to read.");
    if (!parsed) throw DecodingError(builder.error() ? builder.error() : "The given data was not valid JSON.");
    return builder.take();
}

} // namespace

Json parse(std::string_view text, ParseLimits limits, const ListRule& lists) {
    if (text.size() > limits.maxBytes) throw DecodingError("The data is too large to read.");
    TextCursor cursor;
    cursor.longest = limits.maxTextBytes;
    return parseBetween(CursorText(text.data(), &cursor), CursorText(text.data() + text.size(), &cursor), cursor,
                        limits, lists);
}

Json parse(TextSource& source, ParseLimits limits, const ListRule& lists) {
    TextCursor cursor;
    cursor.longest = limits.maxTextBytes;
    SourceReading reading{&source, limits.maxBytes};
    reading.refresh();
    if (reading.size > limits.maxBytes) throw DecodingError("The data is too large to read.");
    return parseBetween(SourceText(&reading, &cursor, false), SourceText(&reading, &cursor, true), cursor, limits,
                        lists);
}

std::string write(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Json number(double value) {
    if (!std::isfinite(value)) throw EncodingError("Unable to encode a number that is not finite.");
    // Whole values within the exact range of a double are written as integers.
    constexpr double exact = 9007199254740992.0; // 2^53
    if (value == std::floor(value) && std::fabs(value) <= exact) {
        if (value == 0 && std::signbit(value)) return Json(-0.0);
        return Json(static_cast<std::int64_t>(value));
    }
    return Json(value);
}

const char* kindName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "a dictionary";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    default: return "an unknown value";
    }
}

void typeMismatch(std::string_view expected, const Json& found) {
    throw DecodingError("Expected to decode " + std::string(expected) + " but found " + kindName(found) +
                        " instead.");
}

void requireObject(const Json& value) {
    if (!value.is_object()) typeMismatch("Dictionary", value);
}

void addNew(Json& object, std::string key, Json value) {
    auto& entries = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
    entries.emplace_back(std::move(key), std::move(value));
}

Json oneCase(std::string_view caseName, Json payload) {
    Json object = Json::object();
    object[std::string(caseName)] = std::move(payload);
    return object;
}

std::pair<std::string, const Json*> decodeCase(const Json& value, std::initializer_list<std::string_view> cases) {
    requireObject(value);
    std::string found;
    const Json* payload = nullptr;
    int count = 0;
    for (auto it = value.begin(); it != value.end(); ++it) {
        for (auto name : cases) {
            if (it.key() == name) {
                ++count;
                found = it.key();
                payload = &it.value();
            }
        }
    }
    if (count != 1) throw DecodingError(invalidCaseCount);
    requireObject(*payload);
    return {found, payload};
}

std::int64_t parseDecimalKey(const std::string& key) {
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(key.data(), key.data() + key.size(), value);
    if (key.empty() || ec != std::errc() || ptr != key.data() + key.size())
        throw DecodingError("Expected Int key but found \"" + key + "\" instead.");
    return value;
}

std::string base64Encode(const Bytes& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    if (i < bytes.size()) {
        std::uint32_t n = bytes[i] << 16;
        if (i + 1 < bytes.size()) n |= bytes[i + 1] << 8;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
    Bytes out(text.size() / 4 * 3);
    const auto size = base64DecodeInto(text, out.data());
    if (!size) return std::nullopt;
    out.resize(*size);
    return out;
}

std::optional<std::size_t> base64DecodeInto(std::string_view text, std::uint8_t* out) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t written = 0;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int padding = 0;
        for (int j = 0; j < 4; ++j) {
            char c = text[i + j];
            if (c == '=') {
                // Padding only at the very end, and never in the first two places.
                if (i + 4 != text.size() || j < 2) return std::nullopt;
                ++padding;
                v[j] = 0;
            } else {
                if (padding) return std::nullopt;
                v[j] = base64Value(c);
                if (v[j] < 0) return std::nullopt;
            }
        }
        std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out[written++] = static_cast<std::uint8_t>(n >> 16);
        if (padding < 2) out[written++] = static_cast<std::uint8_t>(n >> 8);
        if (padding < 1) out[written++] = static_cast<std::uint8_t>(n);
    }
    return written;
}

} // namespace tavrick::json
