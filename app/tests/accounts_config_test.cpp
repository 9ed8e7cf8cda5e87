/*
 * Checks how a server address is reduced to its base and how the account platform word is
 * normalised.
 */
#include "app/accounts_config.h"

#include <gtest/gtest.h>

namespace tavero {
namespace {

TEST(AccountsConfig, KeepsSchemeHostAndPortOnly) {
  const struct {
    const char* text;
    const char* base;  // nullptr: no configuration
  } cases[] = {
      {"https://api.example.com/v1/?x=1#f", "https://api.example.com"},
      {"https://API.Example.com:8443/", "https://api.example.com:8443"},
      {"http://127.0.0.1:5000/base", "http://127.0.0.1:5000"},
      {"", nullptr},
      {"api.example.com", nullptr},
      {"https://", nullptr},
      {"mailto:someone@example.com", nullptr},
  };
  for (const auto& c : cases) {
    const auto config = AccountsConfig::fromServerUrl(c.text);
    if (c.base == nullptr) {
      EXPECT_FALSE(config) << c.text;
    } else {
      ASSERT_TRUE(config) << c.text;
      EXPECT_EQ(config->serverBase.toString(), c.base) << c.text;
    }
  }
}

TEST(AccountsConfig, PlatformWordIsTheTrimmedLowerCaseOverrideElseLinux) {
  EXPECT_EQ(accountPlatformFor(""), "linux");
  // Whitespace alone trims to nothing, so it counts as no override.
  EXPECT_EQ(accountPlatformFor("  \t"), "linux");
  EXPECT_EQ(accountPlatformFor(" AndroidTV \n"), "androidtv");
  EXPECT_EQ(detectAccountPlatform(), "linux");  // this build sets no override
}

}  // namespace
}  // namespace tavero
