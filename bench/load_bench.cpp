// "load": a whole playlist load over loopback HTTP, as the user meets it:
// download with the parse while it arrives, catalog, then the snapshot
// write. Beside it, download_ms is a plain read of the same body from the
// same server in the same run, and ready_ms the time until the playlist and
// its catalog are ready (what the home waits for). The server runs in a
// child process, so the peak memory measured is the loader's alone.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench.h"
#include "child_http_server.h"
#include "m3u/m3u_parser.h"
#include "models/playlist_snapshot.h"
#include "net/http_client.h"
#include "sources/playlist_loader.h"
#include "util/atomic_file.h"
#include "util/utf8.h"

namespace {

using tavero::bench::Args;
using tavero::bench::formatMs;
using tavero::bench::Stopwatch;
namespace fs = std::filesystem;

double statusMb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtod(line.c_str() + prefix.size(), nullptr) / 1024.0;
  }
  return 0;
}

std::string fixed1(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", value);
  return buf;
}

std::string fixed2(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  return buf;
}

int runLoad(const Args& args) {
  if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "--no-snapshot")) {
    std::fprintf(stderr, "usage: tavero-bench load FILE [--no-snapshot]\n");
    return 2;
  }
  const std::string file = args[0];
  const bool snapshot = args.size() == 1;
  const auto bodyBytes = static_cast<double>(fs::file_size(file));

  tavero::bench::ChildHttpServer server([&file] {
    auto bytes = tavero::readFileIfExists(file, std::size_t{4} << 30);
    if (!bytes) throw std::runtime_error("unreadable");
    return tavero::bench::ServedBody{"audio/x-mpegurl", std::move(*bytes), {}};
  });
  const std::uint16_t port = server.port();

  std::string scratch = (fs::temp_directory_path() / "tavero-bench-XXXXXX").string();
  if (!mkdtemp(scratch.data())) throw std::runtime_error("cannot create a scratch folder");
  const tavero::M3uUrlSource source("BENCH", "bench", "http://127.0.0.1:" + std::to_string(port) + "/list.m3u");
  const fs::path snapshotPath = fs::path(scratch) / tavero::playlistSnapshotFileName(tavero::playlistCacheKey(source));

  // The wire alone: a plain read of the same body from the same server.
  double downloadMs = 0;
  {
    tavero::HttpRequest request;
    request.url = source.url();
    request.maxBodyBytes = tavero::PlaylistLoaderOptions{}.maxBodyBytes;
    std::size_t bytes = 0;
    Stopwatch plain;
    (void)tavero::HttpClient().send(request, nullptr, {}, [&bytes](std::string_view chunk) { bytes += chunk.size(); });
    downloadMs = plain.ms();
    if (bytes != static_cast<std::size_t>(bodyBytes)) throw std::runtime_error("the plain read fell short");
  }

  const double baselineMb = statusMb("VmRSS");
  double wireMs = 0;
  Stopwatch watch;
  const tavero::SyncPlaylistLoader loader;
  // Ready: the playlist and its catalog, what the home shows; the snapshot is
  // written after that.
  const tavero::Playlist playlist = loader.load(
      source,
      [&](const tavero::PlaylistLoadProgress& p) {
        if (p.stage == tavero::PlaylistLoadStage::processing) wireMs = watch.ms();
      },
      std::nullopt);
  const double readyMs = watch.ms();
  if (snapshot) {
    tavero::writePlaylistSnapshotSync(tavero::SnapshotTarget{snapshotPath, tavero::bench::benchSeal()}, playlist);
  }
  const double totalMs = watch.ms();
  const double peakMb = statusMb("VmHWM");

  // For comparison, the same list made ready the way that waits for the
  // last byte: the whole body kept, then decoded and parsed, then the
  // catalog (after the peak memory was taken).
  double wholeBodyReadyMs = 0;
  {
    tavero::HttpRequest request;
    request.url = source.url();
    request.maxBodyBytes = tavero::PlaylistLoaderOptions{}.maxBodyBytes;
    std::string body;
    Stopwatch whole;
    (void)tavero::HttpClient().send(request, nullptr, {}, [&body](std::string_view chunk) { body.append(chunk); });
    const tavero::Playlist again = tavero::M3uParser().parse(tavero::decodeUtf8Lenient(std::move(body)));
    (void)again.catalog();
    wholeBodyReadyMs = whole.ms();
    if (again.channels().size() != playlist.channels().size()) throw std::runtime_error("the lists differ");
  }

  server.stop();
  const bool written = snapshot && fs::exists(snapshotPath);
  std::error_code ignored;
  fs::remove_all(scratch, ignored);

  tavero::bench::printResult("load", static_cast<long long>(playlist.channels().size()), totalMs,
                             {{"download_ms", formatMs(downloadMs)},
                              {"ready_ms", formatMs(readyMs)},
                              {"ready_over_download", fixed2(readyMs / std::max(downloadMs, 0.001))},
                              {"after_last_byte_ms", formatMs(readyMs - wireMs)},
                              {"whole_body_ready_ms", formatMs(wholeBodyReadyMs)},
                              {"snapshot_write_ms", formatMs(totalMs - readyMs)},
                              {"snapshot", written ? "written" : "none"},
                              {"body_mb", fixed1(bodyBytes / (1024.0 * 1024.0))},
                              {"baseline_rss_mb", fixed1(baselineMb)},
                              {"peak_over_body", fixed1((peakMb - baselineMb) / (bodyBytes / (1024.0 * 1024.0)))}});
  return 0;
}

}  // namespace

TAVERO_BENCH_COMMAND("load",
                     "FILE [--no-snapshot]  load FILE over loopback HTTP: download, parse, catalog, snapshot write "
                     "(the server runs in a child process)",
                     runLoad);
