#pragma once

// The pairing code: the one secret two machines share. Twelve symbols of a
// 32-symbol alphabet (60 bits), written as three groups of four joined by
// hyphens, "XXXX-XXXX-XXXX". Reading a code forgives case, spaces, tabs,
// hyphens anywhere, and the look-alikes I, L (for 1) and O (for 0).

#include <optional>
#include <string>
#include <string_view>

namespace tavrick::PairingCode {

// The digits, then the upper-case letters without I, L, O and U.
inline constexpr std::string_view alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr std::size_t symbols = 12;

// A new code from the kernel's random source, in written form.
std::string generate();

// The written form of a text that holds a code, or nothing when it does not:
// the text is upper-cased with the full Unicode mapping of the root locale
// (never the user's), then "-", space and tab are skipped, I and L read as 1,
// O as 0, and any other character that is not a symbol ends in nothing.
// Exactly twelve symbols make a code.
std::optional<std::string> normalize(std::string_view text);

// The characters of an ASCII text in runs of four joined by "-".
std::string groupPairingCode(std::string_view text);

} // namespace tavrick::PairingCode
