/*
 * Finds a controller's temperature, fan and power keys through a shim and decodes their values.
 * SMC::open checks the shim, connects and scans the key list; after that, readers use the cached
 * keys over the open connection, so values are fetched live while the list is not. SMC::refresh
 * rebuilds the cache when the shim reports a change. Failed reads come back as empty optionals.
 */
#include "Readings/Sensors/SMC.h"

#include "Shim/SmcConnection.h"
#include "Support/Text.h"

#include <cmath>
#include <cstring>
#include <map>

namespace tavrick {

std::uint32_t fourCharCode(std::string_view text) {
    std::uint32_t code = 0;
    for (unsigned char c : text) code = (code << 8) | c;
    return code;
}

std::string fourCharText(std::uint32_t code) {
    const char bytes[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    return utf8Repaired(std::string_view(bytes, 4));
}

std::size_t SMCKeyHash::operator()(const SMCKey& k) const noexcept {
    // The shifted fields overlap within the 64 bits, so different keys can share a hash; SMCKey's
    // equality tells them apart.
    std::uint64_t h = (std::uint64_t(k.key) << 32) ^ (std::uint64_t(k.type) << 8) ^ (std::uint64_t(k.size) << 40) ^
                      k.attributes;
    return std::hash<std::uint64_t>{}(h);
}

namespace smc {

std::optional<float> floatBits(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() != 4) return std::nullopt;
    float value;
    // Copying the bytes avoids reading a float through a pointer to another type, which the
    // language does not allow.
    std::memcpy(&value, bytes.data(), 4);
    return value;
}

std::uint64_t foldBigEndian(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t value = 0;
    for (auto b : bytes) value = (value << 8) | b;
    return value;
}

std::optional<double> fpe2(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() != 2) return std::nullopt;
    // The bytes 0x1F 0x40 make 8000, and a quarter of that is 2000.
    return static_cast<double>((unsigned(bytes[0]) << 8) | bytes[1]) / 4.0;
}

std::optional<std::vector<std::uint8_t>> read(std::uint32_t connection, const SMCKey& key) {
    std::uint8_t buffer[32] = {};
    if (tavrick_smc_read(connection, key.key, key.size, key.type, key.attributes, buffer) != 0) return std::nullopt;
    // A key may declare more than the buffer's 32 bytes, so the length is cut to stay inside it.
    const std::size_t n = std::min<std::size_t>(key.size, 32);
    return std::vector<std::uint8_t>(buffer, buffer + n);
}

std::optional<double> floatValue(std::uint32_t connection, const SMCKey& key) {
    auto bytes = read(connection, key);
    if (!bytes) return std::nullopt;
    auto value = floatBits(*bytes);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return static_cast<double>(*value);
}

std::optional<std::uint32_t> unsignedValue(std::uint32_t connection, const SMCKey& key) {
    auto bytes = read(connection, key);
    // Five or more bytes could lose their high part in the cast to 32 bits, so they are refused.
    if (!bytes || bytes->empty() || bytes->size() > 4) return std::nullopt;
    return static_cast<std::uint32_t>(foldBigEndian(*bytes));
}

std::optional<SMCKey> info(std::uint32_t connection, std::uint32_t key) {
    SMCKey k{key, 0, 0, 0};
    if (tavrick_smc_info(connection, key, &k.size, &k.type, &k.attributes) != 0) return std::nullopt;
    return k;
}

} // namespace smc

std::unique_ptr<SMC> SMC::open(const FileSystemRoot& root) {
    if (tavrick_smc_layout_ok() == 0) return nullptr;
    std::uint32_t connection = tavrick_smc_open(root.root().c_str());
    if (connection == 0) return nullptr;
    // From here on the destructor closes the connection.
    std::unique_ptr<SMC> smc(new SMC(connection));
    if (!smc->scan()) return nullptr;
    return smc;
}

SMC::~SMC() { tavrick_smc_close(connection_); }

// Appends to the lists without clearing them, so refresh empties them first. False means the key
// count was unreadable or zero, and open then gives up.
bool SMC::scan() {
    auto count = smc::info(connection_, fourCharCode("#KEY"));
    if (!count) return false;
    auto keys = unsignedValue(*count);
    if (!keys || *keys == 0) return false;

    const std::uint32_t flt = fourCharCode("flt ");
    // Keeps just the keys typed as 4-byte floats, the form floatValue decodes, so cached keys can
    // go straight to it.
    auto usable = [&](std::uint32_t code) -> std::optional<SMCKey> {
        auto k = smc::info(connection_, code);
        if (!k || k->type != flt || k->size != 4) return std::nullopt;
        return SMCKey{code, 4, flt, k->attributes};
    };

    struct Slots {
        std::optional<SMCKey> actual, target, minimum, maximum;
    };
    // Gathers a fan's keys in whatever order they arrive; the map's order then puts fans_ in
    // ascending number.
    std::map<std::int64_t, Slots> fanSlots;

    for (std::uint32_t index = 0; index < *keys; ++index) {
        std::uint32_t code = 0;
        // An unreadable index is skipped and the rest of the list is still scanned.
        if (tavrick_smc_key_at(connection_, index, &code) != 0) continue;
        const std::string text = fourCharText(code);
        if (text.empty()) continue;
        switch (text[0]) {
        case 'T':
            if (auto k = usable(code)) {
                temperatures_.push_back(*k);
                char name[64];
                if (tavrick_smc_label(connection_, code, name, sizeof name) > 0) labels_[code] = name;
            }
            break;
        case 'F': {
            // The repaired text can be longer than four bytes, hence the length check; F0Ac is
            // then the actual speed of fan 0.
            if (text.size() != 4 || text[1] < '0' || text[1] > '9') break;
            const std::string suffix = text.substr(2);
            if (suffix != "Ac" && suffix != "Tg" && suffix != "Mn" && suffix != "Mx") break;
            auto k = usable(code);
            if (!k) break;
            Slots& s = fanSlots[text[1] - '0'];
            if (suffix == "Ac")
                s.actual = k;
            else if (suffix == "Tg")
                s.target = k;
            else if (suffix == "Mn")
                s.minimum = k;
            else
                s.maximum = k;
            break;
        }
        case 'P':
            if (text == "PSTR")
                if (auto k = usable(code)) systemPower_ = k;
            break;
        default:
            break;
        }
    }
    // A fan without an actual-speed key is left out, even if it has a target or a limit.
    for (const auto& [id, s] : fanSlots)
        if (s.actual) fans_.push_back({id, *s.actual, s.target, s.minimum, s.maximum});
    return true;
}

bool SMC::refresh() {
    // Any answer but 1 leaves the cached keys as they were.
    if (tavrick_smc_refresh(connection_) != 1) return false;
    temperatures_.clear();
    fans_.clear();
    systemPower_.reset();
    labels_.clear();
    // A controller left without keys offers none until it changes again.
    scan();
    return true;
}

std::optional<std::string> SMC::label(const SMCKey& key) const {
    auto it = labels_.find(key.key);
    if (it == labels_.end()) return std::nullopt;
    return it->second;
}

std::optional<double> SMC::systemPower() const {
    if (!systemPower_) return std::nullopt;
    return floatValue(*systemPower_);
}

} // namespace tavrick
