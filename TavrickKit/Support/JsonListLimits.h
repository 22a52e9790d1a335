#pragma once

#include "Support/Json.h"

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick::json {

// How one list of a document is read.
struct ListReading {
    ListReading() = default;
    // A list that keeps its first `keep` elements.
    ListReading(std::size_t keep) : keep(keep) {}
    ListReading(std::size_t keep, std::function<void(Json element)> take) : keep(keep), take(std::move(take)) {}

    // Elements kept: the rest are read and checked like any text, then
    // dropped, so an oversized list costs the time to read it and never the
    // memory to hold it.
    std::size_t keep = std::numeric_limits<std::size_t>::max();
    // When set, each element is handed here as soon as it is complete and
    // the list itself stays empty: the caller decodes the elements one by
    // one, and the list costs the memory of one element, not of all of them.
    // `keep` still counts the elements handed over. A DecodingError thrown
    // here ends the parse with it.
    std::function<void(Json element)> take;
};

// How to read the list reached through these object keys. Array positions
// add no key, so a list directly inside another is reached by the same keys.
using ListRule = std::function<ListReading(const std::vector<std::string>& keys)>;

// `parse` that reads each list as `lists` says.
Json parse(std::string_view text, ParseLimits limits, const ListRule& lists);

// Text that becomes readable a piece at a time (decompressed as it is read,
// say), so that a document refused early costs only what was read of it.
class TextSource {
public:
    virtual ~TextSource() = default;
    // Everything readable so far; it may move when more comes.
    virtual std::string_view text() const = 0;
    // Makes more of the text readable; false at its end. A source that
    // fails keeps its fault for its owner and answers false, so the parse
    // ends as if the text did.
    virtual bool more() = 0;
};

// `parse` of text read from `source` as the parser needs it, no further
// than the document's end or its first fault. Past `limits.maxBytes`
// readable bytes the document is refused as too large.
Json parse(TextSource& source, ParseLimits limits, const ListRule& lists);

} // namespace tavrick::json
