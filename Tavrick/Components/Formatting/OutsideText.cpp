/*
 * Cuts outside text to fit through `printable` and returns it as a QString.
 */
#include "Components/Formatting/OutsideText.h"

#include "Support/Text.h"

namespace tavrick {

QString outsideText(std::string_view utf8, int limit) {
    return QString::fromStdString(printable(utf8, limit));
}

} // namespace tavrick
