// Opening libmpv at run time: the program's own library serves through the
// resolved functions, and files that cannot serve are refused with a reason
// that names them.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "player/mpv_library.h"

namespace tavero {
namespace {

TEST(MpvLibraryTest, TheProgramsLibraryServesThroughTheResolvedFunctions) {
  const MpvLoad load = openMpvLibrary(MpvLibrary::fileName());
  ASSERT_TRUE(load.functions.has_value()) << load.error;
  EXPECT_TRUE(load.error.empty());
  const MpvFunctions& f = *load.functions;
  EXPECT_EQ(f.client_api_version() >> 16, MPV_CLIENT_API_VERSION >> 16);

  mpv_handle* handle = f.create();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(f.set_option_string(handle, "vo", "null"), 0);
  EXPECT_EQ(f.set_option_string(handle, "no-such-option", "1"), MPV_ERROR_OPTION_NOT_FOUND);
  ASSERT_EQ(f.initialize(handle), 0);
  char* version = f.get_property_string(handle, "mpv-version");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::string(version).rfind("mpv", 0), 0u) << version;
  f.free(version);
  EXPECT_STREQ(f.error_string(MPV_ERROR_OPTION_NOT_FOUND), "option not found");
  f.terminate_destroy(handle);
}

TEST(MpvLibraryTest, ThreadsAskingDuringAPreloadAllGetTheOneTable) {
  MpvLibrary::preload();
  std::vector<const MpvFunctions*> seen(6, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = MpvLibrary::functions(); });
  }
  for (auto& thread : threads) thread.join();
  for (const MpvFunctions* functions : seen) {
    ASSERT_NE(functions, nullptr) << MpvLibrary::error();
    EXPECT_EQ(functions, seen.front());
  }
  EXPECT_EQ(&mpv(), seen.front());
  EXPECT_TRUE(MpvLibrary::error().empty());
  // Later preloads start nothing new.
  MpvLibrary::preload();
  EXPECT_EQ(MpvLibrary::functions(), seen.front());
}

TEST(MpvLibraryTest, FilesThatCannotServeAreRefusedWithTheirReason) {
  struct Case {
    const char* file;
    const char* reason;
  };
  const Case cases[] = {
      {"/nonexistent/libmpv.so.2", "cannot be opened"},
      // A real library, but not libmpv.
      {"libz.so.1", "has no mpv_client_api_version"},
      {TAVERO_MPV_STAND_IN_OLD, "has client API 1.109; this program needs API 2"},
      {TAVERO_MPV_STAND_IN_NEXT, "has client API 3.0; this program needs API 2"},
      {TAVERO_MPV_STAND_IN_INCOMPLETE, "is not usable: it has no mpv_error_string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const MpvLoad load = openMpvLibrary(c.file);
    EXPECT_FALSE(load.functions.has_value());
    EXPECT_NE(load.error.find(c.file), std::string::npos) << load.error;
    EXPECT_NE(load.error.find(c.reason), std::string::npos) << load.error;
  }
}

}  // namespace
}  // namespace tavero
