#include "Components/Formatting/OutsideText.h"

#include "Support/Text.h"

namespace tavrick {

QString outsideText(std::string_view utf8, std::int64_t limit) {
    return QString::fromStdString(printable(utf8, limit));
}

std::optional<QString> optionalOutsideText(const std::optional<std::string>& utf8, std::int64_t limit) {
    if (!utf8) return std::nullopt;
    return outsideText(*utf8, limit);
}

} // namespace tavrick
