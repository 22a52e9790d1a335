/*
 * Turns one process's raw counters into JSON and back, and hashes them. The image identity travels
 * as UUID text: toJson writes it through imageIDText and fromJson parses it with imageIDFromText,
 * which also takes lower-case digits. The hash takes in the same fields that the defaulted
 * equality compares, so equal rows hash alike.
 */
#include "Readings/Processes/RawProcessUsage.h"
#include "Support/Json.h"

#include <functional>

namespace tavrick {

std::string imageIDText(const ImageID& id) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < id.size(); ++i) {
        // Dashes go before bytes 4, 6, 8 and 10, which splits the 32 digits into 8-4-4-4-12; a
        // byte 0x3F is written as 3F.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[id[i] >> 4]);
        text.push_back(digits[id[i] & 0xF]);
    }
    return text;
}

std::optional<ImageID> imageIDFromText(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    ImageID id{};
    std::size_t byte = 0;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        // The length check and the dashes at fixed places leave 32 digits in even runs, so i + 1
        // stays inside the text and byte ends at 16.
        const int high = value(text[i]), low = value(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        id[byte++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return id;
}

Json RawProcessUsage::toJson() const {
    Json j = Json::object();
    json::set(j, "pid", pid);
    json::set(j, "start", start);
    json::set(j, "cpuTicks", cpuTicks);
    json::set(j, "footprint", footprint);
    json::set(j, "bytesRead", bytesRead);
    json::set(j, "bytesWritten", bytesWritten);
    json::set(j, "energy", energy);
    json::set(j, "wakeups", wakeups);
    j["image"] = imageIDText(image);
    json::setOptional(j, "threads", threads);
    return j;
}

RawProcessUsage RawProcessUsage::fromJson(const Json& j) {
    RawProcessUsage r;
    r.pid = json::required<std::int32_t>(j, "pid");
    r.start = json::required<std::uint64_t>(j, "start");
    r.cpuTicks = json::required<std::uint64_t>(j, "cpuTicks");
    r.footprint = json::required<std::uint64_t>(j, "footprint");
    r.bytesRead = json::required<std::uint64_t>(j, "bytesRead");
    r.bytesWritten = json::required<std::uint64_t>(j, "bytesWritten");
    r.energy = json::required<std::uint64_t>(j, "energy");
    r.wakeups = json::required<std::uint64_t>(j, "wakeups");
    auto image = imageIDFromText(json::required<std::string>(j, "image"));
    // Malformed text fails the whole row instead of leaving an all-zero identity.
    if (!image) throw DecodingError("Attempted to decode UUID from invalid UUID string. (at \"image\")");
    r.image = *image;
    r.threads = json::optional<std::int32_t>(j, "threads");
    return r;
}

} // namespace tavrick

std::size_t std::hash<tavrick::RawProcessUsage>::operator()(const tavrick::RawProcessUsage& u) const noexcept {
    std::size_t h = std::hash<std::int32_t>()(u.pid);
    // Each step depends on the hash so far, so order counts: swapping bytesRead and bytesWritten
    // normally changes the result.
    auto mix = [&h](std::uint64_t v) { h ^= std::hash<std::uint64_t>()(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(u.start);
    mix(u.cpuTicks);
    mix(u.footprint);
    mix(u.bytesRead);
    mix(u.bytesWritten);
    mix(u.energy);
    mix(u.wakeups);
    for (auto b : u.image) mix(b);
    // A missing count mixes in 0 and a count of 0 mixes in 1, which tells the two apart.
    mix(u.threads ? static_cast<std::uint64_t>(*u.threads) + 1 : 0);
    return h;
}
