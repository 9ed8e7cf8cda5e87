// Outside text that reaches the localization code: locale tags from the
// environment, the stored "app_language" value and pop-out requests, and
// message texts (validated at build time, but rendering must never fail on
// any text).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/locale_resolution.h"
#include "l10n/message_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto locale = tavero::parseLocaleTag(input)) {
    const std::vector<tavero::LocaleId> preferred = {*locale};
    (void)tavero::resolveAppLocale(preferred);
  }
  (void)tavero::parseAppLanguageChoice(input);
  const std::vector<tavero::LocaleId> raw = {{std::string(input), std::string(input), std::string(input)}};
  (void)tavero::resolveAppLocale(raw);

  const tavero::MessageArg args[] = {{"n", std::int64_t{21}}, {"t", std::string_view("{n}")}, {"d", 2.5}};
  const std::size_t languageIndex = size % tavero::kAppLanguageCount;
  (void)tavero::formatMessage(tavero::kAppLanguages[languageIndex], input, args);
  return 0;
}
