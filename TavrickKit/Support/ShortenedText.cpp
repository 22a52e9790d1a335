/*
 * Holds one listener as a plain pointer and calls it directly, in the thread that tells of the
 * text.
 */
#include "Support/ShortenedText.h"

namespace tavrick {

namespace {
ShortenedTextListener listener = nullptr;
} // namespace

void setShortenedTextListener(ShortenedTextListener newListener) { listener = newListener; }

void tellShortenedText(const QString& whole, const QString& shown) {
    if (listener) listener(whole, shown);
}

} // namespace tavrick
