/*
 * Formats numbers as text: bare digits through std::to_chars, grouped and one-decimal forms
 * through ICU formatters cached per language. The cache fills on first use of a language and lives
 * until the process ends, so later calls only format.
 */
#include "l10n/number_format.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <array>
#include <charconv>
#include <memory>
#include <mutex>
#include <optional>

namespace tavero {
namespace {

struct Formatters {
  icu::number::LocalizedNumberFormatter grouped;
  icu::number::LocalizedNumberFormatter oneDecimal;
};

icu::Locale numberLocale(AppLanguage language) {
  // Arabic keeps its own locale patterns but is pinned to the digits 0 to 9.
  if (language == AppLanguage::ar) return icu::Locale("ar@numbers=latn");
  const std::string code(languageCode(language));
  return icu::Locale(code.c_str());
}

// Built once per language; formatting through a const LocalizedNumberFormatter
// is thread-safe.
const Formatters& formattersFor(AppLanguage language) {
  static std::array<std::optional<Formatters>, kAppLanguageCount> formatters;
  static std::array<std::once_flag, kAppLanguageCount> once;
  const std::size_t i = indexOf(language);
  // Each language has its own flag, so concurrent first calls for one language build its pair once
  // and the others wait for it.
  std::call_once(once[i], [&] {
    const icu::Locale locale = numberLocale(language);
    // Half-up replaces ICU's default half-even rounding: 2.25 becomes 2.3 rather than 2.2.
    formatters[i].emplace(Formatters{icu::number::NumberFormatter::withLocale(locale),
                                     icu::number::NumberFormatter::withLocale(locale)
                                         .precision(icu::number::Precision::fixedFraction(1))
                                         .roundingMode(UNUM_ROUND_HALFUP)});
  });
  return *formatters[i];
}

std::string toUtf8(icu::number::FormattedNumber&& formatted, UErrorCode& status) {
  std::string out;
  if (U_FAILURE(status)) return out;
  formatted.toString(status).toUTF8String(out);
  return out;
}

}  // namespace

std::string plainDigits(std::int64_t value) {
  // The longest value, the minimum of int64, takes 20 characters, so to_chars cannot run out of
  // room.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string formatGroupedInteger(AppLanguage language, std::int64_t value) {
  UErrorCode status = U_ZERO_ERROR;
  std::string out = toUtf8(formattersFor(language).grouped.formatInt(value, status), status);
  return U_SUCCESS(status) ? out : plainDigits(value);
}

std::string formatOneDecimal(AppLanguage language, double value) {
  UErrorCode status = U_ZERO_ERROR;
  std::string out = toUtf8(formattersFor(language).oneDecimal.formatDouble(value, status), status);
  // Unlike the grouped form, a failure here gives empty text.
  return U_SUCCESS(status) ? out : std::string();
}

}  // namespace tavero
