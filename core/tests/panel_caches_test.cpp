// The per-panel cache files: panel categories and series details.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "sources/media_info_cache.h"
#include "sources/panel_cache_file.h"
#include "sources/xtream_categories_cache.h"
#include "support/scoped_time_zone.h"
#include "support/temp_dir.h"
#include "util/atomic_file.h"
#include "util/gzip.h"
#include "util/iso_time.h"

namespace tavero {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// 2024-05-01T12:00:00Z.
const SystemTime kNow = SystemTime(std::chrono::seconds(1714564800));

// The arguments are three pairs of a category list and an item list: live, film, series. The null
// stands for a missing series category list, so the show brings a rating but no category, and the
// round-trip tests cover a partly filled object.
XtreamCategories sampleCategories() {
  return buildXtreamCategories(
      nlohmann::json::parse(R"([{"category_id":"1","category_name":"News"}])"),
      nlohmann::json::parse(R"([{"stream_id":"101","category_id":"1"}])"),
      nlohmann::json::parse(R"([{"category_id":"2","category_name":"Action"}])"),
      nlohmann::json::parse(R"([{"stream_id":"201","category_id":"2","rating":"7.5","added":"1600000000"}])"), nullptr,
      nlohmann::json::parse(R"([{"name":"Show","rating":"6"}])"));
}

// The file must exist, because the optional is dereferenced unchecked; both callers assert that
// first.
std::string readGzip(const std::filesystem::path& file) {
  return gzipDecompress(*readFileIfExists(file, 1 << 20), 1 << 24);
}

// Puts arbitrary text into a well-formed gzip container, so that a rejected read is due to the
// text inside and not to the compression.
void writeGzip(const std::filesystem::path& file, const std::string& text) {
  writeFileAtomic(file, gzipCompress(text, 6));
}

// Masks off the file type bits, so the result compares directly with values such as 0600. A failed
// stat is recorded as a test failure but does not stop the test.
mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// Safe keys are many-to-one: "host:8080" and "host_8080" give the same file name. Freshness is
// checked separately, with the current time passed in so that the limits can be hit exactly.
TEST(PanelCacheFileTest, SafeKeysAndFreshness) {
  EXPECT_EQ(panelCacheSafeKey("host:8080"), "host_8080");
  EXPECT_EQ(panelCacheSafeKey("host_8080"), "host_8080");
  EXPECT_EQ(panelCacheSafeKey("a.b-c_D9"), "a.b-c_D9");
  // With the slashes replaced, the key stays a single path component and the leading dots no
  // longer lead to a parent folder.
  EXPECT_EQ(panelCacheSafeKey("../x/y"), ".._x_y");
  // The bracket and two colons before the 1 give three underscores, the bracket and colon after it
  // give two.
  EXPECT_EQ(panelCacheSafeKey("[::1]:80"), "___1__80");
  // C3 A9 is one character in two UTF-8 bytes; replacing byte by byte would give "t__st".
  EXPECT_EQ(panelCacheSafeKey("t\xC3\xA9st"), "t_st");  // one "_" per character

  struct Row {
    const char* name;
    std::chrono::seconds writtenBeforeNow;  // negative: in the future
    bool fresh;
  };
  // The window is half-open: an age from -5 min, included, up to 24 h, excluded, counts as fresh.
  // The rows sit on and next to both ends.
  const Row rows[] = {
      {"just written", 0s, true},
      {"23 h 59 min old", 23h + 59min, true},
      {"exactly 24 h old", 24h, false},
      {"older", 48h, false},
      {"a little ahead (clock skew)", -4min, true},
      {"exactly 5 min ahead", -5min, true},
      // A file dated further ahead was written under a wrong clock; it must
      // not stay fresh for as long as that error.
      {"6 min ahead", -6min, false},
      {"a year ahead", -std::chrono::hours(24 * 365), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Subtracting a negative age moves the time forward: the -4min row gives 12:04, four minutes
    // ahead of kNow.
    EXPECT_EQ(isFreshPanelCacheTime(toInstant(kNow - row.writtenBeforeNow), kNow, 24h), row.fresh);
  }
}

TEST(XtreamCategoriesCacheTest, WritesAndReadsPrivateGzipFiles) {
  TempDir dir;
  // Neither of the two folder levels exists yet, so the write has to create both.
  const auto folder = dir / "cache" / "categories";
  FileXtreamCategoriesCache cache(folder);
  const XtreamCategories categories = sampleCategories();
  cache.write("host:8080", categories, kNow);

  const auto file = folder / "categories_host_8080.json.gz";
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(cache.fileFor("host_8080"), file);  // the two keys share one file
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(folder), 0700u);
  // The empty braces become a default-constructed directory_iterator, which is the end iterator,
  // so the distance is the number of entries in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);  // no temporary left

  // ordered_json keeps the keys as they stand in the file. Plain nlohmann::json sorts them and
  // would report c, t, v, hiding the real order checked below.
  const auto json = nlohmann::ordered_json::parse(readGzip(file));
  EXPECT_EQ(json["v"], 2);
  EXPECT_EQ(json["t"], "2024-05-01T12:00:00.000Z");
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"v", "t", "c"}));

  const auto back = cache.read("host:8080", 24h, kNow + 23h + 59min);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, categories);
  // The same file one minute later: an age equal to the limit is already stale.
  EXPECT_FALSE(cache.read("host:8080", 24h, kNow + 24h));
  EXPECT_FALSE(cache.read("other:8080", 24h, kNow));
  // A file dated ahead of the clock (written under a clock set too late).
  EXPECT_TRUE(cache.read("host:8080", 24h, kNow - 5min));
  EXPECT_FALSE(cache.read("host:8080", 24h, kNow - 6min));
  // Reads never remove a stale file.
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(XtreamCategoriesCacheTest, DamagedOrForeignFilesReadAsNothingAndStay) {
  // POSIX zone strings count the offset westwards, so "UTC-2" means two hours east of UTC. The row
  // without a zone depends on this.
  const test::ScopedTimeZone zone("UTC-2");
  // A valid payload, so the rows that only change the version or the time are refused for that
  // change and not for their categories.
  const std::string c = sampleCategories().toJson();
  // The defaults describe the usual row, gzipped and refused; only exceptions spell out the flags.
  struct Row {
    const char* name;
    std::string text;  // gzipped into the file unless raw
    bool raw = false;
    bool usable = false;
  };
  // Each readable time here lies at most an hour before kNow, so no row is refused for its age.
  const Row rows[] = {
      {"valid", R"({"v":2,"t":"2024-05-01T11:00:00Z","c":)" + c + "}", false, true},
      // Without a zone the time is local: 13:30 two hours east of UTC is
      // 11:30Z, half an hour old (read as UTC it would lie in the future).
      {"local time without zone", R"({"v":2,"t":"2024-05-01T13:30:00","c":)" + c + "}", false, true},
      {"version 1", R"({"v":1,"t":"2024-05-01T11:00:00Z","c":)" + c + "}"},
      {"no version", R"({"t":"2024-05-01T11:00:00Z","c":)" + c + "}"},
      {"version as text", R"({"v":"2","t":"2024-05-01T11:00:00Z","c":)" + c + "}"},
      {"time unreadable", R"({"v":2,"t":"yesterday","c":)" + c + "}"},
      {"no time", R"({"v":2,"c":)" + c + "}"},
      {"orders without category maps", R"({"v":2,"t":"2024-05-01T11:00:00Z","c":{"lo":["News"],"vo":["A"]}})"},
      {"categories not an object", R"({"v":2,"t":"2024-05-01T11:00:00Z","c":[1,2]})"},
      {"not an object", "[2]"},
      {"cut-off JSON", R"({"v":2,"t":"2024-05-01T11:00:00Z","c":{"l":{"1":"News")"},
      {"invalid UTF-8", "{\"v\":2,\"t\":\"2024-05-01T11:00:00Z\",\"c\":{\"l\":{\"1\":\"\xFF\"}}}"},
      {"not gzip", "plain text", true},
      {"empty file", "", true},
      {"truncated gzip", gzipCompress(R"({"v":2,"t":"2024-05-01T11:00:00Z","c":)" + c + "}", 6).substr(0, 30), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    FileXtreamCategoriesCache cache(dir.path());
    const auto file = cache.fileFor("panel.example");
    if (row.raw) {
      writeFileAtomic(file, row.text);
    } else {
      writeGzip(file, row.text);
    }
    EXPECT_EQ(cache.read("panel.example", 24h, kNow).has_value(), row.usable);
    EXPECT_TRUE(std::filesystem::exists(file));
  }
}

TEST(XtreamCategoriesCacheTest, UnwritableFolderDropsTheWriteSilently) {
  TempDir dir;
  // A regular file in the parent's place makes creating the folder fail for every user, whereas
  // removed write permission would not stop root.
  writeFileAtomic(dir / "blocked", "a file where the folder should be");
  FileXtreamCategoriesCache cache(dir / "blocked" / "categories");
  cache.write("host", sampleCategories(), kNow);  // must not throw
  EXPECT_FALSE(cache.read("host", 24h, kNow));
}

// One object is stored under two keys and a second one has most fields unset, so the round trip
// covers shared entries as well as absent values.
MediaInfoMap sampleSeries() {
  MediaInfoMap map;
  auto office = std::make_shared<const MediaInfo>(MediaInfo{.seriesId = "12",
                                                            .image = "http://img.example/o.jpg",
                                                            .plot = "Paper.",
                                                            .genres = {"Comedy", "Drama"},
                                                            .rating = 8.5,
                                                            .year = 2005,
                                                            .cast = "Steve Carell",
                                                            .director = std::nullopt,
                                                            .runtime = std::chrono::seconds(1320),
                                                            .country = "US"});
  map.emplace("the office (us)", office);
  map.emplace("loose:theofficeus", office);
  map.emplace("dark", std::make_shared<const MediaInfo>(MediaInfo{.seriesId = "13", .plot = "Time."}));
  return map;
}

TEST(MediaInfoCacheTest, WritesAndReadsTheSeriesDetails) {
  TempDir dir;
  FileMediaInfoCache cache(dir / "media");
  const MediaInfoMap series = sampleSeries();
  cache.writeSeries("panel.example:8080", series, kNow);
  const auto file = dir / "media" / "series_panel.example_8080.json.gz";
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(modeOf(file), 0600u);
  const auto json = nlohmann::ordered_json::parse(readGzip(file));
  EXPECT_EQ(json.size(), 2u);
  EXPECT_EQ(json["t"], "2024-05-01T12:00:00.000Z");
  // Unset fields are left out of the entry rather than written as null.
  EXPECT_EQ(json["i"]["dark"], nlohmann::ordered_json::parse(R"({"p":"Time.","sid":"13"})"));

  const auto back = cache.readSeries("panel.example:8080", 72h, kNow + 71h);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 3u);
  for (const auto& [key, info] : series) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(back->count(key));
    // Compares the pointed-to values, since reading builds new objects. Together with the equal
    // sizes this shows that no key was lost or added.
    EXPECT_EQ(*back->at(key), *info);
  }
  EXPECT_FALSE(cache.readSeries("panel.example:8080", 72h, kNow + 72h));
  // Ten minutes ahead is beyond the five minutes tolerated, whatever the maximum age.
  EXPECT_FALSE(cache.readSeries("panel.example:8080", 72h, kNow - 10min));
}

// A fault in the outer object voids the whole file, while a bad single entry costs only itself.
TEST(MediaInfoCacheTest, ReadsLenientlyWithinAStrictFile) {
  struct Row {
    const char* name;
    std::string text;
    // Zero and nothing differ: an empty map is a successful read.
    std::optional<std::size_t> entries;  // nothing: the read gives nothing
  };
  // In the first row "a" and "d" are objects while "b" and "c" are not, which leaves 2 entries.
  // The stale row is 11 days and an hour old, against a limit of 72 h.
  const Row rows[] = {
      {"entries that are no object are skipped",
       R"({"t":"2024-05-01T11:00:00Z","i":{"a":{"p":"x"},"b":7,"c":"text","d":{"sid":"4"}}})", 2},
      {"empty details are a valid map", R"({"t":"2024-05-01T11:00:00Z","i":{}})", 0},
      {"details not an object", R"({"t":"2024-05-01T11:00:00Z","i":[]})", std::nullopt},
      {"no details", R"({"t":"2024-05-01T11:00:00Z"})", std::nullopt},
      {"no time", R"({"i":{"a":{"p":"x"}}})", std::nullopt},
      {"stale", R"({"t":"2024-04-20T11:00:00Z","i":{"a":{"p":"x"}}})", std::nullopt},
      {"cut off", R"({"t":"2024-05-01T11:00:00Z","i":{"a":{"p":"x"})", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    FileMediaInfoCache cache(dir.path());
    writeGzip(cache.fileFor("p"), row.text);
    const auto read = cache.readSeries("p", 72h, kNow);
    // Stops before the size check if presence differs, so the expected count is dereferenced only
    // when it is set.
    ASSERT_EQ(read.has_value(), row.entries.has_value());
    if (read) {
      EXPECT_EQ(read->size(), *row.entries);
    }
  }
}

// Both rounds make the same calls without a null check: the factories return a usable object even
// without a folder, and only the outcome of the reads and the files on disk differ.
TEST(PanelCacheFactoryTest, NoFolderGivesTheNoOpCaches) {
  for (const bool withFolder : {true, false}) {
    SCOPED_TRACE(withFolder);
    TempDir dir;
    const std::optional<std::filesystem::path> cacheDir =
        withFolder ? std::optional<std::filesystem::path>(dir / "cache") : std::nullopt;
    const auto categories = makeXtreamCategoriesCache(cacheDir);
    const auto media = makeMediaInfoCache(cacheDir);
    categories->write("h", sampleCategories(), kNow);
    media->writeSeries("h", sampleSeries(), kNow);
    EXPECT_EQ(categories->read("h", 24h, kNow).has_value(), withFolder);
    EXPECT_EQ(media->readSeries("h", 72h, kNow).has_value(), withFolder);
    EXPECT_EQ(std::filesystem::exists(dir / "cache" / "categories" / "categories_h.json.gz"), withFolder);
    EXPECT_EQ(std::filesystem::exists(dir / "cache" / "media" / "series_h.json.gz"), withFolder);
  }
  // A cache folder that cannot be made also gives the no-op caches.
  TempDir dir;
  writeFileAtomic(dir / "file", "x");
  const auto blocked = makeXtreamCategoriesCache(dir / "file");
  // Checks the type itself, because a file cache over an unusable folder would also drop writes
  // and read nothing.
  EXPECT_NE(dynamic_cast<const NoXtreamCategoriesCache*>(blocked.get()), nullptr);
}

}  // namespace
}  // namespace tavero
