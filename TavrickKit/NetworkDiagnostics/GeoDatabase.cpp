/*
 * Turns an IP address text into a place by reading a MaxMind DB image, which is a binary search
 * tree, then a data section, then metadata. Both constructors set the image and its size, then
 * call open(), which checks the metadata and fixes the section bounds that later lookups rely on.
 * A lookup walks the tree bit by bit in recordPosition(), and the resulting position goes to
 * Decoder, which flattens the record into a node list. Nodes reads that list and builds the values
 * handed out. The list is a per-thread buffer overwritten by the thread's next lookup, so results
 * are built from it before returning.
 */
#include "NetworkDiagnostics/GeoDatabase.h"

#include "Support/Text.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace tavrick {

namespace {

// The bytes that start the metadata map: AB CD EF "MaxMind.com".
constexpr std::array<std::uint8_t, 14> metadataMarker = {0xAB, 0xCD, 0xEF, 'M', 'a', 'x', 'M', 'i',
                                                         'n',  'd',  '.',  'c', 'o', 'm'};
// The metadata must begin within this many bytes of the end of the file.
constexpr std::uint64_t metadataSearchSpan = 131'072;
// Counts calls of decode(), so a pointer and its target cost one each. Without it, arrays full of
// pointers to other such arrays could grow a tiny file into an enormous node list.
constexpr int decodeBudget = 10'000;
// The top value is level 0, so 32 levels are accepted. Following a pointer also adds a level,
// which ends a map that points back to itself.
constexpr int deepestLevel = 31;

// Data section types.
enum : unsigned {
    // Types 1 to 7 fit in the top three bits of the control byte. Higher ones are stored as zero
    // there plus a second byte holding the type minus 7, so an array has 4 in that byte.
    typePointer = 1,
    typeString = 2,
    typeDouble = 3,
    typeBytes = 4,
    typeUInt16 = 5,
    typeUInt32 = 6,
    typeMap = 7,
    typeInt32 = 8,
    typeUInt64 = 9,
    typeUInt128 = 10,
    typeArray = 11,
    typeBoolean = 14,
    typeFloat = 15,
};

// One decoded item, laid out flat: a map's entries (key, value, key, value…)
// and an array's elements follow it, and `end` is the index after its last
// descendant, so a reader can step over a whole subtree. Texts point into the
// image; nothing is copied until a value is built from the nodes.
struct Node {
    enum class Kind : std::uint8_t { string, double_, float_, unsigned_, signed_, boolean, bytes, map, array, other };
    Kind kind = Kind::other;
    std::uint32_t count = 0; // entries of a map, elements of an array
    // A leaf has its own index plus one here.
    std::uint32_t end = 0;
    // Set for strings and byte arrays only, as is the size.
    const std::uint8_t* bytes = nullptr;
    std::uint64_t size = 0;
    // The kind decides which member is valid; reading another one is undefined.
    union {
        double d;
        float f;
        std::uint64_t u;
        std::int64_t i;
        bool b;
    } number{};

    std::string_view text() const { return {reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)}; }
};

// Decodes one top-level value into `nodes`, with a budget of values shared by
// the whole decode and a limit on nesting, so no file can make it run away.
class Decoder {
public:
    Decoder(const std::uint8_t* image, std::uint64_t base, std::uint64_t limit, std::vector<Node>& nodes)
        : image_(image), base_(base), limit_(limit), nodes_(nodes) {}

    // The root lands at index 0 and the budget starts afresh, so one Decoder could be used
    // repeatedly. After a failure the nodes are incomplete and must not be read.
    bool decodeTop(std::uint64_t position) {
        nodes_.clear();
        budget_ = decodeBudget;
        std::uint64_t next = 0;
        return decode(position, 0, false, next);
    }

private:
    // Bytes 01 02 give 258, and a length of zero gives 0. Lengths above 8 would shift the leading
    // bytes out. The check subtracts rather than adds, so a huge length cannot wrap around.
    bool readBigEndian(std::uint64_t position, std::uint64_t length, std::uint64_t& value) const {
        if (position > limit_ || length > limit_ - position) return false;
        value = 0;
        for (std::uint64_t k = 0; k < length; ++k) value = value << 8 | image_[position + k];
        return true;
    }

    // Appends the value at the position, descendants included, and sets the next position to the
    // byte after it in the file. It returns false on malformed input or an exhausted limit, and
    // callers pass that straight up.
    bool decode(std::uint64_t position, int depth, bool viaPointer, std::uint64_t& next) {
        if (--budget_ < 0) return false;
        if (depth > deepestLevel || position >= limit_) return false;

        const std::uint8_t control = image_[position++];
        unsigned type = control >> 5;
        if (type == 0) {
            if (position >= limit_) return false;
            type = image_[position++] + 7u;
        }

        if (type == typePointer) {
            // A pointer may not lead to another pointer, so chains end after one hop.
            if (viaPointer) return false;
            const unsigned sizeClass = (control >> 3) & 3u;
            std::uint64_t v = 0;
            if (!readBigEndian(position, sizeClass + 1, v)) return false;
            // The three low bits of the control byte are the top bits of the offset in the first
            // three size classes. Bytes 21 05 have class 0, c = 1 and v = 5, which gives offset
            // 261.
            const std::uint64_t c = control & 7u;
            std::uint64_t offset = 0;
            // Each class starts where the previous one ends: class 0 reaches 2047, so class 1 adds
            // 2048, and it reaches 526335, so class 2 adds 526336. The four-byte class holds the
            // whole offset and ignores the low bits.
            switch (sizeClass) {
            case 0: offset = c << 8 | v; break;
            case 1: offset = (c << 16 | v) + 2'048; break;
            case 2: offset = (c << 24 | v) + 526'336; break;
            default: offset = v; break;
            }
            // Compares against the length of the section before adding the base, so the sum below
            // neither overflows nor passes the limit.
            if (offset >= limit_ - std::min(base_, limit_)) return false;
            std::uint64_t after = 0;
            // The target's nodes are appended right here and the pointer gets no node of its own,
            // so readers of the list never meet pointers.
            if (!decode(base_ + offset, depth + 1, true, after)) return false;
            // Decoding goes on after the pointer's own bytes, not after the target.
            next = position + sizeClass + 1;
            return true;
        }

        std::uint64_t size = control & 0x1Fu;
        // Sizes below 29 sit in the control byte itself. Control byte 5D is a string with size
        // field 29, so one more byte follows; if that is 0A, the string has 39 bytes.
        if (size >= 29) {
            const std::uint64_t extra = size - 28; // 1, 2 or 3 bytes follow
            std::uint64_t v = 0;
            if (!readBigEndian(position, extra, v)) return false;
            position += extra;
            size = size == 29 ? 29 + v : size == 30 ? 285 + v : 65'821 + v;
        }

        // Kept as an index, not a reference, because decoding children can reallocate the vector.
        const auto index = static_cast<std::uint32_t>(nodes_.size());
        nodes_.emplace_back();
        // The position never exceeds the limit at this point, since each byte consumed so far was
        // checked, so the subtraction cannot wrap.
        auto payload = [&](std::uint64_t length) { return length <= limit_ - position; };

        switch (type) {
        case typeMap:
        case typeArray: {
            const bool isMap = type == typeMap;
            // The claimed size is not used to reserve memory. A false huge count simply fails when
            // the budget or the section runs out.
            for (std::uint64_t k = 0; k < size; ++k) {
                if (isMap) {
                    const auto keyIndex = nodes_.size();
                    if (!decode(position, depth + 1, false, position)) return false;
                    // Readers compare keys as text without looking at their kind, so this check is
                    // what lets them do so. A key reached through a pointer passes, because its
                    // node is the target string.
                    if (nodes_[keyIndex].kind != Node::Kind::string) return false;
                }
                if (!decode(position, depth + 1, false, position)) return false;
            }
            Node& node = nodes_[index];
            node.kind = isMap ? Node::Kind::map : Node::Kind::array;
            node.count = static_cast<std::uint32_t>(size); // at most the budget
            break;
        }
        case typeString:
        case typeBytes: {
            if (!payload(size)) return false;
            Node& node = nodes_[index];
            node.kind = type == typeString ? Node::Kind::string : Node::Kind::bytes;
            // Points into the image, so the node is valid only while the image is.
            node.bytes = image_ + position;
            node.size = size;
            position += size;
            break;
        }
        case typeDouble: {
            if (size != 8 || !payload(size)) return false;
            std::uint64_t bits = 0;
            readBigEndian(position, 8, bits);
            nodes_[index].kind = Node::Kind::double_;
            nodes_[index].number.d = std::bit_cast<double>(bits);
            position += 8;
            break;
        }
        case typeFloat: {
            if (size != 4 || !payload(size)) return false;
            std::uint64_t bits = 0;
            readBigEndian(position, 4, bits);
            nodes_[index].kind = Node::Kind::float_;
            nodes_[index].number.f = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
            position += 4;
            break;
        }
        case typeInt32: {
            if (size > 4 || !payload(size)) return false;
            std::uint64_t bits = 0;
            readBigEndian(position, size, bits);
            nodes_[index].kind = Node::Kind::signed_;
            // Only the full four bytes carry a sign: FF FF FF FE is -2, while the single byte FE
            // is 254.
            nodes_[index].number.i = size == 4 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(bits))
                                               : static_cast<std::int64_t>(bits);
            position += size;
            break;
        }
        case typeUInt16:
        case typeUInt32:
        case typeUInt64:
        case typeUInt128: {
            // The 16-bit and 32-bit types are also accepted with up to eight bytes, as they all
            // end up in the same 64-bit field.
            const std::uint64_t widest = type == typeUInt128 ? 16 : 8;
            if (size > widest || !payload(size)) return false;
            // Only the last eight bytes count; leading ones of a uint128 are skipped.
            const std::uint64_t skipped = size > 8 ? size - 8 : 0;
            std::uint64_t bits = 0;
            readBigEndian(position + skipped, size - skipped, bits);
            nodes_[index].kind = Node::Kind::unsigned_;
            nodes_[index].number.u = bits;
            position += size;
            break;
        }
        case typeBoolean:
            nodes_[index].kind = Node::Kind::boolean;
            // A boolean has no payload; its size field is the value.
            nodes_[index].number.b = size != 0;
            break;
        default:
            nodes_[index].kind = Node::Kind::other;
            break;
        }
        // Set last, when all descendants have been appended.
        nodes_[index].end = static_cast<std::uint32_t>(nodes_.size());
        next = position;
        return true;
    }

    const std::uint8_t* image_;
    // Pointer offsets count from here.
    std::uint64_t base_;
    // One past the last readable byte.
    std::uint64_t limit_;
    // Owned by the caller, who must keep it alive while decoding.
    std::vector<Node>& nodes_;
    int budget_ = 0;
};

// Reading of the flat nodes of one decode.
class Nodes {
public:
    explicit Nodes(const std::vector<Node>& nodes) : nodes_(nodes) {}

    const Node& operator[](std::uint32_t index) const { return nodes_[index]; }

    // The value of the last entry of a map with the key; a later duplicate
    // replaces an earlier one.
    std::optional<std::uint32_t> find(std::uint32_t map, std::string_view key) const {
        if (nodes_[map].kind != Node::Kind::map) return std::nullopt;
        std::optional<std::uint32_t> found;
        // For {"a": 1, "b": [2]} the nodes are 0 map, 1 "a", 2 the number, 3 "b", 4 array, 5 the
        // element. Looking for "b" visits 1, then 3, and returns 4; the array's end, 6, is past
        // the last entry.
        std::uint32_t at = map + 1;
        for (std::uint32_t k = 0; k < nodes_[map].count; ++k) {
            // A key is a string without descendants, so its end is the index of its value.
            const std::uint32_t value = nodes_[at].end;
            if (nodes_[at].text() == key) found = value;
            at = nodes_[value].end;
        }
        return found;
    }

    // Each step searches the map found by the previous one. A missing key or a value that is not a
    // map ends the search with nothing.
    std::optional<std::uint32_t> path(std::uint32_t from, std::initializer_list<std::string_view> keys) const {
        std::optional<std::uint32_t> at = from;
        for (auto key : keys) {
            at = find(*at, key);
            if (!at) return std::nullopt;
        }
        return at;
    }

    std::optional<std::uint32_t> firstElement(std::uint32_t array) const {
        if (nodes_[array].kind != Node::Kind::array || nodes_[array].count == 0) return std::nullopt;
        // The first element directly follows its array.
        return array + 1;
    }

    // Takes an optional so that the result of find() can be passed on unchecked. Integers beyond
    // 2^53 may be rounded.
    std::optional<double> number(std::optional<std::uint32_t> index) const {
        if (!index) return std::nullopt;
        const Node& node = nodes_[*index];
        switch (node.kind) {
        case Node::Kind::double_: return node.number.d;
        case Node::Kind::float_: return static_cast<double>(node.number.f);
        case Node::Kind::unsigned_: return static_cast<double>(node.number.u);
        case Node::Kind::signed_: return static_cast<double>(node.number.i);
        default: return std::nullopt;
        }
    }

    std::optional<std::string> text(std::optional<std::uint32_t> index) const {
        if (!index || nodes_[*index].kind != Node::Kind::string) return std::nullopt;
        // Returns a string of its own, which outlives both the node buffer and the image.
        return utf8Repaired(nodes_[*index].text());
    }

    // An integer of the metadata: an unsigned that fits a signed 64-bit
    // integer, or any signed.
    std::optional<std::int64_t> integer(std::optional<std::uint32_t> index) const {
        if (!index) return std::nullopt;
        const Node& node = nodes_[*index];
        if (node.kind == Node::Kind::signed_) return node.number.i;
        if (node.kind == Node::Kind::unsigned_ &&
            node.number.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(node.number.u);
        return std::nullopt;
    }

    // Recurses through maps and arrays, no deeper than the nesting the decoder allowed.
    GeoDatabase::Value value(std::uint32_t index) const {
        const Node& node = nodes_[index];
        switch (node.kind) {
        case Node::Kind::string: return utf8Repaired(node.text());
        case Node::Kind::double_: return node.number.d;
        case Node::Kind::float_: return node.number.f;
        case Node::Kind::unsigned_: return node.number.u;
        case Node::Kind::signed_: return node.number.i;
        case Node::Kind::boolean: return node.number.b;
        case Node::Kind::bytes: return GeoDatabase::Bytes(node.bytes, node.bytes + node.size);
        case Node::Kind::map: {
            GeoDatabase::Map map;
            std::uint32_t at = index + 1;
            for (std::uint32_t k = 0; k < node.count; ++k) {
                const std::uint32_t value = nodes_[at].end;
                // The last duplicate wins, the same rule as in find().
                map.insert_or_assign(utf8Repaired(nodes_[at].text()), this->value(value));
                at = nodes_[value].end;
            }
            return map;
        }
        case Node::Kind::array: {
            GeoDatabase::Array array;
            std::uint32_t at = index + 1;
            for (std::uint32_t k = 0; k < node.count; ++k) {
                array.push_back(value(at));
                at = nodes_[at].end;
            }
            return array;
        }
        case Node::Kind::other: break;
        }
        return GeoDatabase::Other{};
    }

private:
    const std::vector<Node>& nodes_;
};

// Each thread keeps its node buffer, so a lookup allocates nothing for it.
std::vector<Node>& threadNodes() {
    // The next decode on the same thread clears this buffer, so no node or index may be kept
    // across lookups.
    thread_local std::vector<Node> nodes;
    return nodes;
}

// Coordinates are required; the names and the country code are left empty when absent or not
// strings.
std::optional<GeoLocation> locationFrom(const Nodes& nodes) {
    if (nodes[0].kind != Node::Kind::map) return std::nullopt;
    // One pass over the record's keys; a later duplicate replaces an earlier one.
    std::optional<std::uint32_t> location, city, subdivisions, country;
    // Node 0 is the record's map, so its first key is node 1.
    std::uint32_t at = 1;
    for (std::uint32_t k = 0; k < nodes[0].count; ++k) {
        const std::uint32_t value = nodes[at].end;
        const std::string_view key = nodes[at].text();
        if (key == "location") location = value;
        else if (key == "city") city = value;
        else if (key == "subdivisions") subdivisions = value;
        else if (key == "country") country = value;
        at = nodes[value].end;
    }
    if (!location || nodes[*location].kind != Node::Kind::map) return std::nullopt;
    const auto latitude = nodes.number(nodes.find(*location, "latitude"));
    const auto longitude = nodes.number(nodes.find(*location, "longitude"));
    // Written to fail for not-a-number as well.
    if (!latitude || !longitude || !(std::fabs(*latitude) <= 90) || !(std::fabs(*longitude) <= 180))
        return std::nullopt;

    GeoLocation place{*latitude, *longitude, {}, {}, {}, {}};
    if (city) place.city = nodes.text(nodes.path(*city, {"names", "en"}));
    if (subdivisions) {
        // Only the first subdivision is used as the region.
        if (const auto first = nodes.firstElement(*subdivisions))
            place.region = nodes.text(nodes.path(*first, {"names", "en"}));
    }
    if (country) {
        place.country = nodes.text(nodes.path(*country, {"names", "en"}));
        place.countryCode = nodes.text(nodes.find(*country, "iso_code"));
    }
    return place;
}

// One record of a node of the tree (branch 0 left, 1 right). The caller
// makes sure the node is below the node count, so its bytes lie within the
// tree, which lies within the image.
template <int RecordSize>
std::uint32_t recordOf(const std::uint8_t* tree, std::uint64_t node, int branch) {
    // A tree node is two records, so it takes twice the record size in bits: 6, 7 or 8 bytes for
    // 24, 28 or 32 bits.
    const std::uint8_t* p = tree + node * (RecordSize / 4);
    if constexpr (RecordSize == 24) {
        p += 3 * branch;
        return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    } else if constexpr (RecordSize == 28) {
        // The middle byte is shared: its high half is the top of the left record and its low half
        // the top of the right one. Bytes 00 00 01 23 00 00 05 give 0x2000001 and 0x3000005.
        if (branch == 0)
            return std::uint32_t(p[3] >> 4) << 24 | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
        return std::uint32_t(p[3] & 0x0F) << 24 | std::uint32_t(p[4]) << 16 | std::uint32_t(p[5]) << 8 | p[6];
    } else {
        p += 4 * branch;
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    }
}

// Follows the key's bits from the most significant one while the node is a
// node of the tree; at most `bits` steps.
template <int RecordSize>
std::uint64_t walk(const std::uint8_t* tree, std::uint64_t count, std::uint64_t node, const std::uint8_t* key,
                   int bits) {
    // The bound on the node is what keeps recordOf() inside the tree. For an address starting with
    // 192, binary 11000000, the first two steps go right and the third goes left.
    for (int bit = 0; bit < bits && node < count; ++bit)
        node = recordOf<RecordSize>(tree, node, (key[bit / 8] >> (7 - bit % 8)) & 1);
    return node;
}

} // namespace

// What keeps the image alive: a mapping of a file, or bytes in memory.
struct GeoDatabase::Storage {
    // Empty for a mapped file, just as the mapping is null for an image in memory.
    Bytes bytes;
    void* mapping = nullptr;
    std::size_t mappedSize = 0;

    Storage() = default;
    // A copy would unmap the same region twice.
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;
    ~Storage() {
        // Runs when the last GeoDatabase sharing the image is gone.
        if (mapping) ::munmap(mapping, mappedSize);
    }
};

GeoDatabase::OpenError::OpenError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {
    message_ = kind_ == Kind::unsupported ? "unsupported " + detail_ : "not a MaxMind DB file";
}

// Values held as different types are unequal, so a double 1 differs from an unsigned 1.
bool GeoDatabase::Value::operator==(const Value& other) const { return item == other.item; }

GeoDatabase::GeoDatabase(const std::filesystem::path& url) {
    // Always throws, so the code after a call to it is not reached.
    auto fail = [&](int error) {
        throw std::filesystem::filesystem_error("cannot read the geolocation database", url,
                                                std::error_code(error, std::generic_category()));
    };
    // Non-blocking, so a named pipe in the file's place cannot hang the open.
    const int fd = ::open(url.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) fail(errno);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        // Saved first, because close() may change errno.
        const int error = errno;
        ::close(fd);
        fail(error);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        fail(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    }
    auto storage = std::make_shared<Storage>();
    // Mapping zero bytes is an error, so an empty file stays unmapped and open() rejects it as not
    // a MaxMind DB.
    if (status.st_size > 0) {
        const auto length = static_cast<std::size_t>(status.st_size);
        void* mapping = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapping == MAP_FAILED) {
            const int error = errno;
            ::close(fd);
            fail(error);
        }
        ::madvise(mapping, length, MADV_RANDOM);
        // From here the storage owns the mapping, so it is released even if open() throws.
        storage->mapping = mapping;
        storage->mappedSize = length;
        image_ = static_cast<const std::uint8_t*>(mapping);
        size_ = length;
    }
    ::close(fd);
    // The mapping stays valid after its descriptor is closed.
    storage_ = std::move(storage);
    open();
}

GeoDatabase::GeoDatabase(Bytes data) {
    auto storage = std::make_shared<Storage>();
    storage->bytes = std::move(data);
    // Taken after the move, so it points into the buffer that the storage keeps.
    image_ = storage->bytes.data();
    size_ = storage->bytes.size();
    storage_ = std::move(storage);
    open();
}

// Establishes what the lookups depend on: a known record size, a tree that lies within the image,
// and a data start not beyond the data end.
void GeoDatabase::open() {
    // The last marker within the last 128 KiB.
    const std::uint64_t searchFrom = size_ > metadataSearchSpan ? size_ - metadataSearchSpan : 0;
    std::optional<std::uint64_t> marker;
    if (size_ >= metadataMarker.size()) {
        // Runs backwards from the last position where a marker fits. With 200000 bytes it tries
        // 199986 first and 68928 last.
        for (std::uint64_t at = size_ - metadataMarker.size() + 1; at-- > searchFrom;) {
            if (std::memcmp(image_ + at, metadataMarker.data(), metadataMarker.size()) == 0) {
                marker = at;
                break;
            }
        }
    }
    if (!marker) throw OpenError::notMaxMind();

    std::vector<Node> buffer;
    const std::uint64_t metadataStart = *marker + metadataMarker.size();
    // Pointers inside the metadata count from the metadata's own start, not from the data section.
    Decoder decoder(image_, metadataStart, size_, buffer);
    if (!decoder.decodeTop(metadataStart) || buffer[0].kind != Node::Kind::map) throw OpenError::notMaxMind();
    const Nodes nodes(buffer);

    const auto nodeCount = nodes.integer(nodes.find(0, "node_count"));
    const auto recordSize = nodes.integer(nodes.find(0, "record_size"));
    const auto ipVersion = nodes.integer(nodes.find(0, "ip_version"));
    if (!nodeCount || !recordSize || !ipVersion) throw OpenError::notMaxMind();
    if (*nodeCount < 1) throw OpenError::notMaxMind();
    if (*recordSize != 24 && *recordSize != 28 && *recordSize != 32)
        throw OpenError::unsupported("record size " + std::to_string(*recordSize));
    if (*ipVersion != 4 && *ipVersion != 6) throw OpenError::unsupported("IP version " + std::to_string(*ipVersion));

    metadata_.nodeCount = *nodeCount;
    metadata_.recordSize = *recordSize;
    metadata_.ipVersion = *ipVersion;
    metadata_.databaseType = nodes.text(nodes.find(0, "database_type")).value_or("");
    if (const auto epoch = nodes.integer(nodes.find(0, "build_epoch")))
        metadata_.built = Date::fromUnix(static_cast<double>(*epoch));

    const auto count = static_cast<std::uint64_t>(*nodeCount);
    const auto bits = static_cast<std::uint64_t>(*recordSize);
    // Guards the multiplication below against overflow.
    if (count > std::numeric_limits<std::uint64_t>::max() / bits) throw OpenError::notMaxMind();
    // Two records per node, in bytes: 1000 nodes of 24 bits take 6000.
    treeSize_ = count * bits / 4;
    if (treeSize_ >= size_) throw OpenError::notMaxMind();
    // Sixteen separator bytes lie between the tree and the data.
    dataStart_ = treeSize_ + 16;
    dataEnd_ = *marker;
    // Keeps the data end minus the data start from wrapping in decodeData().
    if (dataEnd_ < dataStart_) throw OpenError::notMaxMind();

    // IPv4 addresses live under ::/96 of an IPv6 tree.
    ipv4Start_ = 0;
    if (metadata_.ipVersion == 6) {
        // Takes 96 left branches once here instead of in every IPv4 lookup. If the path leaves the
        // tree early, the value is already a final record and walk() returns it unchanged for all
        // IPv4 addresses.
        for (int step = 0; step < 96 && ipv4Start_ < count; ++step) ipv4Start_ = readRecord(ipv4Start_, 0);
    }
}

// Chooses the width on each call, which is fine for opening; lookups choose it once and then run
// walk().
std::uint32_t GeoDatabase::readRecord(std::uint64_t node, int branch) const {
    switch (metadata_.recordSize) {
    case 24: return recordOf<24>(image_, node, branch);
    case 28: return recordOf<28>(image_, node, branch);
    default: return recordOf<32>(image_, node, branch);
    }
}

// Gives the position of the address's record in the image, always within the data section, or
// nothing.
std::optional<std::uint64_t> GeoDatabase::recordPosition(std::string_view address) const {
    // The address part: an IPv6 zone ("%en0") is cut off.
    const auto pieces = splitOnce(address, '%');
    const std::string_view text = pieces.empty() ? std::string_view(address) : pieces.front();
    // No address text is this long (the longest IPv6 form has 45 characters).
    std::array<char, 64> terminated{};
    // An embedded null would end the text early for inet_pton(), which would then accept an
    // address followed by junk. The size limit leaves room for the terminator.
    if (text.size() >= terminated.size() || text.find('\0') != std::string_view::npos) return std::nullopt;
    std::copy(text.begin(), text.end(), terminated.begin());

    std::array<std::uint8_t, 16> key{};
    int bits = 0;
    std::uint64_t node = 0;
    if (::inet_pton(AF_INET, terminated.data(), key.data()) == 1) {
        bits = 32;
        // In an IPv4 tree this is the root.
        node = ipv4Start_;
    } else if (::inet_pton(AF_INET6, terminated.data(), key.data()) == 1 && metadata_.ipVersion == 6) {
        // Reached only with an IPv6 tree; in an IPv4 database an IPv6 address finds nothing.
        bits = 128;
        node = 0;
    } else {
        return std::nullopt;
    }

    const auto count = static_cast<std::uint64_t>(metadata_.nodeCount);
    switch (metadata_.recordSize) {
    case 24: node = walk<24>(image_, count, node, key.data(), bits); break;
    case 28: node = walk<28>(image_, count, node, key.data(), bits); break;
    default: node = walk<32>(image_, count, node, key.data(), bits); break;
    }
    // A value equal to the node count means no data, and a smaller one means the bits ran out
    // inside the tree.
    if (node <= count) return std::nullopt;
    // With 1000 nodes and a tree of 6000 bytes, record 1016 leads to 6016, the first byte of the
    // data.
    const std::uint64_t position = treeSize_ + (node - count);
    // Values less than 16 above the node count would land in the separator.
    if (position < dataStart_ || position >= dataEnd_) return std::nullopt;
    return position;
}

std::optional<GeoLocation> GeoDatabase::location(std::string_view address) const {
    const auto position = recordPosition(address);
    if (!position) return std::nullopt;
    auto& buffer = threadNodes();
    Decoder decoder(image_, dataStart_, dataEnd_, buffer);
    if (!decoder.decodeTop(*position)) return std::nullopt;
    // The place is built before the buffer can be reused.
    return locationFrom(Nodes(buffer));
}

std::optional<GeoDatabase::Value> GeoDatabase::record(std::string_view address) const {
    const auto position = recordPosition(address);
    if (!position) return std::nullopt;
    auto& buffer = threadNodes();
    Decoder decoder(image_, dataStart_, dataEnd_, buffer);
    // The root must be a map, the same condition that locationFrom() sets.
    if (!decoder.decodeTop(*position) || buffer[0].kind != Node::Kind::map) return std::nullopt;
    return Nodes(buffer).value(0);
}

std::optional<GeoDatabase::Value> GeoDatabase::decodeData(std::uint64_t offset) const {
    // Checked before the addition below, so a huge offset cannot wrap; an empty section refuses
    // every offset.
    if (offset >= dataEnd_ - dataStart_) return std::nullopt;
    auto& buffer = threadNodes();
    Decoder decoder(image_, dataStart_, dataEnd_, buffer);
    if (!decoder.decodeTop(dataStart_ + offset)) return std::nullopt;
    // Unlike record(), accepts a root of any type.
    return Nodes(buffer).value(0);
}

} // namespace tavrick
