#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// What the event recorder needs of an application's freedesktop desktop
// entry: its name in the user's language, its icon and the program it runs.
struct DesktopEntry {
    std::filesystem::path file;
    // Plain text without control characters, at most 128 characters; none
    // when the entry has no usable name.
    std::optional<std::string> name;
    std::optional<std::string> icon;
    // The program of its Exec= line as written (a path or a file name).
    std::optional<std::string> program;

    // Entries larger than this are not read.
    static constexpr std::size_t largest = 256 * 1024;

    // The entry of a file; nothing when it cannot be read or has no
    // [Desktop Entry] group. `locale` is "ll_CC" (or "ll").
    static std::optional<DesktopEntry> read(const std::filesystem::path& file, std::string_view locale);
    // The entry "<id>.desktop" of the first folder that holds it.
    static std::optional<DesktopEntry> find(std::string_view id, const std::vector<std::string>& folders,
                                            std::string_view locale);
    // The entry of a text.
    static std::optional<DesktopEntry> parse(std::string_view text, std::string_view locale);
    // The user's language as desktop entries name it ("de_CH").
    static std::string currentLocale();
};

} // namespace tavrick
