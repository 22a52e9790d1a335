#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrick {

// Text that comes from outside the application (names of volumes, disks,
// processes, networks, anything a watched machine sends), made fit to show
// as plain text: control and bidirectional-override characters dropped, at
// most `limit` characters kept (the views elide what is still too long).
inline constexpr std::int64_t outsideTextLimit = 512;
QString outsideText(std::string_view utf8, std::int64_t limit = outsideTextLimit);
// The same for a text that may be missing: none stays none.
std::optional<QString> optionalOutsideText(const std::optional<std::string>& utf8, std::int64_t limit = outsideTextLimit);

} // namespace tavrick
