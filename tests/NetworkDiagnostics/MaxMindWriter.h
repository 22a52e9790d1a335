/*
 * Assembles a database file as bytes in memory. Items are first appended to the data section, and
 * the offsets they return are passed to insert, which stores them in a binary tree of symbolic
 * references. These become numbers only in body, because they depend on the final node count;
 * standard metadata should likewise be taken after the last insert. build then joins tree,
 * separator, data, marker and a metadata map encoded by a second MmdbData. Data items are encoded
 * as told, while records too large for their width and unreadable networks raise an exception.
 */
#pragma once

// A small writer of MaxMind DB files for tests and benchmarks: a search tree
// of networks (IPv4, or IPv6 with IPv4 under ::/96), a data section built
// item by item, and a metadata map. It writes what it is told, including
// things a real writer never would, so readers can be tested on bad files.

#include <arpa/inet.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrick::test {

// Encoder of data section items. Offsets are positions in `bytes`.
class MmdbData {
public:
    // Only appended to by the methods here, so offsets already returned stay valid; inserting
    // bytes in the middle would shift them.
    std::vector<std::uint8_t> bytes;

    std::uint32_t offset() const { return static_cast<std::uint32_t>(bytes.size()); }

    // Control byte (with the extended type byte for types above 7) and size.
    void control(unsigned type, std::uint64_t size) {
        // The type takes the top three bits and the size the low five. A larger type leaves the
        // top bits zero and goes into the next byte less 7: an array (type 11) of one element is
        // 0x01 0x04.
        const std::uint8_t high = type <= 7 ? static_cast<std::uint8_t>(type << 5) : 0;
        std::uint8_t low = 0;
        std::vector<std::uint8_t> extra;
        // Sizes below 29 fit the control byte. The values 29, 30 and 31 announce one, two or three
        // more bytes, each range starting where the last one ended: size 100 is 29 then 71, and
        // size 1000 is 30 then 715 as 0x02 0xCB.
        if (size < 29) {
            low = static_cast<std::uint8_t>(size);
        } else if (size < 285) {
            low = 29;
            extra = {static_cast<std::uint8_t>(size - 29)};
        } else if (size < 65'821) {
            low = 30;
            const auto v = size - 285;
            extra = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
        } else {
            low = 31;
            const auto v = size - 65'821;
            extra = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                     static_cast<std::uint8_t>(v)};
        }
        bytes.push_back(high | low);
        // The extended type byte stands between the control byte and the size bytes, so this order
        // matters.
        if (type > 7) bytes.push_back(static_cast<std::uint8_t>(type - 7));
        bytes.insert(bytes.end(), extra.begin(), extra.end());
    }

    // Like the other item writers, returns the position of the control byte, taken before anything
    // is written; insert and pointer expect such an offset. The size counts bytes, not characters.
    std::uint32_t string(std::string_view text) {
        const auto at = offset();
        control(2, text.size());
        raw(text);
        return at;
    }
    std::uint32_t byteString(std::string_view data) {
        const auto at = offset();
        control(4, data.size());
        raw(data);
        return at;
    }
    std::uint32_t float64(double value) {
        const auto at = offset();
        control(3, 8);
        // The bits are taken as an integer and written by shifting, so the result does not depend
        // on the byte order of the machine.
        bigEndian(std::bit_cast<std::uint64_t>(value), 8);
        return at;
    }
    std::uint32_t float32(float value) {
        const auto at = offset();
        control(15, 4);
        bigEndian(std::bit_cast<std::uint32_t>(value), 4);
        return at;
    }
    // Unsigned of type 5, 6, 9 or 10 in as few bytes as the value needs, or in
    // `width` bytes when given.
    std::uint32_t unsignedOf(unsigned type, std::uint64_t value, int width = -1) {
        const auto at = offset();
        if (width < 0) width = minimalWidth(value);
        control(type, static_cast<std::uint64_t>(width));
        // Bytes beyond the eighth are written as zero, because shifting a 64-bit value by 64 or
        // more is undefined; this allows the 16 bytes of type 10. Without a width, 300 becomes
        // 0x01 0x2C and 0 has no bytes after its control byte. A width too small drops the high
        // bytes.
        for (int k = width - 1; k >= 0; --k) bytes.push_back(k < 8 ? static_cast<std::uint8_t>(value >> (8 * k)) : 0);
        return at;
    }
    std::uint32_t uint16(std::uint64_t value) { return unsignedOf(5, value); }
    std::uint32_t uint32(std::uint64_t value) { return unsignedOf(6, value); }
    std::uint32_t uint64(std::uint64_t value) { return unsignedOf(9, value); }
    std::uint32_t int32(std::int32_t value) {
        const auto at = offset();
        control(8, 4);
        bigEndian(static_cast<std::uint32_t>(value), 4);
        return at;
    }
    std::uint32_t boolean(bool value) {
        const auto at = offset();
        // The value sits in the size field and no bytes follow: true is 0x01 0x07.
        control(14, value ? 1 : 0);
        return at;
    }
    // Writes only the header. The caller must then write that many pairs, each a string key
    // followed by its value; nothing here counts them. The same holds for the elements of array.
    std::uint32_t map(std::uint64_t entries) {
        const auto at = offset();
        control(7, entries);
        return at;
    }
    std::uint32_t array(std::uint64_t elements) {
        const auto at = offset();
        control(11, elements);
        return at;
    }
    // A pointer to `target` in the smallest size class, or in `sizeClass`.
    std::uint32_t pointer(std::uint32_t target, int sizeClass = -1) {
        const auto at = offset();
        // The classes hold 11, 19, 27 and 32 bits, and the second and third subtract the reach of
        // the ones before: 526,336 is 2,048 + 2^19. Target 3,000 falls in class 1 as 952, written
        // 0x28 0x03 0xB8.
        if (sizeClass < 0) sizeClass = target < 2'048 ? 0 : target < 526'336 ? 1 : target < 134'744'064 ? 2 : 3;
        std::uint64_t v = target;
        switch (sizeClass) {
        case 0:
            bytes.push_back(static_cast<std::uint8_t>(0x20 | (v >> 8)));
            bigEndian(v, 1);
            break;
        case 1:
            // A class chosen by the caller has to suit the target: one below 2,048 would wrap
            // around here.
            v -= 2'048;
            bytes.push_back(static_cast<std::uint8_t>(0x28 | (v >> 16)));
            bigEndian(v, 2);
            break;
        case 2:
            v -= 526'336;
            bytes.push_back(static_cast<std::uint8_t>(0x30 | (v >> 24)));
            bigEndian(v, 3);
            break;
        default:
            // The widest class stores the target whole, with nothing subtracted and no bits of it
            // in the control byte.
            bytes.push_back(0x38);
            bigEndian(v, 4);
            break;
        }
        return at;
    }
    void raw(std::string_view data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
    void bigEndian(std::uint64_t value, int width) {
        for (int k = width - 1; k >= 0; --k) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    }

    // A record as a city database holds it. Empty names are left out.
    std::uint32_t cityRecord(double latitude, double longitude, std::string_view city = {},
                             std::string_view region = {}, std::string_view country = {},
                             std::string_view countryCode = {}) {
        const auto at = offset();
        // Each condition adds 0 or 1 and has to match the blocks below, since a reader trusts this
        // count. A name and a code together make one "country" entry; a record with only a city
        // has 1 + 1 = 2 entries.
        map(1 + !city.empty() + !region.empty() + (!country.empty() || !countryCode.empty()));
        string("location");
        map(2);
        string("latitude");
        float64(latitude);
        string("longitude");
        float64(longitude);
        if (!city.empty()) {
            string("city");
            names(city);
        }
        if (!region.empty()) {
            string("subdivisions");
            // Subdivisions are a list of maps, where city is a single map, so an array of one
            // element comes first.
            array(1);
            names(region);
        }
        if (!country.empty() || !countryCode.empty()) {
            string("country");
            map(!country.empty() + !countryCode.empty());
            if (!countryCode.empty()) {
                string("iso_code");
                string(countryCode);
            }
            if (!country.empty()) {
                string("names");
                map(1);
                string("en");
                string(country);
            }
        }
        return at;
    }

private:
    // Writes {"names": {"en": name}}. The country does not use it, because its code belongs in the
    // same map as its names.
    void names(std::string_view name) {
        map(1);
        string("names");
        map(1);
        string("en");
        string(name);
    }
    // Zero needs no bytes, 255 needs one and 256 needs two.
    static int minimalWidth(std::uint64_t value) {
        int width = 0;
        while (value) {
            ++width;
            value >>= 8;
        }
        return width;
    }
};

// Writer of whole files.
class MmdbWriter {
public:
    // Entries of the metadata map, in the order written.
    using Metadata = std::vector<std::pair<std::string, std::function<void(MmdbData&)>>>;

    MmdbWriter(int ipVersion, int recordSize) : ipVersion_(ipVersion), recordSize_(recordSize) {
        // The root, with both records empty. walk starts at index 0, so it has to exist before the
        // first insert.
        nodes_.push_back({});
    }

    // Items are written here before insert is called with their offsets. Offsets count from the
    // start of this section; number() adds what lies before it.
    MmdbData data;

    std::size_t nodeCount() const { return nodes_.size(); }

    // Makes the network ("10.0.0.0/8", "2001:db8::/32") lead to the data item
    // at `offset`. IPv4 networks of an IPv6 tree are put under ::/96. A
    // network inside one already written splits it.
    void insert(std::string_view cidr, std::uint32_t offset) { set(cidr, Ref{Ref::data, offset}); }
    // Makes the network lead to no data.
    void insertEmpty(std::string_view cidr) { set(cidr, Ref{}); }
    // Makes ::ffff:0:0/96 lead into the IPv4 tree, as real IPv6 databases do.
    void aliasIPv4Mapped() {
        // Finds the node after 96 zero bits, or makes it, and points the mapped prefix at the same
        // node. Networks placed under it later can then be reached by both ways.
        const auto ipv4 = walk(std::array<std::uint8_t, 16>{}, 96);
        std::array<std::uint8_t, 16> mapped{};
        mapped[10] = mapped[11] = 0xFF;
        place(mapped, 96, Ref{Ref::node, ipv4});
    }
    // Sets a record of a node to a raw number, for broken trees.
    void setRawRecord(std::uint32_t node, int branch, std::uint32_t value) {
        // at() checks the node number, but the branch must be 0 or 1. The raw number still has to
        // fit the record size, or body() throws.
        nodes_.at(node)[branch] = Ref{Ref::raw, value};
    }

    Metadata standardMetadata(std::string databaseType = "DBIP-City-Lite",
                              std::uint64_t buildEpoch = 1'700'000'000) const {
        // Copied now and held by the closures, so nodes added after this call do not change the
        // node_count that gets written.
        const auto count = nodes_.size();
        const auto size = recordSize_;
        const auto version = ipVersion_;
        return {
            {"binary_format_major_version", [](MmdbData& d) { d.uint16(2); }},
            {"binary_format_minor_version", [](MmdbData& d) { d.uint16(0); }},
            {"build_epoch", [buildEpoch](MmdbData& d) { d.uint64(buildEpoch); }},
            {"database_type", [databaseType](MmdbData& d) { d.string(databaseType); }},
            {"description",
             [](MmdbData& d) {
                 d.map(1);
                 d.string("en");
                 d.string("Test database");
             }},
            {"ip_version", [version](MmdbData& d) { d.uint16(static_cast<std::uint64_t>(version)); }},
            {"languages",
             [](MmdbData& d) {
                 d.array(1);
                 d.string("en");
             }},
            {"node_count", [count](MmdbData& d) { d.uint32(count); }},
            {"record_size", [size](MmdbData& d) { d.uint16(static_cast<std::uint64_t>(size)); }},
        };
    }

    // Replaces the value where the key already stands, which keeps the order of the map, and
    // otherwise adds the entry at the end.
    static void set(Metadata& metadata, const std::string& key, std::function<void(MmdbData&)> write) {
        for (auto& entry : metadata) {
            if (entry.first == key) {
                entry.second = std::move(write);
                return;
            }
        }
        metadata.emplace_back(key, std::move(write));
    }
    static void erase(Metadata& metadata, const std::string& key) {
        std::erase_if(metadata, [&](const auto& entry) { return entry.first == key; });
    }

    // Readers search the file for these bytes to find the metadata, which starts right after them.
    static std::vector<std::uint8_t> marker() {
        return {0xAB, 0xCD, 0xEF, 'M', 'a', 'x', 'M', 'i', 'n', 'd', '.', 'c', 'o', 'm'};
    }

    // The tree, the separator and the data section, without metadata.
    std::vector<std::uint8_t> body() const {
        std::vector<std::uint8_t> out;
        const auto count = static_cast<std::uint64_t>(nodes_.size());
        // Two records take recordSize / 4 bytes: 6 for 24 bits, 7 for 28 and 8 for 32.
        out.reserve(count * recordSize_ / 4 + 16 + data.bytes.size());
        for (const auto& node : nodes_) {
            const std::uint64_t left = number(node[0], count);
            const std::uint64_t right = number(node[1], count);
            switch (recordSize_) {
            case 24:
                push(out, left, 3);
                push(out, right, 3);
                break;
            case 28:
                push(out, left & 0xFFFFFF, 3);
                // The middle byte carries the top four bits of the left record in its high half
                // and those of the right one in its low half. Left 0x1234567 and right 0x89ABCDE
                // give 23 45 67, 18, 9A BC DE.
                out.push_back(static_cast<std::uint8_t>((left >> 24) << 4 | (right >> 24)));
                push(out, right & 0xFFFFFF, 3);
                break;
            default:
                push(out, left, 4);
                push(out, right, 4);
                break;
            }
        }
        // These sixteen zero bytes are the 16 that number() adds to data records; the two have to
        // agree.
        out.insert(out.end(), 16, 0);
        out.insert(out.end(), data.bytes.begin(), data.bytes.end());
        return out;
    }

    // The whole file, with the metadata given (the standard one by default).
    std::vector<std::uint8_t> build() const { return build(standardMetadata()); }
    std::vector<std::uint8_t> build(const Metadata& metadata) const {
        auto out = body();
        const auto mark = marker();
        out.insert(out.end(), mark.begin(), mark.end());
        // A separate encoder, so offsets inside the metadata start from zero and do not depend on
        // the data section.
        MmdbData meta;
        meta.map(metadata.size());
        for (const auto& [key, write] : metadata) {
            meta.string(key);
            // Each function has to write exactly one value, or the map header written above no
            // longer matches what follows.
            write(meta);
        }
        out.insert(out.end(), meta.bytes.begin(), meta.bytes.end());
        return out;
    }

private:
    // Where a record leads, kept symbolic while the tree grows. The final number for data and for
    // empty includes the node count, which further inserts can change.
    struct Ref {
        enum Kind { empty, node, data, raw } kind = empty;
        std::uint32_t value = 0;
    };

    // Numbers below the count are nodes, the count itself means no data, and data begins 16 above
    // it. With 104 nodes, the item at offset 0 becomes 104 + 16 + 0 = 120.
    std::uint64_t number(const Ref& ref, std::uint64_t count) const {
        std::uint64_t v = 0;
        switch (ref.kind) {
        case Ref::empty: v = count; break;
        case Ref::node: v = ref.value; break;
        case Ref::data: v = count + 16 + ref.value; break;
        case Ref::raw: v = ref.value; break;
        }
        // The width is tested first, so that records of 32 bits are left to the next check.
        if (recordSize_ < 32 && v >> recordSize_) throw std::runtime_error("record does not fit its size");
        if (v >> 32) throw std::runtime_error("record does not fit 32 bits");
        return v;
    }
    static void push(std::vector<std::uint8_t>& out, std::uint64_t value, int width) {
        for (int k = width - 1; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    }

    std::pair<std::array<std::uint8_t, 16>, int> parse(std::string_view cidr) const {
        const auto slash = cidr.find('/');
        const std::string address(cidr.substr(0, slash));
        int prefix = std::stoi(std::string(cidr.substr(slash + 1)));
        std::array<std::uint8_t, 16> key{};
        // An IPv4 address is written into the last four bytes, its place in an IPv6 tree, where
        // the prefix grows by 96: a /8 becomes a /104. In an IPv4 tree the four bytes move to the
        // front and the rest is cleared.
        if (::inet_pton(AF_INET, address.c_str(), key.data() + 12) == 1) {
            if (ipVersion_ == 4) {
                std::memmove(key.data(), key.data() + 12, 4);
                std::memset(key.data() + 4, 0, 12);
            } else {
                prefix += 96;
            }
        } else if (::inet_pton(AF_INET6, address.c_str(), key.data()) != 1) {
            throw std::runtime_error("not a network: " + std::string(cidr));
        }
        return {key, prefix};
    }

    // Bit 0 is the highest bit of the first byte. Bit 9 is in byte 1 and is shifted down by 6.
    static int bitOf(const std::array<std::uint8_t, 16>& key, int bit) { return (key[bit / 8] >> (7 - bit % 8)) & 1; }

    // The node reached after `length` bits, making nodes on the way.
    std::uint32_t walk(const std::array<std::uint8_t, 16>& key, int length) {
        std::uint32_t at = 0;
        for (int bit = 0; bit < length; ++bit) at = child(at, bitOf(key, bit));
        return at;
    }
    std::uint32_t child(std::uint32_t at, int branch) {
        // A copy and not a reference, because push_back below may move the nodes; the write after
        // it indexes the vector again for the same reason.
        Ref ref = nodes_[at][branch];
        if (ref.kind == Ref::node) return ref.value;
        // A record that led to data (or nowhere) now leads to a node whose
        // both records keep leading there.
        const auto made = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back({ref, ref});
        nodes_[at][branch] = Ref{Ref::node, made};
        return made;
    }
    void place(const std::array<std::uint8_t, 16>& key, int length, Ref ref) {
        // The root is a node and not a record, so a prefix of zero bits has nothing to be stored
        // in. An IPv4 /0 in an IPv6 tree is 96 bits long and passes.
        if (length < 1) throw std::runtime_error("a network needs at least one bit");
        const auto parent = walk(key, length - 1);
        // Overwrites the record, whatever it led to. A wide network inserted after a narrower one
        // inside it hides that one, so wide networks go first.
        nodes_[parent][bitOf(key, length - 1)] = ref;
    }
    void set(std::string_view cidr, Ref ref) {
        const auto [key, prefix] = parse(cidr);
        place(key, prefix, ref);
    }

    int ipVersion_;
    int recordSize_;
    // The index of a node is also its number in the file and in the references to it, so nodes are
    // only added at the end, not removed or reordered.
    std::vector<std::array<Ref, 2>> nodes_;
};

} // namespace tavrick::test
