#pragma once
// Locale-aware numbers for the few message texts that ask for them; every
// other number in a text is written in plain ASCII digits without grouping.
// Arabic uses Latin digits (ICU "ar@numbers=latn") so that these numbers
// look like every other number of the Arabic texts.

#include <cstdint>
#include <string>

#include "l10n/app_language.h"

namespace tavero {

/// The count in the language's decimal pattern with its grouping separator
/// ("12,500" in English, "12.500" in German).
std::string formatGroupedInteger(AppLanguage language, std::int64_t value);

/// The number with exactly one fraction digit in the language's decimal
/// pattern ("3.0" in English, "3,0" in German), halves rounded away from zero.
std::string formatOneDecimal(AppLanguage language, double value);

/// Plain ASCII decimal digits, with a leading "-" for negative values.
std::string plainDigits(std::int64_t value);

}  // namespace tavero
