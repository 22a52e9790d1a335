#pragma once

#include <string>
#include <string_view>

namespace tavrick {

// Ascending text order as people expect it from names: both texts are taken
// in their canonically composed form (NFC) and compared scalar by scalar, so
// "é" typed as one scalar and as "e" plus a combining accent are the same
// name. Invalid UTF-8 counts as U+FFFD.
int compareText(std::string_view a, std::string_view b);

// The canonically composed form (NFC) of a UTF-8 text, invalid sequences
// replaced by U+FFFD.
std::string composedText(std::string_view utf8);

// A strict weak order over names for sorted containers and sorts; texts
// that are canonically equivalent compare equal.
struct TextLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return compareText(a, b) < 0; }
};

} // namespace tavrick
