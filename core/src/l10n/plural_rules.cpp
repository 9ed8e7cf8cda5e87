/*
 * Picks the plural form of a text for a count. selectPluralForm settles the exact counts 0, 1 and
 * 2 first, then asks cldrPluralCategory, which gets a keyword from ICU and maps it back to a
 * PluralForm through the name table. The ICU rule sets are the only shared state, built once per
 * language and only read afterwards.
 */
#include "l10n/plural_rules.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
#include <mutex>

namespace tavero {
namespace {

// Same order as the PluralForm enumerators, because positions in this table and enum values are
// cast into each other in both directions.
constexpr std::array<std::string_view, 6> kNames = {"zero", "one", "two", "few", "many", "other"};

// One ICU rule set per language, built on first use. PluralRules::select is
// const and safe to call from several threads once built.
const icu::PluralRules* rulesFor(AppLanguage language) {
  static std::array<std::unique_ptr<icu::PluralRules>, kAppLanguageCount> rules;
  static std::array<std::once_flag, kAppLanguageCount> once;
  const std::size_t i = indexOf(language);
  std::call_once(once[i], [&] {
    UErrorCode status = U_ZERO_ERROR;
    const std::string code(languageCode(language));
    rules[i].reset(icu::PluralRules::forLocale(icu::Locale(code.c_str()), status));
    // A null entry is the lasting mark of a failed load, since call_once does not run again after
    // a normal return; cldrPluralCategory then uses the plain one/other split.
    if (U_FAILURE(status)) rules[i].reset();
  });
  return rules[i].get();
}

}  // namespace

std::optional<PluralForm> pluralFormOfName(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<PluralForm>(i);
  }
  return std::nullopt;
}

std::string_view pluralFormName(PluralForm form) { return kNames[static_cast<std::size_t>(form)]; }

PluralForm cldrPluralCategory(AppLanguage language, std::int64_t count) {
  const icu::PluralRules* rules = rulesFor(language);
  if (rules == nullptr) return count == 1 ? PluralForm::one : PluralForm::other;
  std::string keyword;
  rules->select(static_cast<double>(count)).toUTF8String(keyword);
  return pluralFormOfName(keyword).value_or(PluralForm::other);
}

PluralForm selectPluralForm(AppLanguage language, std::int64_t count, PluralForms supplied) {
  // Exact counts go before the category because the two can differ: French puts 0 in "one", yet a
  // text with a zero form must show that form.
  if (count == 0 && supplied.has(PluralForm::zero)) return PluralForm::zero;
  if (count == 1 && supplied.has(PluralForm::one)) return PluralForm::one;
  if (count == 2 && supplied.has(PluralForm::two)) return PluralForm::two;
  switch (cldrPluralCategory(language, count)) {
    case PluralForm::zero:
      return supplied.has(PluralForm::zero) ? PluralForm::zero : PluralForm::other;
    case PluralForm::one:
      return supplied.has(PluralForm::one) ? PluralForm::one : PluralForm::other;
    case PluralForm::two:
      if (supplied.has(PluralForm::two)) return PluralForm::two;
      return supplied.has(PluralForm::few) ? PluralForm::few : PluralForm::other;
    case PluralForm::few:
      return supplied.has(PluralForm::few) ? PluralForm::few : PluralForm::other;
    case PluralForm::many:
      return supplied.has(PluralForm::many) ? PluralForm::many : PluralForm::other;
    case PluralForm::other:
      break;
  }
  return PluralForm::other;
}

}  // namespace tavero
