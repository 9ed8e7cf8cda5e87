/*
 * Exercises the guide snapshot, which joins a guide with its fetch time and digests of its feed
 * URLs, and the cache that keeps snapshots in files. Writing passes through JSON text, gzip and
 * the seal; reading undoes these steps in reverse, and damage found at any tested step gives no
 * snapshot and removes the file. The tests therefore build broken files one layer at a time, so
 * that the intended step is the one that fails. Each cache test works in a temporary directory of
 * its own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "epg/epg_cache.h"
#include "support/scoped_time_zone.h"
#include "support/temp_dir.h"
#include "support/test_seal.h"
#include "util/atomic_file.h"
#include "util/digest.h"
#include "util/gzip.h"
#include "util/iso_time.h"

namespace tavero {
namespace {

using std::chrono::microseconds;
namespace fs = std::filesystem;

// The quotes, the line break and the Cyrillic name exercise the text encoding. One channel has no
// programmes and one programme list has no channel, and both must survive storage. Times are whole
// hours because the guide's JSON keeps only milliseconds, so the guide compares equal after a
// round trip. The latest stop is 22:00 UTC, on which the usability test relies.
std::shared_ptr<const EpgGuide> sampleGuide() {
  EpgGuide::ChannelMap channels;
  channels.put("bbc1.uk", EpgChannel{"bbc1.uk", {"BBC One", "BBC 1"}, "http://logo/1.png"});
  channels.put("ru", EpgChannel{"ru", {"Первый"}, std::nullopt});
  EpgGuide::ProgrammeMap programmes;
  Programme news{utcInstant(2024, 5, 1, 18),
                 utcInstant(2024, 5, 1, 19),
                 "News \"at\" six",
                 "Desc\nline",
                 "News",
                 "http://img/n.jpg",
                 false};
  Programme derived{
      utcInstant(2024, 5, 1, 20), utcInstant(2024, 5, 1, 22), "Final", std::nullopt, "Deportes", std::nullopt, true};
  programmes.put("bbc1.uk", {news});
  programmes.put("evento:http://s/1.ts", {derived});
  return std::make_shared<const EpgGuide>(std::move(channels), std::move(programmes));
}

// No value becomes the empty text, so the failure shows in the comparison that uses the result.
std::string readBytes(const fs::path& file) { return readFileIfExists(file, 1 << 20).value_or(""); }

// The bytes inside the test seal (empty when they do not open).
std::string unsealed(std::string sealed) {
  // Opening overwrites the buffer, so the parameter is a copy of the caller's bytes. The result
  // becomes a string of its own before that buffer goes away.
  return std::string(test::testSeal()->openInPlace(sealed.data(), sealed.size()).value_or(""));
}

void writeBytes(const fs::path& file, std::string_view bytes) {
  // An output stream does not create missing directories.
  fs::create_directories(file.parent_path());
  // The temporary stream is closed at the end of this statement, so the bytes are in the file
  // before the cache reads it.
  std::ofstream(file, std::ios::binary) << bytes;
}

TEST(EpgSnapshot, DigestsAndMatching) {
  const EpgSnapshot snapshot(sampleGuide(), Instant{}, {"http://a/xmltv.php?u=1&p=2", "http://b/guide.xml"});
  ASSERT_EQ(snapshot.urlDigests().size(), 2u);
  // A fixed value pins the hash function itself; the next check uses that function on both sides
  // and could not notice a wrong hash.
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(snapshot.urlDigests()[1], sha256Hex("http://b/guide.xml"));
  // SHA-256 gives 32 bytes, written as two hexadecimal digits each.
  EXPECT_EQ(snapshot.urlDigests()[1].size(), 64u);

  struct Row {
    std::vector<std::string> urls;
    bool matches;
  };
  // Matching compares sets of digests: one URL too few fails just as one too many does, while the
  // list of three with a repetition reduces to the same two digests.
  const std::vector<Row> rows = {
      {{"http://a/xmltv.php?u=1&p=2", "http://b/guide.xml"}, true},
      {{"http://b/guide.xml", "http://a/xmltv.php?u=1&p=2"}, true},                        // order does not count
      {{"http://b/guide.xml", "http://a/xmltv.php?u=1&p=2", "http://b/guide.xml"}, true},  // nor repetitions
      {{"http://a/xmltv.php?u=1&p=2"}, false},
      {{"http://a/xmltv.php?u=1&p=2", "http://b/guide.xml", "http://c/x"}, false},
      {{"http://a/xmltv.php?u=1&p=2", "http://B/guide.xml"}, false},  // case counts
      {{}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.urls));
    EXPECT_EQ(snapshot.matches(r.urls), r.matches);
  }
  EXPECT_TRUE(EpgSnapshot(sampleGuide(), Instant{}, {}).matches({}));
}

TEST(EpgSnapshot, AgeAndUsability) {
  const Instant fetched = utcInstant(2024, 5, 1, 12);
  const EpgSnapshot snapshot(sampleGuide(), fetched, {});
  EXPECT_EQ(snapshot.age(fetched + std::chrono::hours(7)), std::chrono::hours(7));
  // The age keeps its sign: a clock set back by a minute gives minus one minute, not zero.
  EXPECT_EQ(snapshot.age(fetched - std::chrono::minutes(1)), -std::chrono::minutes(1));
  EXPECT_TRUE(snapshot.isUsableAt(utcInstant(2024, 5, 1, 21, 59)));
  EXPECT_FALSE(snapshot.isUsableAt(utcInstant(2024, 5, 1, 22)));  // every programme stopped; channels remain
}

TEST(FileEpgCache, RoundTripToTheMicrosecond) {
  test::TempDir dir;
  const FileEpgCache cache(dir / "cache" / "epg", test::testSeal());
  const std::vector<std::string> urls = {"http://panel/xmltv.php?username=u&password=p"};
  // The first time needs all six fraction digits, the second is a whole number of milliseconds,
  // and the third lies before 1970, where the count since the epoch is negative.
  for (const Instant fetched :
       {utcInstant(2024, 5, 1, 18, 30) + microseconds(123456), utcInstant(2024, 5, 1, 18, 30) + microseconds(789000),
        utcInstant(1969, 7, 20, 20, 17)}) {
    SCOPED_TRACE(formatIsoUtc(fetched));
    const EpgSnapshot written(sampleGuide(), fetched, urls);
    // The id is the same in each pass, so a write has to replace the file of the pass before.
    cache.write("0123456789ABCDEF", written);
    const fs::path file = dir / "cache" / "epg" / "epg_0123456789ABCDEF.json.gz";
    ASSERT_TRUE(fs::exists(file));
    // The file is the sealed gzip of exactly the snapshot's JSON text.
    EXPECT_EQ(gzipDecompress(unsealed(readBytes(file)), 1 << 20), dumpJson(written.toJson()));

    const auto read = cache.read("0123456789ABCDEF");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->fetchedAt(), fetched);
    EXPECT_EQ(read->urlDigests(), written.urlDigests());
    EXPECT_TRUE(read->matches(urls));
    EXPECT_EQ(read->guide(), written.guide());
  }
  struct stat info {};
  ASSERT_EQ(::stat((dir / "cache" / "epg" / "epg_0123456789ABCDEF.json.gz").c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries. Only the owner may read or write
  // the file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir / "cache" / "epg").c_str(), &info), 0);
  // A directory needs the execute bit to be entered, hence 0700 here and 0600 for the file.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The URLs themselves are nowhere in the file.
  const std::string text =
      gzipDecompress(unsealed(readBytes(dir / "cache" / "epg" / "epg_0123456789ABCDEF.json.gz")), 1 << 20);
  // The search runs on the opened and decompressed text; in the sealed bytes the word would not be
  // found even if it had been stored.
  EXPECT_EQ(text.find("password"), std::string::npos);
}

TEST(FileEpgCache, DamagedFilesAreDeletedOnRead) {
  test::TempDir dir;
  const FileEpgCache cache(dir.path(), test::testSeal());
  // The broken variants derive from one good text, so the damage done in a row is the only thing
  // wrong with it.
  const std::string good = dumpJson(EpgSnapshot(sampleGuide(), Instant{}, {"u"}).toJson());
  struct Row {
    const char* label;
    std::string bytes;
  };
  std::string altered = test::testSeal()->seal(gzipCompress(good));
  // Inverting a single bit keeps the length, so only the seal's own check of the content can
  // notice it.
  altered[altered.size() / 2] = static_cast<char>(altered[altered.size() / 2] ^ 0x01);
  // Whole files: not sealed with the cache's key, or altered.
  const std::vector<Row> unopenable = {
      {"unsealed gzip of a good snapshot (an earlier version's file)", gzipCompress(good)},
      {"sealed with another key", test::otherTestSeal()->seal(gzipCompress(good))},
      {"one byte of the ciphertext altered", altered},
      {"the tag cut off", test::testSeal()->seal(gzipCompress(good)).substr(0, 40)},
  };
  for (const Row& r : unopenable) {
    SCOPED_TRACE(r.label);
    // Written as they are, without another seal. Each pass must write the file anew because the
    // read before it deleted it.
    writeBytes(cache.fileFor("src"), r.bytes);
    EXPECT_FALSE(cache.read("src").has_value());
    EXPECT_FALSE(fs::exists(cache.fileFor("src")));
  }
  // The content inside a valid seal.
  const std::vector<Row> rows = {
      {"not gzip", good},
      {"truncated gzip", gzipCompress(good).substr(0, 40)},
      {"empty file", ""},
      {"malformed UTF-8", gzipCompress("{\"v\":2,\"t\":\"2024-05-01T00:00:00.000Z\",\"u\":[\"\xFF\"],\"g\":{}}")},
      {"not JSON", gzipCompress("{\"v\":2,")},
      {"a JSON array", gzipCompress("[1,2,3]")},
      {"version 1", gzipCompress(R"({"v":1,"t":"2024-05-01T00:00:00.000Z","u":[],"g":{}})")},
      {"no time", gzipCompress(R"({"v":2,"u":[],"g":{}})")},
      {"unreadable time", gzipCompress(R"({"v":2,"t":"yesterday","u":[],"g":{}})")},
      {"digests not a list", gzipCompress(R"({"v":2,"t":"2024-05-01T00:00:00.000Z","u":"x","g":{}})")},
      {"guide not an object", gzipCompress(R"({"v":2,"t":"2024-05-01T00:00:00.000Z","u":[],"g":[]})")},
      {"no guide", gzipCompress(R"({"v":2,"t":"2024-05-01T00:00:00.000Z","u":[]})")},
      {"impossible integer time in the guide",
       gzipCompress(R"({"v":2,"t":"2024-05-01T00:00:00.000Z","u":[],"g":{"p":{"a":[[99999999999999999,0,"x"]]}}})")},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    // The valid seal lets the read get as far as the gzip, JSON and guide steps; without it these
    // rows would fail at opening, like the group above.
    writeBytes(cache.fileFor("src"), test::testSeal()->seal(r.bytes));
    EXPECT_FALSE(cache.read("src").has_value());
    EXPECT_FALSE(fs::exists(cache.fileFor("src")));
  }
  // The float time "9e99" is no integer: that programme is skipped, not an error.
  writeBytes(cache.fileFor("src"),
             test::testSeal()->seal(gzipCompress(
                 R"({"v":2.0,"t":"2024-05-01T02:00:00","u":[1,"d"],"g":{"p":{"a":[[9e99,0,"x"],[0,1000,"kept"]]}}})")));
  // The stored time has no zone, so the zone must be set before reading: 02:00 in Madrid in May is
  // two hours ahead of UTC and gives midnight UTC.
  test::ScopedTimeZone zone("Europe/Madrid");
  const auto lenient = cache.read("src");
  ASSERT_TRUE(lenient.has_value());
  EXPECT_EQ(lenient->fetchedAt(), utcInstant(2024, 5, 1));  // no zone designator: local time
  // The number 1 in the list is dropped and the text kept, although it does not have the length of
  // a digest. The version 2.0 passes as 2.
  EXPECT_EQ(lenient->urlDigests(), std::vector<std::string>{"d"});
  EXPECT_EQ(lenient->guide().programmesFor("a").size(), 1u);
}

TEST(FileEpgCache, FileNamesStayInTheDirectory) {
  test::TempDir dir;
  const FileEpgCache cache(dir / "epg", test::testSeal());
  // The two dots and the slash each become an underscore, which gives three after the one in the
  // prefix.
  EXPECT_EQ(cache.fileFor("../x/y"), dir / "epg" / "epg____x_y.json.gz");
  EXPECT_EQ(cache.fileFor("ok_ID-1"), dir / "epg" / "epg_ok_ID-1.json.gz");
  // One underscore stands for each UTF-16 unit: one for the accented letter and two for the emoji.
  // Counting bytes would give six, counting characters two.
  EXPECT_EQ(cache.fileFor("é😀"), dir / "epg" / "epg____.json.gz");
  cache.write("../escape", EpgSnapshot(sampleGuide(), Instant{}, {}));
  EXPECT_TRUE(fs::exists(dir / "epg" / "epg____escape.json.gz"));
  EXPECT_FALSE(fs::exists(dir / "escape"));
  // Reading maps the id the same way as writing, so the altered name is no obstacle to finding the
  // file.
  EXPECT_TRUE(cache.read("../escape").has_value());
}

TEST(FileEpgCache, FailuresStaySilent) {
  test::TempDir dir;
  // A file that cannot be read as one is left in place.
  const FileEpgCache cache(dir.path(), test::testSeal());
  // A directory in the file's place makes the read fail without there being damaged content to
  // delete.
  fs::create_directories(cache.fileFor("folder"));
  EXPECT_FALSE(cache.read("folder").has_value());
  EXPECT_TRUE(fs::exists(cache.fileFor("folder")));
  // Missing file: nothing; removing it: no error.
  EXPECT_FALSE(cache.read("none").has_value());
  EXPECT_NO_THROW(cache.remove("none"));
  // A cache folder that cannot be created: writes do nothing.
  writeBytes(dir / "blocker", "x");
  // The parent is a regular file, so creating the folder fails whatever permissions the test runs
  // with.
  const FileEpgCache blocked(dir / "blocker" / "epg", test::testSeal());
  EXPECT_NO_THROW(blocked.write("a", EpgSnapshot(sampleGuide(), Instant{}, {})));
  EXPECT_FALSE(blocked.read("a").has_value());
  // Remove after write.
  cache.write("a", EpgSnapshot(sampleGuide(), Instant{}, {}));
  // Shows that the write succeeded; without this, the check after the removal would pass for a
  // file that never existed.
  ASSERT_TRUE(cache.read("a").has_value());
  cache.remove("a");
  EXPECT_FALSE(fs::exists(cache.fileFor("a")));

  const NoEpgCache none;
  none.write("a", EpgSnapshot(sampleGuide(), Instant{}, {}));
  // Still nothing after a write: this cache accepts the same calls and stores nothing.
  EXPECT_FALSE(none.read("a").has_value());
  EXPECT_NO_THROW(none.remove("a"));
}

}  // namespace
}  // namespace tavero
