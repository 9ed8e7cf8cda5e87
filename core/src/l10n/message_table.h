#pragma once
// The compiled texts of one interface language, in the order of the message
// keys. The build generates one table per language from the message data
// files; a language whose data file is not written yet gets the English
// texts (and says so through hasOwnTexts).

#include <span>
#include <string_view>

#include "l10n/app_language.h"

namespace tavero {

struct MessageTable {
  /// The table's language: its locale name ("de").
  AppLanguage language = AppLanguage::en;
  /// The language its texts are written in; plural rules and number
  /// patterns follow it, so borrowed English texts keep English rules.
  AppLanguage textLanguage = AppLanguage::en;
  /// False while the language borrows the English texts.
  bool hasOwnTexts = false;
  /// One message text per key, in key order.
  std::span<const std::string_view> texts;
};

}  // namespace tavero
