#pragma once

// Where this build's own service lives, and the platform word sent to it.
// Accounts and TV lists both read the one server URL of the build settings;
// a build without it has neither feature.

#include <optional>
#include <string>
#include <string_view>

#include "util/url.h"

namespace tavero {

struct AccountsConfig {
  /// Scheme, host and port of the server; path, query and fragment empty.
  Url serverBase;

  /// The configuration of the given server URL text: none when it is empty,
  /// does not parse, or has no scheme or host.
  [[nodiscard]] static std::optional<AccountsConfig> fromServerUrl(std::string_view text);
  /// The configuration of this build (its server URL setting).
  [[nodiscard]] static std::optional<AccountsConfig> fromEnvironment();
};

/// The platform word sent to the server: the given override, trimmed and in
/// lower case, when it is not blank; otherwise "linux".
[[nodiscard]] std::string accountPlatformFor(std::string_view override);
/// accountPlatformFor of this build's platform override setting.
[[nodiscard]] std::string detectAccountPlatform();

}  // namespace tavero
