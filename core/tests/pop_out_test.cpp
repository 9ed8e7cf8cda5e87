/*
 * Checks how a channel is handed to a separate player window and how that window is tracked
 * afterwards. A PopOutRequest travels as a JSON file named on the command line, and reading it
 * consumes the file's folder. The window then reports through a presence record holding its
 * address and a time, and PopOutWindows polls those records to decide which windows are gone. File
 * tests work in a temporary folder; the polling tests use a map in place of files and pass in both
 * clocks, so no test has to wait.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "player/pop_out.h"
#include "support/temp_dir.h"
#include "util/atomic_file.h"

namespace tavero {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The explicit cast makes milliseconds fit whatever tick the clock uses. Times here count from the
// clock's epoch.
SystemTime at(long long ms) { return SystemTime(std::chrono::duration_cast<SystemTime::duration>(milliseconds(ms))); }
// A separate helper for the steady clock, so that a test can step the system time while real
// elapsed time moves on normally.
PopOutWindows::SteadyTime steadyAt(long long ms) {
  return PopOutWindows::SteadyTime(std::chrono::duration_cast<PopOutWindows::SteadyTime::duration>(milliseconds(ms)));
}

TEST(PopOut, RequestRoundTripAndReadingRules) {
  Channel::Fields fields;
  fields.logo = "http://img.example/a.png";
  fields.group = SharedText("Deportes");
  // Inserted with User-Agent first, yet the JSON below lists Referer first: headers are written in
  // key order, which keeps the text the same for equal maps.
  fields.headers = std::make_shared<StringMap>(StringMap{{"User-Agent", "VLC"}, {"Referer", "http://r/"}});
  PopOutRequest request{Channel("Canal 1", "http://h/live/u/p/1.ts", fields), milliseconds(90'500), "pt-BR"};
  const OrderedJson json = request.toJson();
  EXPECT_EQ(dumpJson(json),
            R"({"name":"Canal 1","url":"http://h/live/u/p/1.ts","headers":{"Referer":"http://r/","User-Agent":"VLC"},)"
            R"("logo":"http://img.example/a.png","group":"Deportes","startMs":90500,"locale":"pt-BR"})");
  const auto back = PopOutRequest::fromJson(json);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->channel, request.channel);
  EXPECT_EQ(back->startAt, milliseconds(90'500));
  // The locale is the one field that does not come back unchanged: "pt-BR" is written in full and
  // reduced to its language on reading.
  EXPECT_EQ(back->locale, "pt");

  struct Row {
    const char* json;
    bool valid;
    long long startMs;
  };
  // Bad fields are treated by importance. A missing or mistyped name or url, an empty url, or a
  // logo or group of the wrong type rejects the request, while an unusable startMs just means
  // playing from the start. The limit comes from microseconds in a signed 64-bit number:
  // 9223372036854775 ms times 1000 still fits under 9223372036854775807, and one millisecond more
  // does not.
  const Row rows[] = {
      {R"({"name":"a","url":"http://x"})", true, 0},
      {R"({"name":"a","url":""})", false, 0},
      {R"({"name":1,"url":"http://x"})", false, 0},
      {R"({"url":"http://x"})", false, 0},
      {R"({"name":"a","url":"http://x","logo":5})", false, 0},
      {R"({"name":"a","url":"http://x","group":[]})", false, 0},
      {R"({"name":"a","url":"http://x","logo":null,"group":null})", true, 0},
      {R"({"name":"a","url":"http://x","startMs":0})", true, 0},
      {R"({"name":"a","url":"http://x","startMs":-5})", true, 0},
      {R"({"name":"a","url":"http://x","startMs":12.5})", true, 0},
      {R"({"name":"a","url":"http://x","startMs":1200})", true, 1200},
      // Too large for microseconds: no start rather than an overflow.
      {R"({"name":"a","url":"http://x","startMs":9223372036854775807})", true, 0},
      {R"({"name":"a","url":"http://x","startMs":9223372036854776})", true, 0},
      {R"({"name":"a","url":"http://x","startMs":9223372036854775})", true, 9223372036854775},
      {R"([1,2])", false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    const auto parsed = PopOutRequest::fromJson(*parseJson(row.json));
    ASSERT_EQ(parsed.has_value(), row.valid);
    if (parsed) {
      EXPECT_EQ(parsed->startAt, milliseconds(row.startMs));
    }
  }

  // Header values become text; ones that would inject header lines go.
  const auto headers = PopOutRequest::fromJson(
      *parseJson(R"({"name":"a","url":"http://x","headers":{"X-N":7,"X-Bad":"a\r\nX-Injected: 1","Ok":"v"}})"));
  ASSERT_TRUE(headers);
  // The \r\n in the raw string is a JSON escape, so the parsed value holds real line breaks. Only
  // that header is dropped; the request and its other headers remain.
  EXPECT_EQ(headers->channel.headers(), (StringMap{{"Ok", "v"}, {"X-N", "7"}}));
  // The language is the part before "_" or "-". When that part is empty, as in "_MX" or "-", there
  // is no locale instead of an empty one.
  EXPECT_EQ(PopOutRequest::fromJson(*parseJson(R"({"name":"a","url":"http://x","locale":"es_MX"})"))->locale, "es");
  EXPECT_EQ(PopOutRequest::fromJson(*parseJson(R"({"name":"a","url":"http://x","locale":"_MX"})"))->locale,
            std::nullopt);
  EXPECT_EQ(PopOutRequest::fromJson(*parseJson(R"({"name":"a","url":"http://x","locale":"-"})"))->locale, std::nullopt);
}

TEST(PopOut, CommandLineCascadesOverEightPlaces) {
  // Quotes and "&" stay unescaped because each argument is its own element of the vector, not a
  // piece of a shell line.
  const auto first = popOutArguments("/r/request.json", "/p/window_0.json", "Canal \"1\" & co", 0);
  EXPECT_EQ(first, (std::vector<std::string>{"--pop-out=/r/request.json", "--presence-file=/p/window_0.json",
                                             "--window-title=Canal \"1\" & co", "--window-pos=40,40"}));
  // Both coordinates are 40 * (index % 8 + 1): index 1 gives 80, 7 gives 320, and 8 wraps round to
  // 40, so later windows do not wander off the screen.
  EXPECT_EQ(popOutArguments("r", "p", "t", 1)[3], "--window-pos=80,80");
  EXPECT_EQ(popOutArguments("r", "p", "t", 7)[3], "--window-pos=320,320");
  EXPECT_EQ(popOutArguments("r", "p", "t", 8)[3], "--window-pos=40,40");
  // Any local user can read a command line: an entry named after its stream
  // address shows only the host there.
  EXPECT_EQ(popOutArguments("r", "p", "http://panel.example:8080/movie/juan/S3cretPw/9001.mkv", 0)[2],
            "--window-title=[enlace: panel.example]");

  // The first matching argument wins, and unrelated ones are skipped. An empty value counts as no
  // path at all.
  EXPECT_EQ(PopOutRequest::presenceFileFromArgs({"x", "--presence-file=/a/b.json", "--presence-file=/c"}),
            fs::path("/a/b.json"));
  EXPECT_EQ(PopOutRequest::presenceFileFromArgs({"--presence-file="}), std::nullopt);
  EXPECT_EQ(PopOutRequest::fromArgs({"--window-title=x"}), std::nullopt);
}

// The two folders differ in name and hold identical requests, so the name decides what is deleted.
// This matters because the path comes from the command line: a request file placed in an ordinary
// folder must not take that folder with it.
TEST(PopOut, ReadingTheRequestDeletesItsOwnFolderOnly) {
  test::TempDir temp;
  const fs::path own = temp / "taverotv_popout_abc123";
  const fs::path other = temp / "somewhere";
  for (const fs::path& folder : {own, other}) {
    fs::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // request is read.
    std::ofstream(folder / "request.json") << R"({"name":"Cine","url":"http://h/movie/u/p/9.mkv","startMs":3000})";
  }
  const auto request = PopOutRequest::fromArgs({"--pop-out=" + (own / "request.json").string()});
  ASSERT_TRUE(request);
  EXPECT_EQ(request->channel.name(), "Cine");
  EXPECT_EQ(request->startAt, seconds(3));
  EXPECT_FALSE(fs::exists(own));
  EXPECT_TRUE(PopOutRequest::fromArgs({"--pop-out=" + (other / "request.json").string()}));
  EXPECT_TRUE(fs::exists(other));

  // Unreadable requests give nothing, and the folder still goes.
  fs::create_directories(own);
  std::ofstream(own / "request.json") << "{not json";
  EXPECT_FALSE(PopOutRequest::fromArgs({"--pop-out=" + (own / "request.json").string()}));
  EXPECT_FALSE(fs::exists(own));
  // The folder went with the previous call, so the request can be read once; a repeat finds no
  // file and returns nothing instead of throwing.
  EXPECT_FALSE(PopOutRequest::fromArgs({"--pop-out=" + (own / "request.json").string()}));
}

TEST(PopOut, PresenceRecords) {
  test::TempDir temp;
  const fs::path file = temp / "presence" / "window_3.json";
  // The "presence" folder does not exist yet, so write has to create it. The mode checks below
  // cover both levels, because the record contains a stream address that may include credentials.
  PopOutPresence::write(file, "http://h/live/u/p/1.ts", at(1'700'000'000'123));
  const auto record = PopOutPresence::read(file);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->url, "http://h/live/u/p/1.ts");
  EXPECT_EQ(record->updatedAt, at(1'700'000'000'123));
  EXPECT_EQ(readFileIfExists(file, 4096), R"({"url":"http://h/live/u/p/1.ts","updatedAt":"2023-11-14T22:13:20.123Z"})");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask removes the file type bits that st_mode also holds, leaving the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // Whole milliseconds print three decimals, as in the record above; a finer time prints six, so
  // nothing is lost.
  EXPECT_EQ(formatIsoUtc(at(0) + std::chrono::microseconds(5)), "1970-01-01T00:00:00.000005Z");
  struct Row {
    const char* text;
    std::optional<long long> ms;
  };
  // An offset is subtracted to reach UTC: 23:13:20 at +01:00 is 22:13:20Z. The upper bound is that
  // of 64-bit nanoseconds, about 9,223,372,036 s. Midnight on 2262-04-11 is 9,223,286,400 s and
  // fits; a day later is 9,223,372,800 s and does not.
  const Row rows[] = {
      {"2023-11-14T22:13:20.123Z", 1'700'000'000'123},
      {"2023-11-14T23:13:20.123+01:00", 1'700'000'000'123},
      {"2023-11-14T22:13:20Z", 1'700'000'000'000},
      {"2023-02-30T10:00:00Z", std::nullopt},
      {"yesterday", std::nullopt},
      {"2023-11-14T22:13:20.Z", std::nullopt},
      // Outside what the system clock holds: no time rather than an overflow.
      {"0001-01-01T00:00:00Z", std::nullopt},
      {"9999-12-31T23:59:59Z", std::nullopt},
      {"2262-04-12T00:00:00Z", std::nullopt},
      {"2262-04-11T00:00:00Z", 9'223'286'400'000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto parsed = parseIsoTime(row.text);
    ASSERT_EQ(parsed.has_value(), row.ms.has_value());
    if (row.ms) {
      EXPECT_EQ(*parsed, at(*row.ms));
    }
  }
  // Opening the stream truncates the file, so each text replaces the last. A record without a
  // usable address and time counts as unreadable, the same result as a missing file.
  for (const char* bad : {"[]", R"({"url":"x"})", R"({"url":"x","updatedAt":"soon"})",
                          R"({"url":1,"updatedAt":"2023-11-14T22:13:20Z"})"}) {
    SCOPED_TRACE(bad);
    std::ofstream(file) << bad;
    EXPECT_FALSE(PopOutPresence::read(file));
  }
  EXPECT_FALSE(PopOutPresence::read(temp / "missing.json"));
}

TEST(PopOut, WindowsCloseWhenStaleUnseenTooLongOrGone) {
  std::map<fs::path, PopOutPresence> files;
  // Captures the map by reference, so changing an entry between polls acts like a window rewriting
  // or losing its file.
  auto reader = [&](const fs::path& path) -> std::optional<PopOutPresence> {
    const auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
  PopOutWindows windows;
  windows.add({1, "http://a", "w1", at(0), false});
  windows.add({2, "http://a", "w2", at(0), false});
  windows.add({3, "http://b", "w3", at(0), false});
  EXPECT_EQ(windows.urls(), (std::set<std::string>{"http://a", "http://b"}));

  // Unseen windows live 30 s.
  EXPECT_TRUE(windows.poll(at(29'999), steadyAt(29'999), reader).empty());
  files["w1"] = {"http://a", at(29'000)};
  files["w3"] = {"http://b", at(22'000)};
  // Both limits are inclusive. At 30'000 w1's record is 1 s old and stays; w2 has gone 30 s
  // without a record; w3's first record, from 22'000, is already 8 s old and gets no extra time
  // for being new.
  const auto closed = windows.poll(at(30'000), steadyAt(30'000), reader);
  ASSERT_EQ(closed.size(), 2u);  // w2 never wrote; w3's record is exactly 8 s old
  EXPECT_EQ(closed[0].id, 2u);
  EXPECT_EQ(closed[1].id, 3u);
  EXPECT_EQ(windows.urls(), (std::set<std::string>{"http://a"}));

  // A seen window whose record disappears is closed at once.
  files.erase("w1");
  // w1 was seen in the poll before, so the 30 s allowance for a window still starting no longer
  // applies.
  EXPECT_EQ(windows.poll(at(31'000), steadyAt(31'000), reader).size(), 1u);
  EXPECT_TRUE(windows.empty());

  // A process that ended leaves through close(); twice is harmless.
  windows.add({4, "http://c", "w4", at(0), false});
  // The result tells whether the id was still tracked, so a process exit reported after poll
  // already removed the window does no damage.
  EXPECT_TRUE(windows.close(4));
  EXPECT_FALSE(windows.close(4));
}

TEST(PopOut, WindowsOutliveClockStepsButNotASilentRecord) {
  // The system clock may step (a resume from suspend, a time sync) between a
  // window's beats; only the time that really passed counts.
  std::map<fs::path, PopOutPresence> files;
  auto reader = [&](const fs::path& path) -> std::optional<PopOutPresence> {
    const auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
  constexpr long long kHour = 3'600'000;
  {
    // Forward by an hour just before the next beat: one second passed.
    PopOutWindows windows;
    windows.add({1, "http://a", "w1", at(0), false});
    files["w1"] = {"http://a", at(1'000)};
    EXPECT_TRUE(windows.poll(at(2'000), steadyAt(2'000), reader).empty());
    // By the system clock the record is now over an hour old. Its content has not changed since
    // the last poll, so its age grows by the steady second alone, from 1 s to 2 s.
    EXPECT_TRUE(windows.poll(at(kHour + 3'000), steadyAt(3'000), reader).empty());
    files["w1"] = {"http://a", at(kHour + 3'500)};
    EXPECT_TRUE(windows.poll(at(kHour + 5'000), steadyAt(5'000), reader).empty());
    // The new beat was 1.5 s old when first seen at steady 5'000. Six seconds later it is 7.5 s
    // old, just under the limit; the next poll brings it to 8 s.
    EXPECT_TRUE(windows.poll(at(kHour + 11'000), steadyAt(11'000), reader).empty());
    // Silent for 8 s since the beat at 3.5 s.
    EXPECT_EQ(windows.poll(at(kHour + 11'500), steadyAt(11'500), reader).size(), 1u);
  }
  {
    // A record written just before the clock stepped back by an hour, and
    // nothing after it: closed 8 s later, not an hour later.
    PopOutWindows windows;
    windows.add({2, "http://b", "w2", at(0), false});
    // The time lies almost an hour ahead of the first poll. Comparing system times alone would
    // keep this window open until the clock caught up.
    files["w2"] = {"http://b", at(kHour + 1'000)};
    EXPECT_TRUE(windows.poll(at(2'000), steadyAt(2'000), reader).empty());
    // A record from the future counts as fresh when first seen, at steady 2'000. It is 7 s old
    // here and reaches 8 s at 10'000.
    EXPECT_TRUE(windows.poll(at(9'000), steadyAt(9'000), reader).empty());
    EXPECT_EQ(windows.poll(at(10'000), steadyAt(10'000), reader).size(), 1u);
  }
}

}  // namespace
}  // namespace tavero
