#pragma once

#include <cstdint>
#include <vector>

namespace tavrick {

// Raw bytes: file contents, encoded records, compressed frames.
using Bytes = std::vector<std::uint8_t>;

} // namespace tavrick
