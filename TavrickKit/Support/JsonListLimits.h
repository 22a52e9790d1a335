#pragma once

#include "Support/Json.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick::json {

// How many elements to keep of the array reached through these object keys
// (array positions add no key).
using ArrayLimit = std::function<std::size_t(const std::vector<std::string>& keys)>;

// `parse` that keeps only the first elements of each array as `arrayLimit`
// says: the rest are read and checked like any text, then dropped, so an
// oversized list costs the time to read it and never the memory to hold it.
Json parse(std::string_view text, ParseLimits limits, const ArrayLimit& arrayLimit);

} // namespace tavrick::json
