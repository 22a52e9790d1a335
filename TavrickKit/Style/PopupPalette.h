#pragma once

#include <QPalette>

#include <functional>

namespace tavrick {

// A popup (a menu, a combo box's list) is a window of its own, and a window
// takes the platform's palette, not that of the window it opens from: its
// items would keep the platform's colours in every appearance. From this
// call on, each popup about to show takes the palette of the window it opens
// from, or `fallback`'s when it has none. Later calls replace the fallback.
// Main thread only.
void dressPopups(std::function<QPalette()> fallback);

} // namespace tavrick
