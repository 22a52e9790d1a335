#pragma once

// A day's history as a watcher reads it from a sharing machine: the JSON of
// a history payload, read within the link's JSON budget and held to the
// ceilings of a history slice as it is read. Its series and its culprit
// minutes are decoded one at a time as each is complete, so the payload
// costs the memory of what is kept, never of its whole JSON tree.

#include "History/HistoryStore.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace tavrick::RemoteWire {

// Minutes of culprits kept, the first in the payload: the sharer itself
// keeps a day of them.
inline constexpr std::size_t dayCulpritMinutesKept = 1440;

// The payload's content, or none when anything in it is malformed or it is
// over the budget. At most 512 series, fans numbered 64 or more left out
// and the first of a series that occurs twice kept, each bounded as a
// slice's are (the first 3000 points, finite and clamped); the first 1440
// culprit minutes, each bounded; the paths bounded (4000).
std::optional<HistoryStore::Content> decodeDay(std::string_view text);

} // namespace tavrick::RemoteWire
