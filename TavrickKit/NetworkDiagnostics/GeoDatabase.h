#pragma once

#include "NetworkDiagnostics/GeoLocation.h"
#include "Support/Bytes.h"
#include "Support/Date.h"

#include <qcoro/qcorofwd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace tavrick {

// A city-level IP-geolocation database in the MaxMind DB format, opened
// read-only. Only what a lookup needs is read: the metadata at opening, then
// one tree walk and one record per lookup, each with hard limits on the work,
// because the file comes from outside. Immutable after construction; lookups
// may run on any thread at the same time. Copies share the same image.
//
// A file is always memory-mapped. A mapped file must never be truncated or
// rewritten in place (reading it would fault); a new database takes the old
// one's place by rename, which leaves existing mappings intact.
class GeoDatabase {
public:
    struct Metadata {
        std::int64_t nodeCount = 0;
        std::int64_t recordSize = 0; // bits per record: 24, 28 or 32
        std::int64_t ipVersion = 0;  // 4 or 6
        std::string databaseType;    // empty when the metadata has none
        std::optional<Date> built;   // from "build_epoch"

        bool operator==(const Metadata&) const = default;
    };

    // One decoded data item.
    struct Value;
    using Map = std::map<std::string, Value>;
    using Array = std::vector<Value>;
    using Bytes = std::vector<std::uint8_t>;
    // Types this reader does not use: data cache containers, end markers and
    // extended types above 15. Two of them are equal.
    struct Other {
        bool operator==(const Other&) const { return true; }
    };
    struct Value {
        using Variant = std::variant<std::string, double, float, std::uint64_t, std::int64_t, bool, Bytes, Map,
                                     Array, Other>;
        Variant item;

        Value() : item(Other{}) {}
        template <typename T>
            requires(!std::is_same_v<std::decay_t<T>, Value> && std::is_constructible_v<Variant, T>)
        Value(T value) : item(std::move(value)) {}

        template <typename T>
        const T* get() const {
            return std::get_if<T>(&item);
        }
        // Numbers compare as numbers (not-a-number is never equal), maps and
        // arrays member by member.
        bool operator==(const Value& other) const;
    };

    class OpenError : public std::exception {
    public:
        enum class Kind { unsupported, notMaxMind };

        static OpenError unsupported(std::string what) { return OpenError(Kind::unsupported, std::move(what)); }
        static OpenError notMaxMind() { return OpenError(Kind::notMaxMind, {}); }

        Kind kind() const { return kind_; }
        // What is not supported ("record size 20", "IP version 5"); empty for
        // notMaxMind.
        const std::string& detail() const { return detail_; }
        const char* what() const noexcept override { return message_.c_str(); }
        bool operator==(const OpenError& other) const { return kind_ == other.kind_ && detail_ == other.detail_; }

    private:
        OpenError(Kind kind, std::string detail);
        Kind kind_;
        std::string detail_;
        std::string message_;
    };

    // Failures of download() that the application shows as they are.
    class DownloadError : public std::exception {
    public:
        enum class Kind { notFound, unpacking, notACityDatabase };

        explicit DownloadError(Kind kind) : kind_(kind) {}
        Kind kind() const { return kind_; }
        // The sentence shown to the user, translated.
        std::string errorDescription() const;
        // The sentence untranslated.
        const char* what() const noexcept override;
        bool operator==(const DownloadError& other) const { return kind_ == other.kind_; }

    private:
        Kind kind_;
    };

    // The network transfer failed before any answer (no connection, a
    // certificate that does not verify, a stalled or broken transfer).
    class NetworkError : public std::runtime_error {
    public:
        NetworkError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
        // The QNetworkReply::NetworkError code.
        int code() const { return code_; }

    private:
        int code_;
    };

    struct DownloadOptions {
        // Where the monthly files are published; the path is appended to it.
        std::string baseAddress = "https://download.db-ip.com";
        // PEM certificates trusted besides the system's authorities, for a
        // mirror with an authority of its own. Certificates are always verified.
        std::string extraAuthoritiesPem;
        // Largest download taken; a larger answer is cut off as it arrives.
        std::uint64_t downloadLimit = 209'715'200;
        // Largest unpacked database accepted.
        std::uint64_t unpackLimit = 536'870'912;
        // A transfer that moves no data for this long fails.
        std::chrono::milliseconds idleTimeout{60'000};
    };

    // The database's file name in the application's data folder.
    static constexpr const char* fileName = "dbip-city-lite.mmdb";

    // Maps the whole file and opens it as below. Throws
    // std::filesystem::filesystem_error when the file cannot be read, else as
    // GeoDatabase(Bytes).
    explicit GeoDatabase(const std::filesystem::path& url);
    // Opens a file image; throws OpenError.
    explicit GeoDatabase(Bytes data);

    const Metadata& metadata() const { return metadata_; }
    std::int64_t treeSize() const { return static_cast<std::int64_t>(treeSize_); }
    std::int64_t dataStart() const { return static_cast<std::int64_t>(dataStart_); }
    std::int64_t dataEnd() const { return static_cast<std::int64_t>(dataEnd_); }
    std::int64_t ipv4Start() const { return static_cast<std::int64_t>(ipv4Start_); }

    // The place recorded for an address given as text; nothing when the text
    // is no address, the address is not in the database or its record has no
    // usable location. Never throws.
    std::optional<GeoLocation> location(std::string_view address) const;

    // The whole record the tree leads to for an address, decoded; nothing
    // where location() would find no record map. For checking databases.
    std::optional<Value> record(std::string_view address) const;

    // Decodes one value of the data section at `offset` (relative to its
    // start), with the limits of a record decode. For checking databases.
    std::optional<Value> decodeData(std::uint64_t offset) const;

    // Fetches this or last month's city database from
    // options.baseAddress + "/free/dbip-city-lite-yyyy-MM.mmdb.gz", unpacks
    // it, checks that it opens as a city database and puts it in place of
    // the file `to` (by rename; the old file stays usable until then and is
    // left untouched by every failure). Throws DownloadError, NetworkError,
    // or the file system's errors. Runs on the calling thread's event loop;
    // the unpacking and checking run on a thread of their own meanwhile.
    // One download at a time per destination.
    static QCoro::Task<void> download(std::filesystem::path to, Date now, DownloadOptions options);
    static QCoro::Task<void> download(std::filesystem::path to, Date now);

private:
    struct Storage;
    void open();
    std::optional<std::uint64_t> recordPosition(std::string_view address) const;
    std::uint32_t readRecord(std::uint64_t node, int branch) const;

    std::shared_ptr<const Storage> storage_;
    const std::uint8_t* image_ = nullptr;
    std::uint64_t size_ = 0;
    Metadata metadata_;
    std::uint64_t treeSize_ = 0;
    std::uint64_t dataStart_ = 0;
    std::uint64_t dataEnd_ = 0;
    std::uint64_t ipv4Start_ = 0;
};

} // namespace tavrick
