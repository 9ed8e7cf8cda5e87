/*
 * Turns two build settings into values: the server URL is parsed and cut down to its base, and the
 * platform override is lower-cased and trimmed, with a fallback word. Nothing is cached or shared
 * between calls.
 */
#include "app/accounts_config.h"

#include "build_settings.h"
#include "util/ascii.h"

namespace tavero {

std::optional<AccountsConfig> AccountsConfig::fromServerUrl(std::string_view text) {
  auto url = Url::parse(text);
  if (!url || url->scheme.empty() || !url->hasAuthority || url->host.empty()) return std::nullopt;
  url->path.clear();
  url->query.clear();
  url->fragment.clear();
  return AccountsConfig{std::move(*url)};
}

std::optional<AccountsConfig> AccountsConfig::fromEnvironment() { return fromServerUrl(TAVERO_SERVER_BASE_URL); }

std::string accountPlatformFor(std::string_view override) {
  const std::string word = asciiLowerText(override);
  const auto first = word.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "linux";
  const auto last = word.find_last_not_of(" \t\r\n");
  // Both positions are inclusive, hence the + 1: " tv " gives first 1, last 2 and a length of 2.
  return word.substr(first, last - first + 1);
}

std::string detectAccountPlatform() { return accountPlatformFor(TAVERO_PLATFORM_OVERRIDE); }

}  // namespace tavero
