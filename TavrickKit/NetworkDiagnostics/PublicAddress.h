#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrick {

// The address under which the internet sees this machine, with the country
// the answering service places it in, read from a public diagnostic page
// that answers lines of key=value.
struct PublicAddress {
    std::string address;
    std::optional<std::string> country;

    bool operator==(const PublicAddress&) const = default;

    // The diagnostic page (https, a public resolver's web front end, path
    // "/cdn-cgi/trace").
    static std::string_view url();

    // An answer longer than this is not the diagnostic page: the fetch stops
    // reading it.
    static constexpr std::size_t maxAnswerBytes = 16 * 1024;

    // The answer's "ip" and "loc" values, taken as they stand (no trimming,
    // no case folding, no check of the address's form: show them as plain
    // text only). Lines are split at line feeds, but a carriage return and
    // line feed make one character that does not split them; each line
    // splits once at "=" (empty pieces dropped), the later of two equal keys
    // wins. Nothing when there is no "ip" line with a value.
    static std::optional<PublicAddress> parse(std::string_view body);
};

} // namespace tavrick
