#pragma once

#include "Support/Text.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace tavrick {

// A whole number as the kernel and tools write one ("4096\n", "+5", "ff" in
// base 16): white space around it and one leading sign are allowed, anything
// else is not. A "-" for an unsigned type, trailing text or a value that does
// not fit `T` gives nothing, so a torn or foreign file never reads as a
// number.
template <class T> std::optional<T> parseWholeNumber(std::string_view text, int base = 10) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A finite decimal number ("12.5", "1e3", "+2"), white space around it
// allowed; NaN, infinity, hexadecimal and trailing text give nothing.
inline std::optional<double> parseFiniteNumber(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A whole number making up a whole name piece ("3" of "V3P0"): like
// parseWholeNumber, but white space is not allowed either.
inline std::optional<std::int64_t> parseDecimalInteger(std::string_view text) {
    if (text.empty() || trimmed(text).size() != text.size()) return std::nullopt;
    return parseWholeNumber<std::int64_t>(text);
}

} // namespace tavrick
