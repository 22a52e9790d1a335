#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

// The file that names every fan the helper holds or is still giving back
// ("0,1": ascending numbers joined by commas, nothing else), so that a
// helper that died with fans taken has them given back at its next start.
// Whatever the file holds, reading it can only ever give back fans: a text
// that names no current fan, or a file that cannot be read, means all fans.
namespace FansTakenRecord {

// Files longer than this are not read: they mean all fans.
inline constexpr std::size_t maxBytes = 4096;

std::string text(const std::set<std::int64_t>& fans);
// One piece of the list: an optional sign and decimal digits only.
std::optional<std::int64_t> parseNumber(std::string_view piece);
// The fans of `ids` the text names, in the text's order without repeats; all
// of `ids` when it names none or could not be read.
std::vector<std::int64_t> fansToGiveBack(const std::optional<std::string>& text, const std::vector<std::int64_t>& ids);

// Whether something is at the path (a file, a folder, a link).
bool exists(const std::filesystem::path& path);
// The file's text; nothing when it cannot be read, is not a regular file,
// is a link or is longer than `maxBytes`.
std::optional<std::string> read(const std::filesystem::path& path);
// Writes the fans (the folder is made first, for root alone), or removes
// the file when there are none. 0, or the errno of the failure.
int save(const std::filesystem::path& path, const std::set<std::int64_t>& fans);

} // namespace FansTakenRecord

} // namespace tavrick
