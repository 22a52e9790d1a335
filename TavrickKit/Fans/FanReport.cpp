/*
 * Builds the report line by line: first the machine and its system, then the controller's keys. It
 * walks all key indexes, keeps the names that start with "F", and prints each key's raw bytes next
 * to a decoded value. A problem that stops the walk adds a last line and returns what has been
 * gathered so far; a problem with a single key only affects that key.
 */
#include "Fans/FanReport.h"

#include "Readings/Sensors/SMC.h"
#include "Readings/Platform/Sysctl.h"
#include "Shim/SmcConnection.h"

#include <cstdio>
#include <vector>

namespace tavrick {

namespace {

// The mask keeps the result at two digits, whatever the upper bits hold.
std::string hex2(unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02x", value & 0xffu);
    return buffer;
}

std::string oneDecimal(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

// A type not handled here, or bytes that do not decode, gives an empty text; the raw bytes still
// stand in the report line.
std::string decoded(const std::string& type, const std::vector<std::uint8_t>& bytes) {
    if (type == "flt ") {
        if (auto f = smc::floatBits(bytes)) return oneDecimal(*f);
        return "";
    }
    if (type == "ui8 " || type == "ui16" || type == "ui32" || type == "flag")
        return std::to_string(smc::foldBigEndian(bytes));
    if (type == "fpe2") {
        if (auto v = smc::fpe2(bytes)) return oneDecimal(*v);
        return "";
    }
    return "";
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    // The line feed goes before each line but the first, so none follows the last.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

} // namespace

std::string FanReport::make(const FileSystemRoot& root) {
    std::vector<std::string> lines{"Tavrick fan report"};
    Sysctl sysctl{root};
    auto model = sysctl.string("hw.model");
    std::string system = sysctl.osVersion().value_or("Linux");
    if (auto kernel = sysctl.string("kern.osrelease"); kernel && !kernel->empty()) system += ", kernel " + *kernel;
    lines.push_back("Model " + (model && !model->empty() ? *model : std::string("?")) + ", " + system);

    if (tavrick_smc_layout_ok() == 0) {
        lines.push_back("The SMC's request layout is not the one this build knows.");
        return joined(lines);
    }
    // The connection is a plain number with no owner to close it: every return after a successful
    // open must call tavrick_smc_close itself.
    const std::uint32_t connection = tavrick_smc_open(root.root().c_str());
    if (connection == 0) {
        lines.push_back("The SMC did not open.");
        return joined(lines);
    }
    // This key holds the number of keys, which bounds the walk below.
    auto countKey = smc::info(connection, fourCharCode("#KEY"));
    auto countBytes = countKey ? smc::read(connection, *countKey) : std::nullopt;
    if (!countBytes) {
        lines.push_back("The SMC listed no keys.");
        tavrick_smc_close(connection);
        return joined(lines);
    }
    const auto count = static_cast<std::uint32_t>(smc::foldBigEndian(*countBytes));
    lines.push_back(std::to_string(count) + " keys; the fans' (F\u2026), and the keys fan control is known to touch:");

    for (std::uint32_t index = 0; index < count; ++index) {
        std::uint32_t code = 0;
        // An index that gives no key is passed over without a line, so the walk continues to the
        // end.
        if (tavrick_smc_key_at(connection, index, &code) != 0) continue;
        const std::string name = fourCharText(code);
        // Filtering by name first means that type, size and bytes are requested only for the keys
        // that are shown.
        if (name.empty() || name[0] != 'F') continue;
        auto key = smc::info(connection, code);
        if (!key) {
            lines.push_back(name + "  (no info)");
            continue;
        }
        // A key that has info but cannot be read still gets its line, with nothing between the
        // brackets.
        auto bytes = smc::read(connection, *key).value_or(std::vector<std::uint8_t>{});
        std::string shown;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Bytes are separated by single spaces, so 0x0f and 0xa0 show as "0f a0".
            if (i) shown += ' ';
            shown += hex2(bytes[i]);
        }
        const std::string type = fourCharText(key->type);
        lines.push_back(name + "  " + type + "  size " + std::to_string(key->size) + "  attributes 0x" +
                        hex2(key->attributes) + "  [" + shown + "]  " + decoded(type, bytes));
    }
    tavrick_smc_close(connection);
    return joined(lines);
}

} // namespace tavrick
