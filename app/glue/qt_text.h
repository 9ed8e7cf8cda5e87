#pragma once
// Text handed from the core (UTF-8) to Qt.

#include <QString>

#include <string_view>

namespace tavero {

/// The UTF-8 text as a QString; ill-formed bytes become U+FFFD.
[[nodiscard]] inline QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace tavero
