#pragma once

#include <QString>

#include <string_view>

namespace tavrick {

// A name that came from outside the application (an accessory, a process, a
// peer) made fit for one line of plain text: control and bidirectional
// override characters dropped, at most `limit` characters kept.
QString outsideText(std::string_view utf8, int limit = 200);

} // namespace tavrick
