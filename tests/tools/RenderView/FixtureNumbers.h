#pragma once

#include "../../TestSupport.h"

#include <cstdint>

namespace tavrick::fixtures {

// The numbers the fixtures are written in: one definition each, so that files
// compiled together in one batch do not each bring their own.
inline constexpr std::uint64_t GiB = 1ull << 30;
// What a broken reading carries: the tests' own.
using test::inf;
using test::nan;

} // namespace tavrick::fixtures
