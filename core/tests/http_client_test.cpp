#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.h"
#include "support/refusing_port.h"
#include "support/scripted_http_server.h"
#include "util/gzip.h"

namespace tavero {
namespace {

using std::chrono::milliseconds;
using test::RefusingPort;
using test::Route;
using test::ScriptedHttpServer;
using Clock = std::chrono::steady_clock;

milliseconds since(Clock::time_point start) { return std::chrono::duration_cast<milliseconds>(Clock::now() - start); }

// Short time-outs so that failing cases end quickly.
HttpRequest quickRequest(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  r.connectTimeout = milliseconds(2'000);
  r.totalTimeout = milliseconds(5'000);
  r.idleTimeout = milliseconds(2'000);
  return r;
}

// Bytes that differ at every offset, so a wrong range or a reordering shows.
std::string patterned(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

// A 127.0.0.1 listener whose accept queue is full and never drained: the
// kernel drops further handshakes, so a new connection hangs in connect.
class HangingListener {
 public:
  HangingListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    for (int& filler : fillers_) {
      filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    std::this_thread::sleep_for(milliseconds(50));
  }
  ~HangingListener() {
    for (int filler : fillers_) ::close(filler);
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  int fillers_[4] = {-1, -1, -1, -1};
  std::uint16_t port_ = 0;
};

TEST(HttpClient, ReturnsStatusHeadersAndBodyForEveryStatus) {
  struct Row {
    const char* path;
    Route route;
    long status;
    std::string body;
  };
  const std::vector<Row> rows = {
      {"/ok", Route::text(200, "#EXTM3U\n"), 200, "#EXTM3U\n"},
      // A 404 is a response, not a failure: callers map statuses to their kinds.
      {"/missing", Route::text(404, "no such list"), 404, "no such list"},
      {"/broken", Route::text(503, "busy"), 503, "busy"},
      {"/empty", Route::text(204, ""), 204, ""},
      {"/chunked",
       [] {
         Route r = Route::text(200, patterned(5000));
         r.chunked = true;
         r.chunkSize = 999;
         return r;
       }(),
       200, patterned(5000)},
      {"/until-close",
       [] {
         Route r = Route::text(200, patterned(3000));
         r.noContentLength = true;
         return r;
       }(),
       200, patterned(3000)},
  };
  ScriptedHttpServer server;
  for (const Row& row : rows) server.route(row.path, row.route);
  server.start();
  HttpClient client;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const HttpResponse response = client.send(quickRequest(server.url(row.path)));
    EXPECT_EQ(response.status, row.status);
    EXPECT_EQ(response.body, row.body);
    EXPECT_EQ(response.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(response.finalUrl, server.url(row.path));
  }
  const HttpResponse plain = client.send(quickRequest(server.url("/ok")));
  EXPECT_EQ(plain.contentLength, 8u);
  EXPECT_EQ(plain.header("connection"), "close");
  EXPECT_EQ(plain.header("Connection"), std::nullopt) << "lookups take lower-case names";
}

TEST(HttpClient, SendsUserAgentCustomHeadersMethodAndBody) {
  ScriptedHttpServer server;
  server.route("/api", Route::text(200, "{}"));
  server.start();
  HttpClient client;

  client.send(quickRequest(server.url("/api?username=a&password=b")));

  HttpRequest custom = quickRequest(server.url("/api"));
  custom.method = "POST";
  custom.body = "code=1234&device=tv";
  custom.userAgent = "VLC/3.0.18";
  custom.headers = {{"Referer", "http://panel.example/"}, {"Content-Type", "application/x-www-form-urlencoded"}};
  client.send(custom);

  HttpRequest ranged = quickRequest(server.url("/api"));
  ranged.rangeStart = 1234;
  ranged.method = "HEAD";
  client.send(ranged);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/api?username=a&password=b");
  EXPECT_EQ(requests[0].header("user-agent"), "Tavero/0.1");
  EXPECT_NE(requests[0].rawHeaders.find("User-Agent: Tavero/0.1\r\n"), std::string::npos) << requests[0].rawHeaders;
  const std::string acceptEncoding = requests[0].header("accept-encoding").value_or("");
  EXPECT_NE(acceptEncoding.find("gzip"), std::string::npos) << acceptEncoding;
  EXPECT_NE(acceptEncoding.find("deflate"), std::string::npos) << acceptEncoding;
  EXPECT_EQ(requests[0].header("range"), std::nullopt);

  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].body, "code=1234&device=tv");
  EXPECT_EQ(requests[1].header("user-agent"), "VLC/3.0.18");
  EXPECT_EQ(requests[1].header("referer"), "http://panel.example/");
  EXPECT_EQ(requests[1].header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[1].header("expect"), std::nullopt) << "bodies are sent without waiting for 100 Continue";

  EXPECT_EQ(requests[2].method, "HEAD");
  EXPECT_EQ(requests[2].header("range"), "bytes=1234-");
}

TEST(HttpClient, SuccessfulTransfersOfEveryShape) {
  struct Row {
    const char* name;
    Route route;
    HttpRequest (*tweak)(HttpRequest);
    long status;
    std::string body;
    milliseconds atLeast;
  };
  const std::string big = patterned(1u << 20);
  const auto same = [](HttpRequest r) { return r; };
  const std::vector<Row> rows = {
      // Eight chunks 100 ms apart: never idle for 300 ms, though the whole
      // transfer takes longer than that.
      {"slow drip under the idle limit",
       [] {
         Route r = Route::text(200, patterned(800));
         r.chunkSize = 100;
         r.chunkDelay = milliseconds(100);
         return r;
       }(),
       [](HttpRequest r) {
         r.idleTimeout = milliseconds(300);
         return r;
       },
       200, patterned(800), milliseconds(700)},
      {"slow head under the idle limit",
       [] {
         Route r = Route::text(200, "late");
         r.headDelay = milliseconds(150);
         return r;
       }(),
       [](HttpRequest r) {
         r.idleTimeout = milliseconds(400);
         return r;
       },
       200, "late", milliseconds(150)},
      {"gzip body is decoded",
       [&] {
         Route r = Route::text(200, big);
         r.gzip = true;
         return r;
       }(),
       same, 200, big, milliseconds(0)},
      {"body exactly at the cap", Route::text(200, patterned(4096)),
       [](HttpRequest r) {
         r.maxBodyBytes = 4096;
         return r;
       },
       200, patterned(4096), milliseconds(0)},
      {"decoded gzip exactly at the cap",
       [] {
         Route r = Route::text(200, std::string(4096, 'z'));
         r.gzip = true;
         return r;
       }(),
       [](HttpRequest r) {
         r.maxBodyBytes = 4096;
         return r;
       },
       200, std::string(4096, 'z'), milliseconds(0)},
      {"range gets 206 and the tail",
       [] {
         Route r = Route::text(200, patterned(1000));
         r.ranges = true;
         return r;
       }(),
       [](HttpRequest r) {
         r.rangeStart = 600;
         return r;
       },
       206, patterned(1000).substr(600), milliseconds(0)},
      {"range ignored by the server gives 200 and everything", Route::text(200, patterned(1000)),
       [](HttpRequest r) {
         r.rangeStart = 600;
         return r;
       },
       200, patterned(1000), milliseconds(0)},
      {"redirect not followed when asked", Route::redirect(302, "/elsewhere"),
       [](HttpRequest r) {
         r.followRedirects = false;
         return r;
       },
       302, "moved", milliseconds(0)},
  };
  HttpClient client;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedHttpServer server;
    server.route("/r", row.route);
    server.start();
    const auto start = Clock::now();
    const HttpResponse response = client.send(row.tweak(quickRequest(server.url("/r"))));
    EXPECT_GE(since(start), row.atLeast);
    EXPECT_EQ(response.status, row.status);
    EXPECT_EQ(response.body.size(), row.body.size());
    EXPECT_TRUE(response.body == row.body);
  }
}

TEST(HttpClient, RangeResponseCarriesContentRange) {
  ScriptedHttpServer server;
  Route r = Route::text(200, patterned(1000));
  r.ranges = true;
  server.route("/movie.mkv", r);
  server.start();
  HttpRequest request = quickRequest(server.url("/movie.mkv"));
  request.rangeStart = 999;
  const HttpResponse response = HttpClient().send(request);
  EXPECT_EQ(response.status, 206);
  EXPECT_EQ(response.header("content-range"), "bytes 999-999/1000");
  EXPECT_EQ(response.contentLength, 1u);
  EXPECT_EQ(response.body, patterned(1000).substr(999));

  request.rangeStart = 1000;
  EXPECT_EQ(HttpClient().send(request).status, 416) << "a range past the end is the caller's to handle";
}

// Raw body mode: what arrives is what the server sent, so a resumed file is
// the concatenation of byte ranges of one encoded entity.
TEST(HttpClient, RawBodyModeKeepsTheServersBytesAndOffsets) {
  ScriptedHttpServer server;
  const std::string plain = patterned(200'000);
  Route zipped = Route::text(200, plain);
  zipped.gzip = true;
  zipped.ranges = true;
  zipped.chunkSize = 4'096;
  server.route("/film.mkv", zipped);
  server.start();
  HttpClient client;

  HttpRequest raw = quickRequest(server.url("/film.mkv"));
  raw.rawBody = true;
  std::optional<std::uint64_t> lastTotal;
  std::uint64_t lastReceived = 0;
  const HttpResponse whole = client.send(raw, nullptr, [&](std::uint64_t received, std::optional<std::uint64_t> total) {
    lastReceived = received;
    lastTotal = total;
  });
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.header("content-encoding"), "gzip");
  ASSERT_TRUE(looksLikeGzip(whole.body)) << "the body is not decoded";
  EXPECT_TRUE(gzipDecompress(whole.body, 1u << 20) == plain);
  EXPECT_EQ(whole.contentLength, whole.body.size());
  EXPECT_EQ(lastReceived, whole.body.size());
  EXPECT_EQ(lastTotal, whole.body.size()) << "the announced length counts the bytes handed over";

  // A range continues the same bytes: part + rest == whole.
  const std::size_t half = whole.body.size() / 2;
  raw.rangeStart = half;
  const HttpResponse rest = client.send(raw);
  EXPECT_EQ(rest.status, 206);
  EXPECT_TRUE(whole.body.substr(0, half) + rest.body == whole.body);

  // A caller's own Accept-Encoding is sent, yet the body stays undecoded.
  HttpRequest asking = quickRequest(server.url("/film.mkv"));
  asking.rawBody = true;
  asking.headers = {{"Accept-Encoding", "gzip"}};
  const HttpResponse asked = client.send(asking);
  EXPECT_TRUE(asked.body == whole.body);

  // The cap counts raw bytes too.
  HttpRequest capped = quickRequest(server.url("/film.mkv"));
  capped.rawBody = true;
  capped.maxBodyBytes = whole.body.size() - 1;
  try {
    client.send(capped);
    ADD_FAILURE() << "expected tooLarge";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpErrorKind::tooLarge);
  }

  // The default mode still decodes the same route.
  EXPECT_TRUE(client.send(quickRequest(server.url("/film.mkv"))).body == plain);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].header("accept-encoding"), std::nullopt) << requests[0].rawHeaders;
  EXPECT_EQ(requests[1].header("accept-encoding"), std::nullopt);
  EXPECT_EQ(requests[1].header("range"), "bytes=" + std::to_string(half) + "-");
  EXPECT_EQ(requests[2].header("accept-encoding"), "gzip");
  EXPECT_NE(requests[4].header("accept-encoding").value_or("").find("gzip"), std::string::npos);
}

TEST(HttpClient, FollowsRedirectsUpToTheLimit) {
  ScriptedHttpServer server;
  // /hop/N redirects to /hop/N-1; /hop/0 answers.
  server.route("/hop/", [] {
    Route r = Route::dynamic([](const test::RecordedRequest& req) {
      const int n = std::stoi(req.path.substr(5));
      return n == 0 ? Route::text(200, "arrived") : Route::redirect(n % 2 ? 302 : 301, "/hop/" + std::to_string(n - 1));
    });
    r.prefix = true;
    return r;
  }());
  server.start();
  HttpClient client;
  struct Row {
    int hops;
    int maxRedirects;
    bool ok;
  };
  for (const Row& row : {Row{0, 5, true}, Row{5, 5, true}, Row{6, 5, false}, Row{1, 0, false}, Row{2, 2, true}}) {
    SCOPED_TRACE("hops " + std::to_string(row.hops) + " max " + std::to_string(row.maxRedirects));
    HttpRequest request = quickRequest(server.url("/hop/" + std::to_string(row.hops)));
    request.maxRedirects = row.maxRedirects;
    if (row.ok) {
      const HttpResponse response = client.send(request);
      EXPECT_EQ(response.status, 200);
      EXPECT_EQ(response.body, "arrived") << "bodies of redirect responses are not kept";
      EXPECT_EQ(response.finalUrl, server.url("/hop/0"));
      EXPECT_EQ(response.header("location"), std::nullopt) << "headers are those of the final response";
    } else {
      try {
        client.send(request);
        ADD_FAILURE() << "expected tooManyRedirects";
      } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpErrorKind::tooManyRedirects) << e.what();
      }
    }
  }
}

TEST(HttpClient, FailuresMapToKindsAndNeverQuoteTheUrl) {
  struct Row {
    const char* name;
    Route route;
    HttpRequest (*tweak)(HttpRequest);
    HttpErrorKind kind;
    milliseconds atLeast;
    milliseconds below;
  };
  const auto same = [](HttpRequest r) { return r; };
  const auto idle300 = [](HttpRequest r) {
    r.idleTimeout = milliseconds(300);
    return r;
  };
  const auto cap1M = [](HttpRequest r) {
    r.maxBodyBytes = 1u << 20;
    return r;
  };
  const std::string twoMiB = patterned(2u << 20);
  // Upper bounds only prove that nothing waits for the 20 s stall or the
  // default time-outs; they are loose so a loaded sanitizer run stays green.
  const std::vector<Row> rows = {
      {"stall in the body past the idle limit",
       [] {
         Route r = Route::text(200, patterned(1000));
         r.stallAfter = 10;
         return r;
       }(),
       idle300, HttpErrorKind::timeout, milliseconds(300), milliseconds(5000)},
      {"stall before the status line past the idle limit",
       [] {
         Route r = Route::text(200, "late");
         r.headDelay = milliseconds(20'000);
         return r;
       }(),
       idle300, HttpErrorKind::timeout, milliseconds(300), milliseconds(5000)},
      {"drip that never idles but exceeds the total time",
       [] {
         Route r = Route::text(200, patterned(100));
         r.chunkSize = 1;
         r.chunkDelay = milliseconds(50);
         return r;
       }(),
       [](HttpRequest r) {
         r.idleTimeout = milliseconds(300);
         r.totalTimeout = milliseconds(500);
         return r;
       },
       // curl's clock and ours differ by a millisecond or so.
       HttpErrorKind::timeout, milliseconds(450), milliseconds(5000)},
      {"redirect to file:// is refused", Route::redirect(302, "file:///etc/passwd"), same,
       HttpErrorKind::unsupportedScheme, milliseconds(0), milliseconds(5000)},
      {"redirect to ftp:// is refused", Route::redirect(301, "ftp://127.0.0.1/list.m3u"), same,
       HttpErrorKind::unsupportedScheme, milliseconds(0), milliseconds(5000)},
      {"redirect loop", Route::redirect(302, "/r"), same, HttpErrorKind::tooManyRedirects, milliseconds(0),
       milliseconds(5000)},
      {"connection closed mid-body",
       [] {
         Route r = Route::text(200, patterned(5000));
         r.closeAfter = 2000;
         return r;
       }(),
       same, HttpErrorKind::network, milliseconds(0), milliseconds(5000)},
      {"Content-Length announcing more than is sent",
       [] {
         Route r = Route::text(200, patterned(100));
         r.contentLength = 5000;
         return r;
       }(),
       same, HttpErrorKind::network, milliseconds(0), milliseconds(5000)},
      {"honest Content-Length above the cap", Route::text(200, twoMiB), cap1M, HttpErrorKind::tooLarge, milliseconds(0),
       milliseconds(5000)},
      // The announced length is refused before the body: the server stalls
      // after the head, yet the request fails at once.
      {"announced length above the cap fails before the body",
       [] {
         Route r = Route::text(200, "x");
         r.contentLength = 1u << 30;
         r.stallAfter = 0;
         return r;
       }(),
       same, HttpErrorKind::tooLarge, milliseconds(0), milliseconds(5000)},
      {"no Content-Length, body above the cap",
       [&] {
         Route r = Route::text(200, twoMiB);
         r.noContentLength = true;
         return r;
       }(),
       cap1M, HttpErrorKind::tooLarge, milliseconds(0), milliseconds(5000)},
      {"chunked body above the cap",
       [&] {
         Route r = Route::text(200, twoMiB);
         r.chunked = true;
         r.chunkSize = 64 * 1024;
         return r;
       }(),
       cap1M, HttpErrorKind::tooLarge, milliseconds(0), milliseconds(5000)},
      // 8 MiB of zeros compress to a few kilobytes: the cap counts decoded bytes.
      {"gzip bomb",
       [] {
         Route r = Route::text(200, std::string(8u << 20, '\0'));
         r.gzip = true;
         return r;
       }(),
       cap1M, HttpErrorKind::tooLarge, milliseconds(0), milliseconds(5000)},
  };
  HttpClient client;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedHttpServer server;
    server.route("/r", row.route);
    server.start();
    // Credentials in the URL must not leak into messages.
    const std::string url = "http://alice:s3cret@127.0.0.1:" + std::to_string(server.port()) + "/r?password=hunter2";
    const auto start = Clock::now();
    try {
      client.send(row.tweak(quickRequest(url)));
      ADD_FAILURE() << "expected " << httpErrorKindName(row.kind);
    } catch (const HttpError& e) {
      const milliseconds took = since(start);
      EXPECT_EQ(httpErrorKindName(e.kind()), httpErrorKindName(row.kind)) << e.what();
      EXPECT_GE(took, row.atLeast);
      EXPECT_LT(took, row.below);
      const std::string message = e.what();
      EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
      EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
      EXPECT_FALSE(message.empty());
    }
  }
}

// A zlib stream (the "deflate" content coding).
std::string zlibCompress(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), 6);
  out.resize(size);
  return out;
}

// A bare deflate stream, as some servers send "deflate" (no zlib header).
std::string rawDeflateCompress(const std::string& data) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// A compressed body that stops before the end of its stream is a cut-off
// answer, however the HTTP framing ended; a whole one decodes.
TEST(HttpClient, CompressedBodyCutShortFailsAsNetwork) {
  const std::string plain = patterned(100'000);
  const std::string gz = gzipCompress(plain, 6);
  const std::string zl = zlibCompress(plain);
  const std::string raw = rawDeflateCompress(plain);
  struct Row {
    const char* name;
    const char* encoding;
    std::string body;
    bool noContentLength;
    bool chunked;
    std::optional<std::string> decoded;  // nothing: fails as network
  };
  const std::vector<Row> rows = {
      {"gzip cut in the data, end at close", "gzip", gz.substr(0, gz.size() / 2), true, false, std::nullopt},
      {"gzip cut in the trailer, end at close", "gzip", gz.substr(0, gz.size() - 4), true, false, std::nullopt},
      {"gzip cut, honest Content-Length", "gzip", gz.substr(0, gz.size() / 2), false, false, std::nullopt},
      {"gzip cut, chunked", "gzip", gz.substr(0, gz.size() / 3), false, true, std::nullopt},
      {"gzip header only", "gzip", gz.substr(0, 10), false, false, std::nullopt},
      {"deflate cut", "deflate", zl.substr(0, zl.size() - 2), true, false, std::nullopt},
      {"gzip whole, end at close", "gzip", gz, true, false, plain},
      {"two gzip members", "gzip", gz + gzipCompress("tail", 6), false, true, plain + "tail"},
      {"deflate whole", "deflate", zl, false, false, plain},
      {"x-gzip whole", "x-gzip", gz, false, false, plain},
      {"empty gzip body", "gzip", "", false, false, ""},
      {"bare deflate whole", "Deflate", raw, false, false, plain},
      {"bare deflate cut", "deflate", raw.substr(0, raw.size() / 2), true, false, std::nullopt},
  };
  HttpClient client;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedHttpServer server;
    Route route = Route::text(200, row.body);
    route.headers.emplace_back("Content-Encoding", row.encoding);
    route.noContentLength = row.noContentLength;
    route.chunked = row.chunked;
    route.chunkSize = 7'000;
    server.route("/list.m3u", route);
    server.start();
    std::string sunk;
    const auto sink = [&sunk](std::string_view chunk) {
      EXPECT_LE(chunk.size(), 16u * 1024);
      sunk.append(chunk);
    };
    try {
      const HttpResponse response = client.send(quickRequest(server.url("/list.m3u")), nullptr, {}, sink);
      if (!row.decoded) {
        ADD_FAILURE() << "accepted as complete: " << sunk.size() << " bytes";
        continue;
      }
      EXPECT_EQ(sunk.size(), row.decoded->size());
      EXPECT_TRUE(sunk == *row.decoded);
      EXPECT_EQ(response.status, 200);
    } catch (const HttpError& e) {
      EXPECT_FALSE(row.decoded.has_value()) << e.what();
      EXPECT_EQ(httpErrorKindName(e.kind()), "network") << e.what();
    }
  }
}

TEST(HttpClient, RefusedUrlsAndPortsFailWithoutATransfer) {
  struct Row {
    std::string url;
    HttpErrorKind kind;
  };
  ScriptedHttpServer server;
  server.route("/x", Route::text(200, "x"));
  server.start();
  const RefusingPort refusing;
  const std::vector<Row> rows = {
      {"file:///etc/passwd", HttpErrorKind::unsupportedScheme},
      {"FILE:///etc/passwd", HttpErrorKind::unsupportedScheme},
      {"ftp://127.0.0.1:" + std::to_string(server.port()) + "/x", HttpErrorKind::unsupportedScheme},
      {"gopher://127.0.0.1:" + std::to_string(server.port()) + "/x", HttpErrorKind::unsupportedScheme},
      {"127.0.0.1:" + std::to_string(server.port()) + "/x", HttpErrorKind::unsupportedScheme},
      {"", HttpErrorKind::unsupportedScheme},
      {refusing.url("/"), HttpErrorKind::network},
  };
  HttpClient client;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    try {
      client.send(quickRequest(row.url));
      ADD_FAILURE() << "expected " << httpErrorKindName(row.kind);
    } catch (const HttpError& e) {
      EXPECT_EQ(httpErrorKindName(e.kind()), httpErrorKindName(row.kind)) << e.what();
    }
  }
  EXPECT_EQ(server.connectionCount(), 0u);
}

TEST(HttpClient, ConnectTimeoutEndsAHangingHandshake) {
  const HangingListener listener;
  HttpRequest request = quickRequest("http://127.0.0.1:" + std::to_string(listener.port()) + "/");
  request.connectTimeout = milliseconds(300);
  request.idleTimeout = milliseconds(5'000);
  const auto start = Clock::now();
  try {
    HttpClient().send(request);
    ADD_FAILURE() << "expected timeout";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpErrorKind::timeout) << e.what();
  }
  EXPECT_GE(since(start), milliseconds(250));
  EXPECT_LT(since(start), milliseconds(2'000));
}

TEST(HttpClient, CancelFromAnotherThreadReturnsWithin100Ms) {
  struct Row {
    const char* name;
    Route route;
  };
  const std::vector<Row> rows = {
      {"server silent before the status line",
       [] {
         Route r = Route::text(200, "x");
         r.headDelay = milliseconds(30'000);
         return r;
       }()},
      {"server stalled mid-body",
       [] {
         Route r = Route::text(200, patterned(10'000));
         r.stallAfter = 100;
         return r;
       }()},
      {"slow drip",
       [] {
         Route r = Route::text(200, patterned(10'000));
         r.chunkSize = 10;
         r.chunkDelay = milliseconds(20);
         return r;
       }()},
  };
  HttpClient client;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedHttpServer server;
    server.route("/r", row.route);
    server.start();
    CancelToken token;
    HttpRequest request = quickRequest(server.url("/r"));
    request.idleTimeout = milliseconds(20'000);
    request.totalTimeout = milliseconds(30'000);
    std::atomic<std::int64_t> cancelledAt{0};
    std::thread canceller([&] {
      server.waitForRequests(1, milliseconds(5'000));
      // Past curl's own short start-up timers, so that only the cancel can
      // wake the waiting client.
      std::this_thread::sleep_for(milliseconds(400));
      cancelledAt = Clock::now().time_since_epoch().count();
      token.cancel();
    });
    try {
      client.send(request, &token);
      ADD_FAILURE() << "expected cancelled";
    } catch (const HttpError& e) {
      const auto returnedAt = Clock::now();
      EXPECT_EQ(e.kind(), HttpErrorKind::cancelled) << e.what();
      canceller.join();
      const auto latency =
          std::chrono::duration_cast<milliseconds>(returnedAt - Clock::time_point(Clock::duration(cancelledAt.load())));
      EXPECT_LT(latency, milliseconds(100)) << latency.count() << " ms";
    }
    if (canceller.joinable()) canceller.join();
  }

  // A token that already fired stops the request before it is sent.
  ScriptedHttpServer server;
  server.route("/r", Route::text(200, "x"));
  server.start();
  CancelToken fired;
  fired.cancel();
  try {
    client.send(quickRequest(server.url("/r")), &fired);
    ADD_FAILURE() << "expected cancelled";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpErrorKind::cancelled);
  }
  EXPECT_EQ(server.connectionCount(), 0u);
}

TEST(HttpClient, ProgressIsMonotonicAndEndsAtTheBodySize) {
  struct Row {
    const char* name;
    Route route;
    std::optional<std::uint64_t> total;
  };
  const std::string body = patterned(256 * 1024);
  const std::vector<Row> rows = {
      {"Content-Length known",
       [&] {
         Route r = Route::text(200, body);
         r.chunkSize = 16 * 1024;
         r.chunkDelay = milliseconds(2);
         return r;
       }(),
       body.size()},
      {"chunked, length unknown",
       [&] {
         Route r = Route::text(200, body);
         r.chunked = true;
         r.chunkSize = 10'000;
         return r;
       }(),
       std::nullopt},
      // The announced length is of the encoded body: no total for decoded bytes.
      {"gzip, decoded size unknown",
       [&] {
         Route r = Route::text(200, body);
         r.gzip = true;
         return r;
       }(),
       std::nullopt},
      {"empty body", Route::text(200, ""), 0u},
  };
  HttpClient client;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedHttpServer server;
    server.route("/r", row.route);
    server.start();
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> calls;
    const HttpResponse response = client.send(
        quickRequest(server.url("/r")), nullptr,
        [&](std::uint64_t received, std::optional<std::uint64_t> total) { calls.emplace_back(received, total); });
    ASSERT_FALSE(calls.empty());
    for (std::size_t i = 1; i < calls.size(); ++i) {
      EXPECT_GE(calls[i].first, calls[i - 1].first) << "call " << i;
    }
    for (const auto& call : calls) EXPECT_EQ(call.second, row.total);
    EXPECT_EQ(calls.back().first, response.body.size());
    if (!row.route.body.empty()) {
      EXPECT_GT(calls.size(), 1u) << "progress is reported while bytes arrive";
    }
  }
}

TEST(HttpClient, SinkReceivesTheBodyAndItsExceptionsPropagate) {
  ScriptedHttpServer server;
  const std::string body = patterned(300'000);
  Route r = Route::text(200, body);
  r.chunkSize = 30'000;
  server.route("/file", r);
  server.start();
  HttpClient client;

  std::string streamed;
  const HttpResponse response =
      client.send(quickRequest(server.url("/file")), nullptr, {}, [&](std::string_view chunk) { streamed += chunk; });
  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(response.body.empty());
  EXPECT_TRUE(streamed == body);

  struct DiskFull : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  std::size_t calls = 0;
  EXPECT_THROW(client.send(quickRequest(server.url("/file")), nullptr, {},
                           [&](std::string_view) {
                             if (++calls == 2) throw DiskFull("disk full");
                           }),
               DiskFull);
  EXPECT_EQ(calls, 2u) << "the transfer stops at the first exception";

  // The cap applies to streamed bodies too.
  HttpRequest capped = quickRequest(server.url("/file"));
  capped.maxBodyBytes = 100'000;
  std::size_t sunk = 0;
  try {
    client.send(capped, nullptr, {}, [&](std::string_view chunk) { sunk += chunk.size(); });
    ADD_FAILURE() << "expected tooLarge";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.kind(), HttpErrorKind::tooLarge);
  }
  EXPECT_LE(sunk, 100'000u);
}

TEST(HttpClient, HeadCallbackSeesTheFinalHeadBeforeTheBody) {
  ScriptedHttpServer server;
  Route file = Route::text(200, patterned(50'000));
  file.chunkSize = 10'000;
  file.chunked = true;
  server.route("/file", file);
  server.route("/moved", Route::redirect(302, "/file"));
  Route zipped = Route::text(200, patterned(20'000));
  zipped.gzip = true;
  server.route("/zipped", zipped);
  server.route("/gone", Route::text(410, "gone"));
  server.start();
  HttpClient client;

  // After a redirect: one call, for the final response, before any body.
  std::vector<HttpResponseHead> heads;
  std::size_t bodyBeforeHead = 0;
  std::size_t body = 0;
  client.send(
      quickRequest(server.url("/moved")), nullptr, {},
      [&](std::string_view chunk) {
        if (heads.empty()) bodyBeforeHead += chunk.size();
        body += chunk.size();
      },
      [&](const HttpResponseHead& head) { heads.push_back(head); });
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0].status, 200);
  EXPECT_EQ(heads[0].header("transfer-encoding"), "chunked");
  EXPECT_EQ(heads[0].contentLength, std::nullopt);
  EXPECT_EQ(bodyBeforeHead, 0u);
  EXPECT_EQ(body, 50'000u);

  heads.clear();
  client.send(quickRequest(server.url("/zipped")), nullptr, {}, {},
              [&](const HttpResponseHead& head) { heads.push_back(head); });
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_TRUE(heads[0].contentEncoded);
  EXPECT_TRUE(heads[0].contentLength);

  // Throwing refuses the body: the exception comes out of send().
  struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  std::size_t sunk = 0;
  EXPECT_THROW(
      client.send(
          quickRequest(server.url("/gone")), nullptr, {}, [&](std::string_view chunk) { sunk += chunk.size(); },
          [](const HttpResponseHead& head) {
            if (head.status != 200) throw Refused("status");
          }),
      Refused);
  EXPECT_EQ(sunk, 0u);
}

TEST(HttpClient, ConcurrentRequestsFromSeveralThreadsGetTheirOwnAnswers) {
  ScriptedHttpServer server;
  Route echo = Route::dynamic([](const test::RecordedRequest& req) {
    Route r = Route::text(200, "you asked for " + req.target);
    r.chunkSize = 7;
    r.chunkDelay = milliseconds(1);
    return r;
  });
  echo.prefix = true;
  server.route("/", echo);
  server.start();
  const HttpClient client;
  std::vector<std::future<int>> results;
  for (int t = 0; t < 8; ++t) {
    results.push_back(std::async(std::launch::async, [&, t] {
      int good = 0;
      for (int i = 0; i < 5; ++i) {
        const std::string target = "/item/" + std::to_string(t) + "/" + std::to_string(i);
        const HttpResponse response = client.send(quickRequest(server.url(target)));
        good += response.body == "you asked for " + target ? 1 : 0;
      }
      return good;
    }));
  }
  for (auto& result : results) EXPECT_EQ(result.get(), 5);
  EXPECT_EQ(server.requestCount(), 40u);
}

}  // namespace
}  // namespace tavero
