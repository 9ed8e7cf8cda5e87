// The version code under which a run too slow for the welcome animation is
// remembered: a new build number must give a new code (the animation is
// measured again), and an unknown version gives the empty code.

#include <gtest/gtest.h>

#include "device/motion_policy.h"

namespace tavero {
namespace {

TEST(VersionCode, VersionPlusBuildNumber) {
  struct Row {
    const char* version;
    const char* build;
    const char* code;
  };
  const Row rows[] = {
      {"1.4.2", "87", "1.4.2+87"}, {"1.4.2", "", "1.4.2"}, {" 1.4.2 ", " 87\n", "1.4.2+87"},
      {"1.4.2", "  ", "1.4.2"},    {"", "87", ""},         {"", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.version) + " / " + row.build);
    EXPECT_EQ(composeVersionCode(row.version, row.build), row.code);
  }
  // Another build of the same version is another code, so a slow verdict of
  // the earlier build no longer holds.
  EXPECT_NE(composeVersionCode("1.4.2", "87"), composeVersionCode("1.4.2", "88"));
}

}  // namespace
}  // namespace tavero
