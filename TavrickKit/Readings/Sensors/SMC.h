#pragma once

#include "Support/FileSystemRoot.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// Four-character codes: the text's UTF-8 bytes folded in order, each shifted
// in from the right (low 32 bits kept), so "#KEY" is 0x234B4559.
std::uint32_t fourCharCode(std::string_view text);
// The code's four bytes, most significant first, as UTF-8 (invalid
// sequences replaced by U+FFFD).
std::string fourCharText(std::uint32_t code);

// A controller key with its info.
struct SMCKey {
    std::uint32_t key = 0;
    std::uint32_t size = 0;
    std::uint32_t type = 0;
    std::uint8_t attributes = 0;

    bool operator==(const SMCKey&) const = default;
};

struct SMCKeyHash {
    std::size_t operator()(const SMCKey& k) const noexcept;
};

// Value decodings of the controller's data types.
namespace smc {
// "flt ": exactly 4 bytes, single precision in host byte order.
std::optional<float> floatBits(const std::vector<std::uint8_t>& bytes);
// "ui8 ", "ui16", "ui32", "flag": the bytes folded most significant first.
std::uint64_t foldBigEndian(const std::vector<std::uint8_t>& bytes);
// "fpe2": exactly 2 bytes, big-endian, two fraction bits.
std::optional<double> fpe2(const std::vector<std::uint8_t>& bytes);

// Reads through an open shim connection: the first min(size, 32) bytes of
// the key's value; nothing when the read fails.
std::optional<std::vector<std::uint8_t>> read(std::uint32_t connection, const SMCKey& key);
// The value as "flt " widened to double; nothing unless exactly 4 bytes came
// back and they hold a finite number.
std::optional<double> floatValue(std::uint32_t connection, const SMCKey& key);
// The value as an unsigned integer of 1 to 4 bytes; nothing otherwise.
std::optional<std::uint32_t> unsignedValue(std::uint32_t connection, const SMCKey& key);
// The key's info; nothing when the controller does not know it.
std::optional<SMCKey> info(std::uint32_t connection, std::uint32_t key);
} // namespace smc

// The controller's temperature, fan and system-power keys, scanned when made
// and again when a refresh finds the controller's keys changed; its
// connection stays open for the instance's life. Used by one thread at a
// time.
class SMC {
public:
    struct Fan {
        std::int64_t id = 0;
        SMCKey actual;
        std::optional<SMCKey> target;
        std::optional<SMCKey> minimum;
        std::optional<SMCKey> maximum;
        bool operator==(const Fan&) const = default;
    };

    // Nothing when there is no controller or its key list cannot be read.
    // The controller is reached through the shim, under its root.
    static std::unique_ptr<SMC> open(const FileSystemRoot& root);
    ~SMC();
    SMC(const SMC&) = delete;
    SMC& operator=(const SMC&) = delete;

    std::uint32_t connection() const { return connection_; }
    // Every temperature key, in the controller's order.
    const std::vector<SMCKey>& temperatures() const { return temperatures_; }
    // Fans with an actual-speed key, by ascending number.
    const std::vector<Fan>& fans() const { return fans_; }
    // The "PSTR" key, when the controller has a usable one.
    const std::optional<SMCKey>& systemPowerKey() const { return systemPower_; }

    std::optional<std::vector<std::uint8_t>> read(const SMCKey& key) const { return smc::read(connection_, key); }
    std::optional<double> floatValue(const SMCKey& key) const { return smc::floatValue(connection_, key); }
    std::optional<std::uint32_t> unsignedValue(const SMCKey& key) const {
        return smc::unsignedValue(connection_, key);
    }

    // The machine's name for a temperature key's sensor ("Package id 0",
    // "Composite", "edge"), where it gives one; read once, when scanned.
    std::optional<std::string> label(const SMCKey& key) const;

    // Looks at the controller again, meant for once per sample: when its
    // key list changed (a chip came or went), the keys are scanned afresh.
    // True when they were.
    bool refresh();

    // The system's total power in watts, when the controller reports it.
    std::optional<double> systemPower() const;
    std::int64_t fanCount() const { return static_cast<std::int64_t>(fans_.size()); }

private:
    explicit SMC(std::uint32_t connection) : connection_(connection) {}
    bool scan();

    std::uint32_t connection_ = 0;
    std::vector<SMCKey> temperatures_;
    std::vector<Fan> fans_;
    std::optional<SMCKey> systemPower_;
    std::map<std::uint32_t, std::string> labels_;
};

} // namespace tavrick
