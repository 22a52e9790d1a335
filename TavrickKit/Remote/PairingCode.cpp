#include "Remote/PairingCode.h"

#include <unicode/ustring.h>

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace tavrick::PairingCode {

namespace {

// Fills the buffer from the kernel's random source. getrandom blocks only
// until the pool is first seeded; an interrupted call is simply repeated.
void randomBytes(std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t got = ::getrandom(out + done, size - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("The kernel's random source failed.");
        }
        done += static_cast<std::size_t>(got);
    }
}

// A uniform index below `alphabet.size()`: bytes at or above the largest
// multiple of the alphabet's size are drawn again, so no index is favoured.
std::size_t uniformIndex() {
    constexpr unsigned count = static_cast<unsigned>(alphabet.size());
    constexpr unsigned accepted = 256 - 256 % count;
    for (;;) {
        std::uint8_t byte = 0;
        randomBytes(&byte, 1);
        // With an alphabet that divides 256 every byte is accepted.
        const unsigned value = byte;
        if (value < accepted) return value % count;
    }
}

// The full upper-case mapping of the root locale ("ß" gives "SS"), so that
// no user locale (a Turkish dotted i) changes what a code reads as.
std::optional<std::u16string> upperCased(std::string_view text) {
    if (text.size() > (1u << 28)) return std::nullopt;
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = 0;
    std::u16string source(text.size() + 1, u'\0');
    u_strFromUTF8WithSub(source.data(), static_cast<int32_t>(source.size()), &length, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &error);
    if (U_FAILURE(error)) return std::nullopt;
    source.resize(static_cast<std::size_t>(length));
    // Upper-casing grows a text at most threefold.
    std::u16string upper(source.size() * 3 + 1, u'\0');
    error = U_ZERO_ERROR;
    int32_t upperLength = u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()), source.data(),
                                       static_cast<int32_t>(source.size()), "", &error);
    if (U_FAILURE(error)) return std::nullopt;
    upper.resize(static_cast<std::size_t>(upperLength));
    return upper;
}

} // namespace

std::string generate() {
    std::string code;
    code.reserve(symbols);
    for (std::size_t i = 0; i < symbols; ++i) code.push_back(alphabet[uniformIndex()]);
    return groupPairingCode(code);
}

std::optional<std::string> normalize(std::string_view text) {
    auto upper = upperCased(text);
    if (!upper) return std::nullopt;
    std::string taken;
    for (char16_t unit : *upper) {
        if (unit == u'-' || unit == u' ' || unit == u'\t') continue;
        char symbol = 0;
        if (unit == u'I' || unit == u'L') symbol = '1';
        else if (unit == u'O') symbol = '0';
        else if (unit < 0x80 && alphabet.find(static_cast<char>(unit)) != std::string_view::npos)
            symbol = static_cast<char>(unit);
        else return std::nullopt;
        taken.push_back(symbol);
        if (taken.size() > symbols) return std::nullopt;
    }
    if (taken.size() != symbols) return std::nullopt;
    return groupPairingCode(taken);
}

std::string groupPairingCode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i > 0 && i % 4 == 0) out.push_back('-');
        out.push_back(text[i]);
    }
    return out;
}

} // namespace tavrick::PairingCode
