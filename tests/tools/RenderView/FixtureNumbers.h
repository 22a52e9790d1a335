#pragma once

#include <cstdint>
#include <limits>

namespace tavrick::fixtures {

// The numbers the fixtures are written in: one definition each, so that files
// compiled together in one batch do not each bring their own.
inline constexpr std::uint64_t GiB = 1ull << 30;
// What a broken reading carries.
inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();
inline constexpr double inf = std::numeric_limits<double>::infinity();

} // namespace tavrick::fixtures
