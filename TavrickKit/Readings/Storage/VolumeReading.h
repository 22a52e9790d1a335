#pragma once

#include "Support/JsonFwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrick {

// One mounted volume with its space.
struct VolumeReading {
    // The mount point as a directory file URL ("file:///media/usb/"); the
    // record's identity.
    std::string url;
    // The name to show.
    std::string name;
    // Bytes.
    std::int64_t total = 0;
    std::int64_t available = 0;
    // Never more than `available` as the volume reader fills it.
    std::int64_t free = 0;
    // The file system's format.
    std::optional<std::string> format;
    bool isInternal = false;
    bool isEjectable = false;
    bool isRoot = false;

    const std::string& id() const { return url; }
    // total − available, 0 when negative or when the subtraction overflows.
    std::int64_t used() const;
    // available − free, 0 when negative or when the subtraction overflows.
    std::int64_t purgeable() const;
    // used ÷ total; 0 when total is below 1. Not clamped.
    double usedFraction() const;

    Json toJson() const;
    static VolumeReading fromJson(const Json& json);
    bool operator==(const VolumeReading&) const = default;
};

// The directory file URL of an absolute path: "file://", the path with every
// byte outside the URL path characters percent-encoded, and a final "/".
std::string directoryURL(std::string_view path);

// Whether the text parses as a URL reference: no white space, controls or
// characters URLs never hold, and every "%" followed by two hex digits.
bool isURL(std::string_view text);

} // namespace tavrick
