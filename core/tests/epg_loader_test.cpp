#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "epg/epg_loader.h"
#include "support/epg_describe.h"
#include "support/gzip_bomb.h"
#include "support/refusing_port.h"
#include "support/scripted_http_server.h"
#include "util/gzip.h"
#include "util/instant.h"

namespace tavero {
namespace {

using std::chrono::milliseconds;
using test::RefusingPort;
using test::Route;
using test::ScriptedHttpServer;

const std::string kFeedA =
    "<?xml version=\"1.0\"?><tv><channel id=\"a\"><display-name>A</display-name></channel>"
    "<programme start=\"20240501180000 +0000\" stop=\"20240501190000 +0000\" channel=\"a\"><title>From A</title>"
    "</programme></tv>\n";
const std::string kFeedB =
    "<tv><channel id=\"b\"/><programme start=\"20240501170000 +0000\" stop=\"20240501180000 +0000\" channel=\"a\">"
    "<title>From B</title></programme></tv>";

// Limits far below the real ones, with room for a loaded test machine.
HttpEpgLoader::Limits quickLimits() {
  HttpEpgLoader::Limits l;
  l.totalTimeout = milliseconds(10'000);
  l.idleTimeout = milliseconds(3'000);
  l.maxBytes = 1 << 20;
  return l;
}

// The message of the EpgLoadException that load() throws, or "ok: <guide>".
std::string outcome(const HttpEpgLoader& loader, const std::vector<std::string>& urls, const EpgFilter& filter = {}) {
  try {
    return "ok: " + test::describeGuide(loader.load(urls, filter));
  } catch (const EpgLoadException& e) {
    return e.what();
  }
}

TEST(GunzipIfNeeded, DecidesOnTheFirstTwoBytesWhateverTheSplit) {
  const std::string plain = kFeedA;
  const std::string packed = gzipCompress(plain, 6) + gzipCompress("<!-- second member -->", 6);
  for (const std::string* input : {&plain, &packed}) {
    for (std::size_t split = 0; split <= input->size(); ++split) {
      std::string out;
      GunzipIfNeeded g([&](std::string_view s) { out.append(s); });
      g.feed(std::string_view(*input).substr(0, split));
      g.feed(std::string_view(*input).substr(split));
      g.finish();
      ASSERT_EQ(out, input == &plain ? plain : plain + "<!-- second member -->") << "split " << split;
    }
  }
  for (const std::string& tiny : {std::string(), std::string("\x1F"), std::string("x")}) {
    std::string out;
    GunzipIfNeeded g([&](std::string_view s) { out.append(s); });
    g.feed(tiny);
    g.finish();
    EXPECT_EQ(out, tiny);  // too short to be gzip: passed on unchanged
  }
  std::string out;
  GunzipIfNeeded truncated([&](std::string_view s) { out.append(s); });
  truncated.feed(packed.substr(0, packed.size() / 2));
  EXPECT_THROW(truncated.finish(), GzipError);
}

TEST(HttpEpgLoader, FeedsInUrlOrderAndTheLastFailureDecides) {
  ScriptedHttpServer server;
  server.route("/a.xml", Route::text(200, kFeedA));
  server.route("/b.xml", Route::text(200, kFeedB));
  server.route("/error", Route::text(500, "<html>oops</html>"));
  server.route("/not-xml", Route::text(200, "<html><body>login required<br></body></html>"));
  server.start();
  const RefusingPort refusing;
  const HttpEpgLoader loader(quickLimits());

  struct Row {
    const char* label;
    std::vector<std::string> urls;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"no URL", {}, "No se pudo descargar la guía."},
      {"404 then a valid feed",
       {server.url("/missing"), server.url("/a.xml")},
       "ok: ch a [A]\npr a 2024-05-01T18:00..2024-05-01T19:00 From A\n"},
      {"two feeds merge, the first first",
       {server.url("/a.xml"), server.url("/error"), server.url("/b.xml")},
       "ok: ch a [A]\nch b []\npr a 2024-05-01T17:00..2024-05-01T18:00 From B\n"
       "pr a 2024-05-01T18:00..2024-05-01T19:00 From A\n"},
      {"refused, then 500: the status wins",
       {refusing.url("/feed.xml"), server.url("/error")},
       "El servidor respondió 500."},
      {"500, then refused: the generic text",
       {server.url("/error"), refusing.url("/feed.xml")},
       "No se pudo descargar la guía."},
      {"a page that is not XML", {server.url("/not-xml")}, "No se pudo descargar la guía."},
      {"no http", {"file:///etc/passwd", "ftp://127.0.0.1/x"}, "No se pudo descargar la guía."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    EXPECT_EQ(outcome(loader, r.urls), r.expected);
  }
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("user-agent"), "Tavero/0.1");
    EXPECT_EQ(request.body, "");
  }
}

// A server that answers 200 with a web page in XHTML sends no guide: the URL
// fails as one with a page that is not XML does, and the failure of another
// URL is not hidden behind an empty guide. A tv root without programmes is a
// guide that is empty.
TEST(HttpEpgLoader, XmlThatIsNoGuideFailsTheUrl) {
  ScriptedHttpServer server;
  const std::string page =
      "<!DOCTYPE html>\n<html><head><title>Sign in</title></head><body><p>Sign in</p></body></html>";
  server.route("/page", Route::text(200, page));
  server.route("/packed-page", Route::text(200, gzipCompress(page)));
  server.route("/error", Route::text(500, "<html>oops</html>"));
  server.route("/empty-tv", Route::text(200, "<?xml version=\"1.0\"?><tv></tv>"));
  server.route("/a.xml", Route::text(200, kFeedA));
  server.start();
  const HttpEpgLoader loader(quickLimits());
  struct Row {
    const char* label;
    std::vector<std::string> urls;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"a web page", {server.url("/page")}, "No se pudo descargar la guía."},
      {"a compressed web page", {server.url("/packed-page")}, "No se pudo descargar la guía."},
      {"a web page, then 500: the status wins",
       {server.url("/page"), server.url("/error")},
       "El servidor respondió 500."},
      {"a web page, then a feed",
       {server.url("/page"), server.url("/a.xml")},
       "ok: ch a [A]\npr a 2024-05-01T18:00..2024-05-01T19:00 From A\n"},
      {"a tv root without programmes", {server.url("/empty-tv")}, "ok: "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    EXPECT_EQ(outcome(loader, r.urls), r.expected);
  }
}

TEST(HttpEpgLoader, SizeLimitIsExact) {
  ScriptedHttpServer server;
  const std::string body = kFeedA;
  Route announced = Route::text(200, body);
  Route unannounced = Route::text(200, body);
  unannounced.noContentLength = true;
  unannounced.chunkSize = 7;
  Route packed = Route::text(200, gzipCompress(body, 9));
  packed.headers = {{"Content-Type", "application/octet-stream"}};
  server.route("/announced", announced);
  server.route("/unannounced", unannounced);
  server.route("/packed", packed);
  server.start();

  struct Row {
    const char* path;
    std::uint64_t size;  // bytes as they arrive
  };
  const std::vector<Row> rows = {
      {"/announced", body.size()},
      {"/unannounced", body.size()},
      {"/packed", gzipCompress(body, 9).size()},  // compressed files count compressed
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    HttpEpgLoader::Limits limits = quickLimits();
    limits.maxBytes = r.size;
    EXPECT_EQ(outcome(HttpEpgLoader(limits), {server.url(r.path)}),
              "ok: ch a [A]\npr a 2024-05-01T18:00..2024-05-01T19:00 From A\n");
    limits.maxBytes = r.size - 1;
    EXPECT_EQ(outcome(HttpEpgLoader(limits), {server.url(r.path)}), "La guía es demasiado grande.");
  }
}

// The decoded text has a limit of its own: a gzip file is small on the wire
// and may unpack to gigabytes, which the size received never shows.
TEST(HttpEpgLoader, DecodedSizeLimitIsExact) {
  ScriptedHttpServer server;
  const std::string twoMembers = gzipCompress(kFeedA, 9) + gzipCompress("<!-- end -->\n", 9);
  server.route("/plain", Route::text(200, kFeedA));
  server.route("/packed", Route::text(200, gzipCompress(kFeedA, 9)));
  server.route("/two-members", Route::text(200, twoMembers));
  server.start();
  const std::string feedA = "ok: ch a [A]\npr a 2024-05-01T18:00..2024-05-01T19:00 From A\n";

  struct Row {
    const char* path;
    std::uint64_t decoded;  // bytes of XML text
  };
  const std::vector<Row> rows = {
      {"/plain", kFeedA.size()},
      {"/packed", kFeedA.size()},
      {"/two-members", kFeedA.size() + std::string("<!-- end -->\n").size()},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    HttpEpgLoader::Limits limits = quickLimits();
    limits.maxDecodedBytes = r.decoded;
    EXPECT_EQ(outcome(HttpEpgLoader(limits), {server.url(r.path)}), feedA);
    limits.maxDecodedBytes = r.decoded - 1;
    EXPECT_EQ(outcome(HttpEpgLoader(limits), {server.url(r.path)}), "La guía es demasiado grande.");
  }
  // A feed past the limit is skipped like any failing one.
  HttpEpgLoader::Limits limits = quickLimits();
  limits.maxDecodedBytes = kFeedA.size() - 1;
  server.route("/b.xml", Route::text(200, kFeedB));
  EXPECT_EQ(outcome(HttpEpgLoader(limits), {server.url("/packed"), server.url("/b.xml")}),
            "ok: ch b []\npr a 2024-05-01T17:00..2024-05-01T18:00 From B\n");
  EXPECT_EQ(HttpEpgLoader().limits().maxDecodedBytes, std::uint64_t{1} << 30);
}

// What a load did in a child process of its own: the outcome, and how far
// the child's resident memory rose above what it held when it started.
struct ChildLoad {
  std::string outcome;
  long growthMb = -1;
};

long residentKb() {
  long pages = 0;
  long resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Loads the server's `path` in a forked child, so that the peak memory
// measured is the load's alone (the server and the bomb stay with the
// parent). The child is forked before the server starts its thread: a child
// forked while another thread holds a lock (the allocator's, say) can wait
// on it for ever. The parent then starts the server and sends the address.
ChildLoad loadInChild(ScriptedHttpServer& server, const std::string& path, const HttpEpgLoader::Limits& limits,
                      const EpgFilter& filter) {
  int pipeFds[2];
  int urlFds[2];
  if (::pipe(pipeFds) != 0 || ::pipe(urlFds) != 0) return {"pipe failed"};
  const pid_t child = ::fork();
  if (child < 0) return {"fork failed"};
  if (child == 0) {
    ::close(pipeFds[0]);
    ::close(urlFds[1]);
    std::string url;
    char piece[256];
    for (ssize_t n; (n = ::read(urlFds[0], piece, sizeof piece)) > 0;) url.append(piece, static_cast<std::size_t>(n));
    std::string result;
    try {
      const long before = residentKb();
      result = outcome(HttpEpgLoader(limits), {url}, filter);
      // A guide of every copy would be millions of lines: enough to see it.
      if (result.size() > 1000) result = result.substr(0, 1000) + "... (" + std::to_string(result.size()) + " bytes)";
      rusage usage{};
      ::getrusage(RUSAGE_SELF, &usage);  // ru_maxrss in KiB
      result = std::to_string((usage.ru_maxrss - before) / 1024) + "\n" + result;
    } catch (const std::exception& e) {
      result = "-1\n" + std::string(e.what());
    }
    for (std::size_t done = 0; done < result.size();) {
      const ssize_t n = ::write(pipeFds[1], result.data() + done, result.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(urlFds[0]);
  std::string url;
  try {
    server.start();
    url = server.url(path);
  } catch (const std::exception&) {
    // The child reads no address and fails at once; its answer says so.
  }
  const bool sent = ::write(urlFds[1], url.data(), url.size()) == static_cast<ssize_t>(url.size());
  ::close(urlFds[1]);
  if (!sent) ::kill(child, SIGKILL);
  ::close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return {"the child died"};
  const std::size_t newline = text.find('\n');
  if (newline == std::string::npos) return {"no answer: " + text};
  return {text.substr(newline + 1), std::strtol(text.c_str(), nullptr, 10)};
}

// How much resident memory a load may add. AddressSanitizer's shadow memory,
// redzones and quarantine lift a build with it by about a third, more on a
// loaded machine (38-40 MB alone, 48 MB seen among the parallel tests); the
// fault the bound guards against stages well over 100 MB either way.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kLoadGrowthLimitMb = 72;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long kLoadGrowthLimitMb = 72;
#else
constexpr long kLoadGrowthLimitMb = 48;
#endif
#else
constexpr long kLoadGrowthLimitMb = 48;
#endif

// A small gzip file of one programme repeated over and over, on a channel
// the playlist has and inside the guide's window: the load ends at the
// decoded limit, or keeps the one programme, and memory stays flat. Without
// repeats kept once, 120 MiB of this text would stage about 640,000
// programmes (well over 100 MB).
TEST(HttpEpgLoader, AGzipBombStopsAtTheDecodedLimitInLittleMemory) {
  EpgFilter filter;  // the shape of the application's own filter
  filter.channelIds = std::unordered_set<std::string>{"bomb.tv", "other.tv"};
  filter.channelNames = std::unordered_set<std::string>{"bomba"};
  filter.from = utcInstant(2024, 5, 1, 15);
  filter.to = utcInstant(2024, 5, 3, 15);
  HttpEpgLoader::Limits limits = quickLimits();
  limits.totalTimeout = milliseconds(120'000);
  limits.maxBytes = std::uint64_t{1} << 30;
  limits.maxDecodedBytes = std::uint64_t{128} << 20;

  struct Row {
    const char* label;
    std::uint64_t decoded;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"4 GiB of text", std::uint64_t{4} << 30, "La guía es demasiado grande."},
      {"120 MiB of text, under the limit", std::uint64_t{120} << 20,
       "ok: ch bomb.tv [Bomba]\npr bomb.tv 2024-05-01T18:00..2024-05-01T19:00 Bomba d=La misma emisión, una y otra "
       "vez. c=Bomba\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    const test::XmltvBomb bomb = test::xmltvBomb("bomb.tv", r.decoded);
    ASSERT_LT(bomb.gzip.size(), r.decoded / 200);  // a bomb indeed
    ScriptedHttpServer server;
    Route route = Route::text(200, bomb.gzip);
    route.chunkSize = 64 * 1024;
    route.headers = {{"Content-Type", "application/octet-stream"}};
    server.route("/bomb.xml.gz", route);
    const ChildLoad load = loadInChild(server, "/bomb.xml.gz", limits, filter);
    EXPECT_EQ(load.outcome, r.expected);
    EXPECT_GE(load.growthMb, 0);
    EXPECT_LT(load.growthMb, kLoadGrowthLimitMb);
  }
}

TEST(HttpEpgLoader, GzipIsRecognisedByItsBytesAlone) {
  ScriptedHttpServer server;
  Route gzipAsXml = Route::text(200, gzipCompress(kFeedA));
  gzipAsXml.headers = {{"Content-Type", "text/xml"}};
  Route encoded = Route::text(200, kFeedA);
  encoded.gzip = true;  // Content-Encoding: gzip, undone by the HTTP client
  server.route("/guide.xml", gzipAsXml);
  server.route("/guide.xml.gz", Route::text(200, kFeedA));  // plain XML behind a ".gz" name
  server.route("/encoded", encoded);
  server.route("/broken.gz", Route::text(200, gzipCompress(kFeedA).substr(0, 30)));
  server.route("/one-byte", Route::text(200, " "));
  server.start();
  const HttpEpgLoader loader(quickLimits());
  const std::string feedA = "ok: ch a [A]\npr a 2024-05-01T18:00..2024-05-01T19:00 From A\n";
  EXPECT_EQ(outcome(loader, {server.url("/guide.xml")}), feedA);
  EXPECT_EQ(outcome(loader, {server.url("/guide.xml.gz")}), feedA);
  EXPECT_EQ(outcome(loader, {server.url("/encoded")}), feedA);
  EXPECT_EQ(outcome(loader, {server.url("/broken.gz")}), "No se pudo descargar la guía.");
  EXPECT_EQ(outcome(loader, {server.url("/one-byte")}), "ok: ");  // a blank is an empty guide
  // A feed without any wanted channel is an empty guide, not a failure.
  EpgFilter none;
  none.channelIds.emplace();
  EXPECT_EQ(outcome(loader, {server.url("/guide.xml")}, none), "ok: ");
}

// The silence limit in these tests leaves room for a loaded machine: the
// scripted server answers at once, so only a real stall reaches it.
HttpEpgLoader::Limits silenceLimits() {
  HttpEpgLoader::Limits l = quickLimits();
  l.idleTimeout = milliseconds(1'000);
  return l;
}

TEST(HttpEpgLoader, SilenceAfterTheHeadIsReportedAsSuch) {
  ScriptedHttpServer server;
  Route headThenStall = Route::text(200, kFeedA);
  headThenStall.stallAfter = 0;
  Route stallMidway = Route::text(200, kFeedA);
  stallMidway.stallAfter = 40;
  server.route("/head-then-stall", headThenStall);
  server.route("/stall-midway", stallMidway);
  server.start();
  const HttpEpgLoader loader(silenceLimits());
  EXPECT_EQ(outcome(loader, {server.url("/head-then-stall")}), "La guía dejó de llegar.");
  EXPECT_EQ(outcome(loader, {server.url("/stall-midway")}), "La guía dejó de llegar.");
}

TEST(HttpEpgLoader, NoHeadInTimeIsAPlainTimeOut) {
  ScriptedHttpServer server;
  Route slowHead = Route::text(200, kFeedA);
  slowHead.headDelay = milliseconds(4'000);
  server.route("/slow-head", slowHead);
  server.start();
  // Not one of the loader's own texts: the generic one.
  EXPECT_EQ(outcome(HttpEpgLoader(silenceLimits()), {server.url("/slow-head")}), "No se pudo descargar la guía.");
}

TEST(HttpEpgLoader, ASlowBodyRunsOutOfTotalTime) {
  ScriptedHttpServer server;
  Route trickle = Route::text(200, kFeedA);
  trickle.chunkSize = 8;
  trickle.chunkDelay = milliseconds(100);  // never silent for long, but slow overall
  server.route("/trickle", trickle);
  server.start();
  // The silence limit stays well above the 100 ms pauses, also on a busy
  // machine: only the total time may end this download.
  HttpEpgLoader::Limits limits = quickLimits();
  limits.totalTimeout = milliseconds(800);
  EXPECT_EQ(outcome(HttpEpgLoader(limits), {server.url("/trickle")}), "La guía tardó demasiado en descargarse.");
}

TEST(HttpEpgLoader, CancellingStopsAtOnceAndSkipsTheRest) {
  ScriptedHttpServer server;
  Route stall = Route::text(200, kFeedA);
  stall.stallAfter = 10;
  server.route("/stall", stall);
  server.route("/a.xml", Route::text(200, kFeedA));
  server.start();
  HttpEpgLoader::Limits limits = quickLimits();
  limits.idleTimeout = milliseconds(10'000);
  const HttpEpgLoader loader(limits);
  CancelToken token;
  std::thread canceller([&] {
    server.waitForRequests(1, milliseconds(5'000));
    std::this_thread::sleep_for(milliseconds(100));
    token.cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  try {
    (void)loader.load({server.url("/stall"), server.url("/a.xml")}, {}, &token);
    ADD_FAILURE() << "no exception";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpErrorKind::cancelled);
  }
  canceller.join();
  // The stall alone would last until the 10 s silence limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(6'000));
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST(HttpEpgLoader, ReportsProgressPerUrl) {
  ScriptedHttpServer server;
  Route chunked = Route::text(200, kFeedA);
  chunked.chunkSize = 50;
  chunked.chunkDelay = milliseconds(5);
  server.route("/a.xml", chunked);
  server.start();
  std::vector<EpgLoadProgress> reports;
  (void)HttpEpgLoader(quickLimits())
      .load({server.url("/missing"), server.url("/a.xml")}, {}, nullptr,
            [&](const EpgLoadProgress& p) { reports.push_back(p); });
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().urlIndex, 1u);
  EXPECT_EQ(reports.back().urlCount, 2u);
  EXPECT_EQ(reports.back().receivedBytes, kFeedA.size());
  EXPECT_EQ(reports.back().totalBytes, kFeedA.size());
  for (std::size_t i = 1; i < reports.size(); ++i) {
    if (reports[i].urlIndex == reports[i - 1].urlIndex) {
      EXPECT_GE(reports[i].receivedBytes, reports[i - 1].receivedBytes);
    }
  }
}

}  // namespace
}  // namespace tavero
