#include <gtest/gtest.h>

#include <map>
#include <string>

#include "player/mpv_rules.h"

namespace tavero {
namespace {

TEST(AdPlayerOptions, KeepOutsideProgramsConfigurationAndLocalFilesAway) {
  std::map<std::string, std::string> options;
  for (const MpvOption& option : mpvAdPlayerOptions()) {
    EXPECT_TRUE(options.emplace(option.name, option.value).second) << "set twice: " << option.name;
  }
  EXPECT_EQ(options["config"], "no");
  EXPECT_EQ(options["load-scripts"], "no");
  EXPECT_EQ(options["ytdl"], "no");
  EXPECT_EQ(options["input-default-bindings"], "no");
  const std::string lavf = options["demuxer-lavf-o"];
  EXPECT_NE(lavf.find("protocol_whitelist=[http,https,tcp,tls,crypto,data]"), std::string::npos) << lavf;
  EXPECT_EQ(lavf.find("file"), std::string::npos) << lavf;
  // The ad plays at once and ends the file at its end (the end is the
  // outcome), without a sound device if need be.
  EXPECT_EQ(options["pause"], "no");
  EXPECT_EQ(options["keep-open"], "no");
  EXPECT_EQ(options["audio-fallback-to-null"], "yes");
}

}  // namespace
}  // namespace tavero
