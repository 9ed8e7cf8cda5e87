/*
 * Checks that version texts are parsed, ordered, compared with a minimum and turned into a label.
 * Parsing returns an optional, so a rejected text is an empty result and not an exception. The
 * ordering and minimum tests build their versions with the same tryParse that the first test pins
 * down, so a parsing fault can show up there too.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "update/app_version.h"

namespace tavero {
namespace {

TEST(AppVersionTest, ParsesVersionTextsAndRejectsTheRest) {
  struct Row {
    std::optional<std::string> text;
    std::optional<std::string> parsed;  // text form, nothing when rejected
  };
  // The largest 64-bit unsigned value parses and the next one is rejected, so a number that
  // overflows must not wrap to 0. Any prerelease name is reduced to "-pre" and build data is
  // dropped.
  const Row rows[] = {
      {"1.2.3", "1.2.3"},
      {"v1.2.3", "1.2.3"},
      {"  1.2.3 \n", "1.2.3"},
      {"1.2.3+45", "1.2.3"},
      {"1.2.3-beta.1", "1.2.3-pre"},
      {"1.2.3-rc-2+build.7", "1.2.3-pre"},
      {"0.1.0", "0.1.0"},
      {"18446744073709551615.0.0", "18446744073709551615.0.0"},
      {"18446744073709551616.0.0", std::nullopt},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1.2.3-", std::nullopt},
      {"1.2.3+", std::nullopt},
      {"1.2.3+a+b", std::nullopt},
      {"V1.2.3", std::nullopt},
      {"1..3", std::nullopt},
      {"1.2.3 x", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.value_or("(none)"));
    const auto version = AppVersion::tryParse(row.text ? std::optional<std::string_view>(*row.text) : std::nullopt);
    // Fatal on purpose: past this point a parsed version implies an expected text, so the
    // dereference below is valid.
    ASSERT_EQ(version.has_value(), row.parsed.has_value());
    if (version) {
      EXPECT_EQ(version->toString(), *row.parsed);
    }
  }
}

TEST(AppVersionTest, OrdersNumericallyWithPrereleasesFirst) {
  // Dereferences without a check, so pass only texts that parse.
  auto v = [](const char* text) { return *AppVersion::tryParse(text); };
  EXPECT_LT(v("1.2.3-beta.1"), v("1.2.3"));
  EXPECT_GT(v("1.2.3-beta.1"), v("1.2.2"));
  // The prerelease name takes no part in the comparison.
  EXPECT_EQ(v("1.2.3-beta"), v("1.2.3-rc"));
  EXPECT_GT(v("1.10.0"), v("1.9.9"));
  EXPECT_GT(v("2.0.0"), v("1.99.99"));
  EXPECT_EQ(v("1.2.3+1"), v("1.2.3+2"));
}

// The decision of the minimum-version gate: blocked only when both versions
// are known and the minimum is greater.
TEST(AppVersionTest, BelowMinimumOnlyWhenBothKnownAndTheMinimumIsGreater) {
  struct Row {
    const char* running;
    const char* minimum;
    bool blocked;
  };
  const Row rows[] = {
      {"1.4.2", "1.5.0", true},     {"1.4.2", "1.4.2", false},    {"1.4.2", "1.4.1", false},
      {"1.4.2-pre", "1.4.2", true}, {"1.4.2", "1.4.2-rc", false}, {"1.9.9", "1.10.0", true},
      {nullptr, "9.0.0", false},    {"1.0.0", nullptr, false},    {nullptr, nullptr, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.running ? row.running : "(none)") + " / " + (row.minimum ? row.minimum : "(none)"));
    const auto running = row.running ? AppVersion::tryParse(row.running) : std::nullopt;
    const auto minimum = row.minimum ? AppVersion::tryParse(row.minimum) : std::nullopt;
    EXPECT_EQ(versionIsBelowMinimum(running, minimum), row.blocked);
  }
}

TEST(AppVersionTest, TheShownLabelCarriesTheBuildNumberWhenThereIsOne) {
  struct Row {
    const char* version;
    const char* build;
    std::optional<std::string> label;
  };
  // Both parts are trimmed, and a blank version gives no label even when a build number exists.
  const Row rows[] = {
      {"1.4.2", "", "v1.4.2"},  {"1.4.2", "37", "v1.4.2 (37)"}, {" 1.4.2 ", " 37\n", "v1.4.2 (37)"},
      {"", "37", std::nullopt}, {"  ", "", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.version) + " / " + row.build);
    EXPECT_EQ(versionLabelOf(row.version, row.build), row.label);
  }
}

}  // namespace
}  // namespace tavero
