#pragma once

#include <QString>

namespace tavrick {

// Every painter of both programs that shortens a text to its room (an
// ellipsis, or wrapped lines left out below the room) says so here, with the
// whole text and what it drew. The programs never listen: the checks of the
// views' layouts do, to find a sentence that its view cut.
using ShortenedTextListener = void (*)(const QString& whole, const QString& shown);

// Replaces the listener (nullptr: none). Painting happens on the interface
// thread only, and so does listening.
void setShortenedTextListener(ShortenedTextListener listener);

// Tells the listener, if any, that `whole` was drawn as `shown`.
void tellShortenedText(const QString& whole, const QString& shown);

} // namespace tavrick
