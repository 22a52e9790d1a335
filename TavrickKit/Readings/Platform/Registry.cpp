/*
 * Reads single sysfs and device-tree files as text, text lists or integers, and lists a class
 * folder. A file that cannot be read gives an empty result, so callers can try another source.
 */
#include "Readings/Platform/Registry.h"

#include "Support/NumberParsing.h"
#include "Support/Text.h"

#include <charconv>

namespace tavrick {

std::optional<std::string> registryString(const FileSystemRoot& root, std::string_view path) {
    auto bytes = root.readText(path, 1 << 20);
    if (!bytes) return std::nullopt;
    std::string text = stringFromNullTerminated(bytes->data(), bytes->size());
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::vector<std::string> registryStrings(const FileSystemRoot& root, std::string_view path) {
    std::vector<std::string> out;
    auto bytes = root.readText(path, 1 << 20);
    if (!bytes) return out;
    // Each text in the list ends with a zero byte, so the split leaves an empty last piece, which
    // is dropped.
    for (auto piece : split(*bytes, '\0'))
        if (!piece.empty()) out.push_back(utf8Repaired(piece));
    return out;
}

std::optional<std::int64_t> registryInt(const FileSystemRoot& root, std::string_view path) {
    auto bytes = root.readText(path, 1 << 20);
    if (!bytes) return std::nullopt;
    std::string_view text = trimmed(*bytes);
    int base = 10;
    if (startsWith(text, "0x") || startsWith(text, "0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    if (auto value = parseWholeNumber<std::int64_t>(text, base)) return value;
    // Reached only when the text did not parse, so the bytes "1234" give 1234, while 00 00 01 00
    // gives 256. The unsigned casts keep a high first byte from turning the result negative.
    if (bytes->size() >= 4) {
        auto b = reinterpret_cast<const unsigned char*>(bytes->data());
        return static_cast<std::int64_t>((std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) |
                                         (std::uint32_t(b[2]) << 8) | std::uint32_t(b[3]));
    }
    return std::nullopt;
}

std::vector<std::string> registryServices(const FileSystemRoot& root, std::string_view classPath) {
    return root.list(classPath);
}

} // namespace tavrick
