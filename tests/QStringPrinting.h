#pragma once

#include <QString>

#include <ostream>

// Texts in failure messages as they read, not as their bytes.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
