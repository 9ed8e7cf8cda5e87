#pragma once
// Renders message texts. A text is literal characters and placeholders:
//   {name}                         the argument: text unchanged, whole numbers
//                                  in plain ASCII digits
//   {name, number, grouped}        a whole number in the language's pattern
//   {name, number, 0.0}            a number with one fraction digit
//   {name, plural, one{..} other{..}}   plural forms (zero one two few many other)
//   {name, select, es{..} other{..}}    cases by the text argument's value
// Braces are never literal text; apostrophes have no special meaning. The
// build validates every stored text, so rendering never meets a malformed
// one; should it, the malformed part is copied out as it stands.
//
// Rendering is one pass: inserted argument text is never scanned again, so a
// name such as "{title}" or "%1" is shown as it is.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "l10n/app_language.h"

namespace tavero {

struct MessageArg {
  std::string_view name;
  std::variant<std::string_view, std::int64_t, double> value;
};

/// Renders `pattern` with `args` (looked up by name). `language` decides the
/// plural categories and the number patterns. Never throws on a bad pattern
/// or a missing argument: an unknown placeholder is copied out unchanged, a
/// plural without a whole-number argument takes its other form.
std::string formatMessage(AppLanguage language, std::string_view pattern, std::span<const MessageArg> args);

}  // namespace tavero
