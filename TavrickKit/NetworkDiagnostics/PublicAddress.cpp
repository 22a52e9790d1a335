#include "NetworkDiagnostics/PublicAddress.h"

#include "Support/Text.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <map>
#include <memory>
#include <vector>

namespace tavrick {

namespace {

// The byte offsets at which the user-perceived characters of valid UTF-8 text
// begin, and its length last. Without a break iterator every byte is one.
std::vector<std::size_t> characterBoundaries(std::string_view utf8) {
    std::vector<std::size_t> boundaries;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    if (U_SUCCESS(status) && iterator) {
        iterator->setText(text, status);
        if (U_SUCCESS(status))
            for (int32_t b = iterator->first(); b != icu::BreakIterator::DONE; b = iterator->next())
                boundaries.push_back(static_cast<std::size_t>(b));
    }
    utext_close(text);
    if (boundaries.empty() || boundaries.back() != utf8.size()) {
        boundaries.clear();
        for (std::size_t i = 0; i <= utf8.size(); ++i) boundaries.push_back(i);
    }
    return boundaries;
}

// One line as a run of characters [first, last) of the boundary list.
struct Line {
    std::size_t first;
    std::size_t last;
};

} // namespace

std::string_view PublicAddress::url() { return "https://1.1.1.1/cdn-cgi/trace"; }

std::optional<PublicAddress> PublicAddress::parse(std::string_view body) {
    const std::string text = utf8Repaired(body);
    const auto bounds = characterBoundaries(text);
    auto character = [&](std::size_t i) { return std::string_view(text).substr(bounds[i], bounds[i + 1] - bounds[i]); };
    auto slice = [&](std::size_t first, std::size_t last) {
        return std::string(text.substr(bounds[first], bounds[last] - bounds[first]));
    };
    const std::size_t count = bounds.size() - 1;

    // Lines at every character that is a line feed alone, empty ones dropped.
    std::vector<Line> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= count; ++i) {
        if (i == count || character(i) == "\n") {
            if (i > start) lines.push_back({start, i});
            start = i + 1;
        }
    }

    std::map<std::string, std::string> values;
    for (const auto& line : lines) {
        // Split once at "=", dropping empty pieces: leading separators are
        // skipped; after the first non-empty piece the whole rest is the value.
        std::size_t cut = line.first;
        for (std::size_t i = line.first; i < line.last; ++i) {
            if (character(i) != "=") continue;
            if (i == cut) {
                cut = i + 1;
                continue;
            }
            if (i + 1 < line.last) values[slice(cut, i)] = slice(i + 1, line.last);
            break;
        }
    }

    // Keys and values are taken as they stand: the address is whatever the
    // page calls "ip" (it is only ever shown as plain text), the country
    // whatever it calls "loc".
    auto ip = values.find("ip");
    if (ip == values.end()) return std::nullopt;
    PublicAddress result{ip->second, std::nullopt};
    if (auto loc = values.find("loc"); loc != values.end()) result.country = loc->second;
    return result;
}

} // namespace tavrick
