/*
 * These tests run downloads against a scripted HTTP server in the same process and check the
 * outcome, the progress reports, the bytes on disk and the requests the server recorded. The
 * pattern is the same throughout: prepare a partial file in a fresh temporary folder, give the
 * server a route and start it, then call fetch, which turns the result or exception of
 * downloadToPart into a plain value. Many tests are tables of rows, each run with its own folder,
 * so that no partial file leaks into the next case. The partial file's length ties the tests
 * together: it decides the Range of a request, and so whether bytes are appended, rewritten or
 * refused.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "downloads/http_download.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"
#include "util/digest.h"

namespace tavero {
namespace {

using std::chrono::milliseconds;
using test::RecordedRequest;
using test::Route;
using test::ScriptedHttpServer;
using test::TempDir;

// The i / 251 term shifts the sequence every 251 bytes, so a slice joined at a wrong offset shows
// up in a comparison. With seed 1, byte 0 is 17 and byte 400 is (52400 + 1 + 17) % 256 = 194. Two
// seeds give different bytes at the same position: seed 2 starts with 34.
std::string patterned(std::size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251 + seed * 17) % 256);
  return s;
}

// Sizes the buffer from the file system first. A missing file makes file_size throw, so a test
// that expects no file has to ask exists instead.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(std::filesystem::file_size(path)), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Replaces what the file held. The stream closes on return, so the bytes are visible to a download
// started right after.
void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Route video(std::string body, std::string type = "video/x-matroska") {
  Route r = Route::text(200, std::move(body));
  // Replaces the whole header list, so extra headers such as Content-Range must be added after
  // this helper has returned.
  r.headers = {{"Content-Type", std::move(type)}};
  return r;
}

// One call of downloadToPart with short time-outs: its outcome and every
// progress report.
struct Fetch {
  // When fetch returns, exactly one of result, failure and abortedKeep is set. status accompanies
  // a failure and stays empty when that failure carries no HTTP status.
  std::optional<HttpDownloadResult> result;
  std::optional<DownloadFailure> failure;
  std::optional<int> status;
  // The keep flag carried by the abort: true for a pause, false for a cancel.
  std::optional<bool> abortedKeep;
  // Pairs of bytes received and total, in the order reported. They are kept when the download
  // fails or is aborted too, and the count includes bytes that were already in the partial file.
  std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> progress;
};

// Turns the two download exceptions into fields, so that a table row can compare failures as
// values. Other exceptions pass through and fail the test. A caller that wants to stop the
// transfer hands in its own abort object; otherwise a local one that nobody triggers is used.
Fetch fetch(const std::string& url, const std::filesystem::path& part, const StringMap& headers = {},
            DownloadTransferOptions options = {}, DownloadAbort* abort = nullptr,
            const std::function<void(std::int64_t)>& onBytes = {}) {
  Fetch f;
  DownloadAbort own;
  // Overrides whatever connection limit the caller set; the upper time bound in the stalled head
  // test relies on these 2 s.
  options.connectTimeout = milliseconds(2'000);
  // An idle limit of exactly 30 s counts as not chosen and is shortened to 2 s. Any other value is
  // passed on, such as the 300 ms of the stalled head test.
  if (options.idleTimeout == milliseconds(30'000)) options.idleTimeout = milliseconds(2'000);
  try {
    f.result = downloadToPart(
        url, part.string(), headers,
        [&](std::int64_t received, std::optional<std::int64_t> total) {
          // Recorded before onBytes runs, so a test that aborts from onBytes still finds the
          // triggering report in the list.
          f.progress.emplace_back(received, total);
          if (onBytes) onBytes(received);
        },
        abort ? *abort : own, true, options);
  } catch (const DownloadError& e) {
    f.failure = e.failure();
    f.status = e.httpStatus();
  } catch (const DownloadAborted& e) {
    f.abortedKeep = e.keep();
  }
  return f;
}

using Progress = std::pair<std::int64_t, std::optional<std::int64_t>>;

// Each row pairs a partial file with an answer and states whether the download must append,
// rewrite from 0 or ask again. The first progress report tells these apart: it starts at 400 for
// an append to 400 bytes and at 0 for a rewrite.
TEST(HttpDownload, RangesAndAnswersOfTheServer) {
  const std::string body = patterned(1000);
  struct Row {
    const char* name;
    std::optional<std::string> part;  // the partial file before
    Route route;
    std::optional<std::string> range;  // the Range of the first request
    std::int64_t bytes;
    // The total is empty when the server does not announce one, as in the chunked row.
    Progress first;
    std::size_t requests = 1;
    std::string file;  // the partial file after
  };
  const auto ranged = [&](std::string entity) {
    Route r = video(std::move(entity));
    // Lets the server answer Range requests itself: a 206 for an offset inside the entity, and a
    // 416 with the total for one at or past its end.
    r.ranges = true;
    return r;
  };
  const std::vector<Row> rows = {
      {"no partial file: no range", std::nullopt, video(body), std::nullopt, 1000, {0, 1000}, 1, body},
      {"206 with Content-Range appends", body.substr(0, 400), ranged(body), "bytes=400-", 1000, {400, 1000}, 1, body},
      {"206 without Content-Range: total from the length",
       body.substr(0, 400),
       Route::dynamic([&](const RecordedRequest&) {
         // Sends only the last 600 bytes and no Content-Range, so the total has to come from 400
         // held + 600 announced = 1000.
         Route r = video(body.substr(400));
         r.status = 206;
         return r;
       }),
       "bytes=400-",
       1000,
       {400, 1000},
       1,
       body},
      {"200 to a range rewrites from 0", std::string(400, 'x'), video(body), "bytes=400-", 1000, {0, 1000}, 1, body},
      {"416 with the part's length as total: already complete",
       body,
       ranged(body),
       "bytes=1000-",
       1000,
       {1000, 1000},
       1,
       body},
      {"416 with another total: one fresh request",
       std::string(2500, 'y'),
       ranged(body),
       "bytes=2500-",
       1000,
       {0, 1000},
       2,
       body},
      // A 206 at the wrong place must never be appended.
      {"206 from 0 for offset 400 rewrites from 0",
       std::string(400, 'z'),
       Route::dynamic([&](const RecordedRequest&) {
         // The answer holds the whole film although the request asked from 400. It can be used as
         // it is when written from 0, which is why one request is enough.
         Route r = video(body);
         r.status = 206;
         r.headers.emplace_back("Content-Range", "bytes 0-999/1000");
         return r;
       }),
       "bytes=400-",
       1000,
       {0, 1000},
       1,
       body},
      {"206 from 300 for offset 400 restarts once",
       std::string(400, 'w'),
       Route::dynamic([&](const RecordedRequest& request) {
         // The restart carries no Range and gets the full body. The ranged answer starts at 300,
         // which neither fits the 400 bytes held nor covers the start, so it cannot be used for
         // either an append or a rewrite.
         if (!request.header("range")) return video(body);
         Route r = video(body.substr(300));
         r.status = 206;
         r.headers.emplace_back("Content-Range", "bytes 300-999/1000");
         return r;
       }),
       "bytes=400-",
       1000,
       {0, 1000},
       2,
       body},
      {"chunked body without a length",
       std::nullopt,
       [&] {
         Route r = video(body);
         r.chunked = true;
         r.chunkSize = 100;
         return r;
       }(),
       std::nullopt,
       1000,
       {0, std::nullopt},
       1,
       body},
  };
  // The dynamic routes refer to body, which is declared before the rows and so outlives every
  // server started here.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const auto part = dir / "Film.mkv.part";
    if (row.part) writeFile(part, *row.part);
    ScriptedHttpServer server;
    server.route("/movie/u/p/1.mkv", row.route);
    server.start();
    const Fetch f = fetch(server.url("/movie/u/p/1.mkv"), part);
    // Must be an assertion that stops the test, because the following lines dereference the
    // result.
    ASSERT_TRUE(f.result) << (f.failure ? downloadFailureName(*f.failure) : "aborted");
    EXPECT_EQ(f.result->bytes, row.bytes);
    EXPECT_EQ(f.result->contentType, "video/x-matroska");
    ASSERT_FALSE(f.progress.empty());
    EXPECT_EQ(f.progress.front(), row.first);
    EXPECT_EQ(f.progress.back().first, row.bytes);
    // Compared as a boolean so that a mismatch does not print the binary contents.
    EXPECT_TRUE(readFile(part) == row.file);
    const auto requests = server.requests();
    // Stops the test on a wrong count, which keeps the indexing of requests below in range.
    ASSERT_EQ(requests.size(), row.requests);
    EXPECT_EQ(requests[0].header("range"), row.range);
    // A compressed body would have other offsets than the file, so a resume by length would no
    // longer line up.
    EXPECT_EQ(requests[0].header("accept-encoding"), "identity");
    if (row.requests == 2) {
      EXPECT_EQ(requests[1].header("range"), std::nullopt) << "the restart asks from 0";
    }
  }
}

// A partial file holds one version of the title: a resume asks for the rest
// of that version only, and bytes of another version are never appended.
TEST(HttpDownload, AResumeNeverJoinsTwoVersionsOfTheTitle) {
  // Both versions have 1000 bytes and differ at each position, so the length cannot give away a
  // mixed file; only the byte comparison can.
  const std::string before = patterned(1000, 1);
  const std::string after = patterned(1000, 2);
  const std::string monday = "Mon, 01 Jan 2024 10:00:00 GMT";
  const std::string tuesday = "Tue, 02 Jan 2024 10:00:00 GMT";
  struct Row {
    const char* name;
    std::optional<std::string> kept;                              // the validator kept with the partial file
    std::string entity;                                           // what the server has now
    std::vector<std::pair<std::string, std::string>> validators;  // and names it by
    bool honoursIfRange;
    std::string file;  // the partial file after
    std::size_t requests;
    Progress first;
    // The outer optional says whether onFresh was called, the inner one what it was given. A plain
    // nullopt means an append with no call; an empty inner optional means a fresh start from an
    // answer without validators.
    std::optional<std::optional<std::string>> fresh;  // reported by onFresh, when called
  };
  const std::vector<Row> rows = {
      {"changed, If-Range honoured: all of the new one",
       "\"v1\"",
       after,
       {{"ETag", "\"v2\""}},
       true,
       after,
       1,
       {0, 1000},
       std::optional<std::string>("\"v2\"")},
      {"changed, If-Range ignored, another ETag on the 206: restart from 0",
       "\"v1\"",
       after,
       {{"ETag", "\"v2\""}},
       false,
       after,
       2,
       {0, 1000},
       std::optional<std::string>("\"v2\"")},
      {"changed, by Last-Modified, If-Range ignored: restart from 0",
       monday,
       after,
       {{"Last-Modified", tuesday}},
       false,
       after,
       2,
       {0, 1000},
       std::optional<std::string>(tuesday)},
      {"changed, new one without validators",
       "\"v1\"",
       after,
       {},
       true,
       after,
       1,
       {0, 1000},
       std::optional<std::string>()},
      {"unchanged: the rest is appended",
       "\"v1\"",
       before,
       {{"ETag", "\"v1\""}},
       true,
       before,
       1,
       {400, 1000},
       std::nullopt},
      {"unchanged by Last-Modified: appended",
       monday,
       before,
       {{"ETag", "W/\"w\""}, {"Last-Modified", monday}},
       true,
       before,
       1,
       {400, 1000},
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const auto part = dir / "Film.mkv.part";
    // The part on disk comes from the old version in every row; only the server's entity changes.
    writeFile(part, before.substr(0, 400));
    ScriptedHttpServer server;
    Route route = video(row.entity);
    route.ranges = true;
    // When this is off, the server answers 206 even though the condition does not match. The
    // download then has to notice the other validator on the answer itself and ask again.
    route.ifRange = row.honoursIfRange;
    route.headers.insert(route.headers.end(), row.validators.begin(), row.validators.end());
    server.route("/movie/u/p/1.mkv", route);
    server.start();
    DownloadTransferOptions options;
    options.version.validator = row.kept;
    std::optional<std::optional<std::string>> fresh;
    options.version.onFresh = [&](const std::optional<std::string>& validator) {
      // Also holds for rows with two requests: the refused 206 must not report a fresh start, only
      // the full answer after it.
      EXPECT_FALSE(fresh) << "one fresh start";
      // Engages the outer optional even when the validator is empty, which keeps "called with
      // nothing" apart from "not called".
      fresh = validator;
    };
    const Fetch f = fetch(server.url("/movie/u/p/1.mkv"), part, {}, options);
    ASSERT_TRUE(f.result) << (f.failure ? downloadFailureName(*f.failure) : "aborted");
    EXPECT_EQ(f.result->bytes, 1000);
    EXPECT_TRUE(readFile(part) == row.file) << "the partial file holds one version";
    // For the restart rows this also shows that no progress was reported from the refused 206,
    // since that would have begun at 400.
    EXPECT_EQ(f.progress.front(), row.first);
    EXPECT_EQ(f.progress.back(), Progress(1000, 1000));
    EXPECT_EQ(fresh, row.fresh);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), row.requests);
    EXPECT_EQ(requests[0].header("range"), "bytes=400-");
    // The kept validator goes out unchanged, whether it is a quoted ETag or a date.
    EXPECT_EQ(requests[0].header("if-range"), row.kept);
    if (row.requests == 2) {
      EXPECT_EQ(requests[1].header("range"), std::nullopt) << "the restart asks from 0";
      EXPECT_EQ(requests[1].header("if-range"), std::nullopt);
    }
  }
}

// What the partial file is started from is reported before its first byte:
// a strong ETag, else Last-Modified, else nothing. Without a kept validator
// (a download begun by an earlier version) a resume asks as it always did.
TEST(HttpDownload, AFreshStartReportsTheValidatorAndNoneKeptAsksWithoutCondition) {
  const std::string body = patterned(1000);
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> validators;
    std::optional<std::string> fresh;
  };
  // If-Range requires a strong match, so a weak ETag cannot guard a resume and is passed over even
  // when it is the only validator.
  const std::vector<Row> rows = {
      {"strong ETag", {{"ETag", "\"abc\""}, {"Last-Modified", "Mon, 01 Jan 2024 10:00:00 GMT"}}, "\"abc\""},
      {"weak ETag: Last-Modified",
       {{"ETag", "W/\"abc\""}, {"Last-Modified", "Mon, 01 Jan 2024 10:00:00 GMT"}},
       "Mon, 01 Jan 2024 10:00:00 GMT"},
      {"weak ETag alone", {{"ETag", "W/\"abc\""}}, std::nullopt},
      {"none", {}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    ScriptedHttpServer server;
    Route route = video(body);
    route.ranges = true;
    route.headers.insert(route.headers.end(), row.validators.begin(), row.validators.end());
    server.route("/f", route);
    server.start();
    DownloadTransferOptions options;
    std::vector<std::optional<std::string>> reported;
    options.version.onFresh = [&](const std::optional<std::string>& validator) {
      EXPECT_TRUE(std::filesystem::exists(dir / "f.part")) << "reported once the partial file is started";
      // Checks on every call that none came before, so a second report fails here.
      EXPECT_TRUE(reported.empty());
      reported.push_back(validator);
    };
    const Fetch f = fetch(server.url("/f"), dir / "f.part", {}, options);
    ASSERT_TRUE(f.result);
    // One entry is expected even without a usable validator: the callback still runs and is given
    // an empty value.
    EXPECT_EQ(reported, std::vector<std::optional<std::string>>{row.fresh});
  }

  // Second half: a partial file exists but no validator was kept with it. The resume must send a
  // Range without any condition and must append.
  TempDir dir;
  writeFile(dir / "f.part", body.substr(0, 400));
  ScriptedHttpServer server;
  Route route = video(body);
  route.ranges = true;
  route.headers.emplace_back("ETag", "\"abc\"");
  server.route("/f", route);
  server.start();
  DownloadTransferOptions options;
  bool reported = false;
  options.version.onFresh = [&](const std::optional<std::string>&) { reported = true; };
  // The entry's own If-Range must not reach the server, since it says nothing about the bytes on
  // disk.
  const Fetch f = fetch(server.url("/f"), dir / "f.part", {{"If-Range", "\"forged\""}}, options);
  ASSERT_TRUE(f.result);
  EXPECT_TRUE(readFile(dir / "f.part") == body);
  EXPECT_FALSE(reported) << "an append starts nothing afresh";
  EXPECT_EQ(server.requests().at(0).header("range"), "bytes=400-");
  EXPECT_EQ(server.requests().at(0).header("if-range"), std::nullopt) << "no condition, not even the entry's";
}

TEST(HttpDownload, FailuresKeepThePartialFile) {
  struct Row {
    const char* name;
    Route route;
    std::optional<std::string> part;
    DownloadFailure failure;
    std::optional<int> status;
    // Two requests mean that the download restarted from 0 before it failed.
    std::size_t requests = 1;
    // False where the answer was accepted and its bytes were appended before the failure, so the
    // file may have changed.
    bool untouched = true;
  };
  const std::vector<Row> rows = {
      {"404", Route::text(404, "not here"), "kept", DownloadFailure::http, 404},
      {"500", Route::text(500, "oops"), std::nullopt, DownloadFailure::http, 500},
      {"416 without a partial file", Route::text(416, ""), std::nullopt, DownloadFailure::http, 416},
      {"a second 416 after the restart",
       [] {
         // The 10 bytes held differ from the total of 5000, so the first 416 leads to a restart
         // without a Range. A second 416 has to end the download instead of causing another round.
         Route r = Route::text(416, "");
         r.headers = {{"Content-Range", "bytes */5000"}};
         return r;
       }(),
       "0123456789", DownloadFailure::http, 416, 2},
      {"text/html", video("<html>", "Text/HTML; charset=utf-8"), "kept", DownloadFailure::notVideo, std::nullopt},
      {"json", video("{}", "application/json"), std::nullopt, DownloadFailure::notVideo, std::nullopt},
      {"hls", video("#EXTM3U", "application/vnd.apple.mpegurl"), std::nullopt, DownloadFailure::notVideo, std::nullopt},
      {"fewer bytes than the Content-Range total",
       [] {
         // The 600 bytes fill 400-999, which makes 1000 of the announced 2000. The body alone
         // looks complete; only the total in Content-Range shows that the film is not.
         Route r = video(patterned(600));
         r.status = 206;
         r.headers.emplace_back("Content-Range", "bytes 400-999/2000");
         return r;
       }(),
       std::string(400, 'k'), DownloadFailure::network, std::nullopt, 1, false},
      // curl does not follow a redirect without a target: the answer is the
      // redirect itself, never a finished film.
      {"302 with an empty Location",
       [] {
         Route r = Route::text(302, "moved");
         r.headers.emplace_back("Location", "");
         return r;
       }(),
       std::string(400, 'k'), DownloadFailure::http, 302},
      {"302 with an empty Location, no partial file",
       [] {
         Route r = Route::text(302, "moved");
         r.headers.emplace_back("Location", "");
         return r;
       }(),
       std::nullopt, DownloadFailure::http, 302},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const auto part = dir / "Film.mkv.part";
    if (row.part) writeFile(part, *row.part);
    ScriptedHttpServer server;
    server.route("/f", row.route);
    server.start();
    const Fetch f = fetch(server.url("/f"), part);
    // A download that succeeded or was aborted leaves failure empty and stops the test here.
    ASSERT_EQ(f.failure, row.failure);
    EXPECT_EQ(f.status, row.status);
    EXPECT_EQ(server.requestCount(), row.requests);
    // Only a download refused at its first answer promises an unchanged file; after a restart the
    // contents are not checked.
    if (row.part && row.requests == 1 && row.untouched) {
      EXPECT_EQ(readFile(part), *row.part) << "a refused answer leaves the partial file as it was";
    }
  }

  // No Content-Type at all is no refusal.
  TempDir dir;
  ScriptedHttpServer server;
  server.route("/untyped", Route::dynamic([](const RecordedRequest&) {
                 Route r;
                 r.body = "0123";
                 return r;
               }));
  server.start();
  const Fetch f = fetch(server.url("/untyped"), dir / "u.part");
  ASSERT_TRUE(f.result);
  EXPECT_EQ(f.result->contentType, std::nullopt);
  EXPECT_EQ(f.result->bytes, 4);
}

TEST(HttpDownload, ShortBodyFailsAsNetworkAndResumesWhereItStopped) {
  const std::string body = patterned(1000);
  TempDir dir;
  const auto part = dir / "Film.mkv.part";
  ScriptedHttpServer server;
  Route cut = video(body);
  cut.ranges = true;
  // Closes the connection after 990 of the 1000 bytes. The 990 that arrived must stay on disk for
  // the next call.
  cut.closeAfter = 990;
  server.route("/f", cut);
  server.start();

  const Fetch first = fetch(server.url("/f"), part);
  EXPECT_EQ(first.failure, DownloadFailure::network);
  EXPECT_EQ(std::filesystem::file_size(part), 990u);

  Route whole = video(body);
  whole.ranges = true;
  // The path is registered again on the running server, so the next request gets the whole body.
  // The request log carries on, which makes the resume entry 1.
  server.route("/f", whole);
  const Fetch second = fetch(server.url("/f"), part);
  ASSERT_TRUE(second.result);
  EXPECT_EQ(second.result->bytes, 1000);
  EXPECT_EQ(server.requests().at(1).header("range"), "bytes=990-");
  EXPECT_TRUE(readFile(part) == body);
}

// A head that does not come ends the download at the idle limit; one that
// drips in a line at a time, never silent for long, ends within the
// connection and idle limits together instead of holding the download for
// ever.
TEST(HttpDownload, AHeadThatStallsOrNeverEndsFailsInTime) {
  struct Row {
    const char* name;
    Route route;
  } rows[] = {{"stalled", video("x")}, {"dripping", video("x")}};
  // Far longer than the idle limit of 300 ms, so the silence alone ends this download.
  rows[0].route.headDelay = milliseconds(10'000);
  // A line every 50 ms keeps resetting a 300 ms idle limit, so only a limit on the head as a whole
  // can end this case.
  rows[1].route.endlessHeadEvery = milliseconds(50);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    ScriptedHttpServer server;
    server.route("/f", row.route);
    server.start();
    DownloadTransferOptions options;
    options.idleTimeout = milliseconds(300);
    const auto start = std::chrono::steady_clock::now();
    const Fetch f = fetch(server.url("/f"), dir / "f.part", {}, options);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(f.failure, DownloadFailure::network);
    // Allows 10 ms below the limit of 300 ms for timer rounding.
    EXPECT_GE(took, milliseconds(290));
    // The fetch's connection limit is 2 s: at most 2.3 s with the idle one.
    EXPECT_LT(took, milliseconds(3'000));
    EXPECT_FALSE(std::filesystem::exists(dir / "f.part")) << "nothing is created before a head arrives";
  }
}

TEST(HttpDownload, PauseDuringTheBodyEndsAbortedAndKeepsWhatArrived) {
  TempDir dir;
  const auto part = dir / "f.part";
  ScriptedHttpServer server;
  Route trickle = video(patterned(200'000));
  // 200,000 bytes in pieces of 2,000 make 100 pieces, 5 ms apart. An abort at 10,000 bytes comes
  // after about five of them and leaves most of the body unsent.
  trickle.chunkSize = 2'000;
  trickle.chunkDelay = milliseconds(5);
  server.route("/f", trickle);
  server.start();

  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "pause" : "cancel");
    // The previous round leaves its file behind; without the removal this one would start with a
    // resume.
    std::filesystem::remove(part);
    DownloadAbort abort;
    std::thread aborter;
    std::atomic<bool> started{false};
    const Fetch f = fetch(server.url("/f"), part, {}, {}, &abort, [&](std::int64_t received) {
      // The exchange lets only the first report past the mark start a thread. Assigning to a
      // thread that is still joinable would terminate the program.
      if (received >= 10'000 && !started.exchange(true)) {
        // Aborts from another thread, while the transfer is running in this one.
        aborter = std::thread([&abort, keep] { abort.abort(keep); });
      }
    });
    // Joined before abort is used again or leaves scope, as the thread holds a reference to it.
    // The check covers a transfer that ended before reaching the mark.
    if (aborter.joinable()) aborter.join();
    ASSERT_EQ(f.abortedKeep, keep);
    // The file is expected after a cancel too: downloadToPart only passes the keep flag on, and
    // removing the file is left to its caller.
    const auto held = std::filesystem::file_size(part);
    EXPECT_GE(held, 10'000u);
    EXPECT_LT(held, 200'000u);
    EXPECT_EQ(static_cast<std::int64_t>(held), f.progress.back().first) << "what was reported is on disk";
    // A later request with the opposite flag must not change the decision already made.
    abort.abort(!keep);
    EXPECT_EQ(abort.aborted()->keep(), keep) << "the first request wins";
  }

  // An abort before the start touches nothing.
  DownloadAbort early;
  // The request is remembered by the object, so a download that starts afterwards ends at once,
  // before it creates its file.
  early.abort(true);
  const Fetch none = fetch(server.url("/f"), dir / "early.part", {}, {}, &early);
  EXPECT_EQ(none.abortedKeep, true);
  EXPECT_FALSE(std::filesystem::exists(dir / "early.part"));
}

TEST(HttpDownload, EntryHeadersThatCouldSplitTheRequestAreNotSent) {
  TempDir dir;
  ScriptedHttpServer server;
  server.route("/f", video("data"));
  server.start();
  // Referer is the control that shows ordinary headers get through. The explicit length of 3 keeps
  // the NUL inside the value, where a plain literal would end at "a".
  const StringMap headers = {{"Referer", "http://panel/"},
                             {"X-Bad", "a\r\nX-Injected: 1"},
                             {"X-Nul", std::string("a\0b", 3)},
                             {"Bad Name", "v"},
                             {"accept-encoding", "gzip"}};
  const Fetch f = fetch(server.url("/f"), dir / "f.part", headers);
  ASSERT_TRUE(f.result);
  const RecordedRequest request = server.requests().at(0);
  EXPECT_EQ(request.header("referer"), "http://panel/");
  // Searches the raw header text, because an injected line would appear there under a name of its
  // own.
  EXPECT_EQ(request.rawHeaders.find("Injected"), std::string::npos) << request.rawHeaders;
  EXPECT_EQ(request.header("x-bad"), std::nullopt);
  EXPECT_EQ(request.header("x-nul"), std::nullopt);
  EXPECT_EQ(request.rawHeaders.find("Bad Name"), std::string::npos);
  EXPECT_EQ(request.header("accept-encoding"), "identity") << "the bytes on disk must be the server's";
}

TEST(HttpDownload, FileSystemErrorsAreClassified) {
  // Larger than the 1 MiB that the write hook accepts, so each row reaches the failing write.
  const std::string body = patterned(3'000'000);
  ScriptedHttpServer server;
  server.route("/f", video(body));
  server.start();
  struct Row {
    const char* name;
    int error;
    DownloadFailure failure;
  };
  const std::vector<Row> rows = {
      {"disk full", ENOSPC, DownloadFailure::noSpace},
      {"quota exceeded", EDQUOT, DownloadFailure::noSpace},
      {"host down is no disk error", EHOSTDOWN, DownloadFailure::fileSystem},
      {"I/O error", EIO, DownloadFailure::fileSystem},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    std::size_t written = 0;
    DownloadTransferOptions options;
    // Takes the first megabyte, then fails like a full disk would.
    options.write = [&](int fd, const char* data, std::size_t size) -> long {
      if (written >= (1u << 20)) {
        errno = row.error;
        return -1;
      }
      const long n = static_cast<long>(::write(fd, data, size));
      if (n > 0) written += static_cast<std::size_t>(n);
      return n;
    };
    const Fetch f = fetch(server.url("/f"), dir / "f.part", {}, options);
    EXPECT_EQ(f.failure, row.failure);
    EXPECT_EQ(std::filesystem::file_size(dir / "f.part"), written) << "what was written stays";
  }

  // A partial file that cannot be created.
  TempDir dir;
  // A regular file in place of the parent folder makes opening the partial file fail, whatever
  // rights the test runs with.
  writeFile(dir / "blocker", "a file where a folder is needed");
  const Fetch f = fetch(server.url("/f"), dir / "blocker" / "f.part");
  EXPECT_EQ(f.failure, DownloadFailure::fileSystem);
}

TEST(HttpDownload, FullTmpfsEndsAsNoSpace) {
  TempDir dir;
  const auto mountPoint = dir / "small";
  std::filesystem::create_directory(mountPoint);
  // Mounting needs privileges that many environments lack, so the test is skipped there. The 1 MiB
  // file system cannot hold the body of 3,000,000 bytes.
  if (::mount("tavero-test", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  }
  // Declared after dir and so destroyed before it: the mount is gone when the folder is cleaned
  // up, even if an assertion ends the test early. MNT_DETACH lets the unmount succeed while
  // something still uses the mount.
  struct Unmount {
    std::filesystem::path path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{mountPoint};
  ScriptedHttpServer server;
  server.route("/f", video(patterned(3'000'000)));
  server.start();
  const Fetch f = fetch(server.url("/f"), mountPoint / "f.part");
  EXPECT_EQ(f.failure, DownloadFailure::noSpace);
}

// A body cut twenty times at random places: every request asks from the
// partial file's length, and the joined file is the server's to the byte.
TEST(HttpDownload, ResumesExactlyAfterTwentyCuts) {
  const std::size_t size = 64u << 20;
  std::string body(size, '\0');
  // A fixed seed gives the same body on every run, so a failure can be repeated.
  std::mt19937_64 random(20240501);
  // Fills eight bytes at a time; 64 MiB is a multiple of 8, so no tail stays zero.
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t word = random();
    std::memcpy(&body[i], &word, 8);
  }
  std::vector<std::size_t> cuts;
  // From 1 to size - 1, so each cut leaves at least one byte before it and one after it. Equal
  // cuts are possible.
  for (int i = 0; i < 20; ++i) cuts.push_back(std::uniform_int_distribution<std::size_t>(1, size - 1)(random));
  std::sort(cuts.begin(), cuts.end());

  TempDir dir;
  const auto part = dir / "big.part";
  ScriptedHttpServer server;
  server.route("/big", Route::dynamic([&](const RecordedRequest& request) {
                 // A 206 from the asked offset that announces the whole rest
                 // but closes at the next cut: only the sent slice is copied.
                 const auto range = request.header("range");
                 // Skips the six characters of "bytes="; for "bytes=990-" the number parser then
                 // stops at the dash and gives 990.
                 const std::size_t from = range ? std::stoull(range->substr(6)) : 0;
                 // Looks for a cut strictly beyond the offset, so a resume that starts exactly at
                 // a cut goes on to the next one and every request makes progress. Equal cuts
                 // count once: with 100, 100 and 300, a request from 100 is cut at 300.
                 const auto next = std::upper_bound(cuts.begin(), cuts.end(), from);
                 const std::size_t until = next != cuts.end() ? *next : size;
                 Route r = video(body.substr(from, until - from));
                 // Announces everything up to the end while the body stops at the cut, so the
                 // client can tell that bytes are missing. Only the slice after the last cut
                 // matches its announced length.
                 r.contentLength = size - from;
                 if (range) {
                   r.status = 206;
                   r.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                               std::to_string(size - 1) + "/" + std::to_string(size));
                 }
                 return r;
               }));
  server.start();

  int attempts = 0;
  std::optional<HttpDownloadResult> done;
  // Twenty cuts need at most 21 calls; the limit of 40 keeps a download that makes no progress
  // from looping for ever.
  while (!done && attempts < 40) {
    ++attempts;
    const Fetch f = fetch(server.url("/big"), part);
    if (f.result) {
      done = f.result;
    } else {
      ASSERT_EQ(f.failure, DownloadFailure::network);
    }
  }
  ASSERT_TRUE(done);
  const auto requests = server.requests();
  std::set<std::size_t> distinctCuts(cuts.begin(), cuts.end());
  // Each distinct cut ends one request, and one more fetches the rest.
  EXPECT_EQ(requests.size(), distinctCuts.size() + 1);
  std::size_t expectedFrom = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (i == 0) {
      EXPECT_EQ(requests[i].header("range"), std::nullopt);
    } else {
      // Request i resumes at the i-th distinct cut in ascending order, which shows that no byte
      // was fetched twice or left out.
      expectedFrom = *std::next(distinctCuts.begin(), static_cast<std::ptrdiff_t>(i - 1));
      EXPECT_EQ(requests[i].header("range"), "bytes=" + std::to_string(expectedFrom) + "-") << "request " << i;
    }
  }
  EXPECT_EQ(done->bytes, static_cast<std::int64_t>(size));
  // Comparing digests keeps a failure message short where the contents would be 64 MiB.
  EXPECT_EQ(sha256Hex(readFile(part)), sha256Hex(body));
}

}  // namespace
}  // namespace tavero
