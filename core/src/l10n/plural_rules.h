#pragma once
// Plural selection for message texts. A text supplies some of the six forms
// (other always); the form for a count follows the message-table rule:
//   1. a count of 0 takes the zero form when the text supplies one;
//   2. a count of 1 takes the one form;
//   3. a count of 2 takes the two form when supplied;
//   4. otherwise the language's CLDR category decides, falling back from
//      zero to other, from two to few to other, and from few or many to other.
// CLDR categories come from ICU.

#include <cstdint>
#include <optional>
#include <string_view>

#include "l10n/app_language.h"

namespace tavero {

enum class PluralForm : std::uint8_t { zero, one, two, few, many, other };

/// A set of plural forms, one bit per PluralForm.
class PluralForms {
 public:
  constexpr PluralForms() = default;
  constexpr PluralForms(std::initializer_list<PluralForm> forms) {
    for (PluralForm f : forms) add(f);
  }
  constexpr void add(PluralForm form) { bits_ |= bit(form); }
  constexpr bool has(PluralForm form) const { return (bits_ & bit(form)) != 0; }
  constexpr bool operator==(const PluralForms&) const = default;

 private:
  static constexpr std::uint8_t bit(PluralForm form) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(form));
  }
  std::uint8_t bits_ = 0;
};

/// The CLDR plural category of a whole number in the language.
PluralForm cldrPluralCategory(AppLanguage language, std::int64_t count);

/// The form a text that supplies `supplied` uses for `count` (rules above).
/// Returns `other` when the chosen category is not supplied.
PluralForm selectPluralForm(AppLanguage language, std::int64_t count, PluralForms supplied);

/// "zero" .. "other"; nothing for any other word.
std::optional<PluralForm> pluralFormOfName(std::string_view name);
std::string_view pluralFormName(PluralForm form);

}  // namespace tavero
