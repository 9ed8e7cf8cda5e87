// "load": a whole playlist load over loopback HTTP, as the user meets it:
// download with the parse while it arrives, catalog, then the snapshot
// write. Beside it, download_ms is a plain read of the same body from the
// same server in the same run, and ready_ms the time until the playlist and
// its catalog are ready (what the home waits for); list_rss_mb is the memory
// the loaded list keeps. The server runs in a child process, so the memory
// measured is the loader's alone.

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
using tavero::bench::median;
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

// A plain read of the whole body: the wire alone.
double plainDownloadMs(const std::string& url, std::size_t expectedBytes) {
  tavero::HttpRequest request;
  request.url = url;
  request.maxBodyBytes = tavero::PlaylistLoaderOptions{}.maxBodyBytes;
  // Read the way the loader reads.
  request.receiveBufferBytes = tavero::PlaylistLoaderOptions{}.receiveBufferBytes;
  std::size_t bytes = 0;
  Stopwatch plain;
  (void)tavero::HttpClient().send(request, nullptr, {}, [&bytes](std::string_view chunk) { bytes += chunk.size(); });
  const double ms = plain.ms();
  if (bytes != expectedBytes) throw std::runtime_error("the plain read fell short");
  return ms;
}

int runLoad(const Args& args) {
  std::string file;
  bool snapshot = true;
  int runs = 1;
  bool usage = args.empty();
  for (std::size_t i = 0; i < args.size() && !usage; ++i) {
    if (args[i] == "--no-snapshot") {
      snapshot = false;
    } else if (args[i] == "--runs" && i + 1 < args.size()) {
      runs = std::max(1, std::atoi(args[++i].c_str()));
    } else if (file.empty() && args[i].rfind("--", 0) != 0) {
      file = args[i];
    } else {
      usage = true;
    }
  }
  if (usage || file.empty()) {
    std::fprintf(stderr, "usage: tavero-bench load FILE [--no-snapshot] [--runs N]\n");
    return 2;
  }
  const auto bodyBytes = static_cast<std::size_t>(fs::file_size(file));
  const double bodyMb = static_cast<double>(bodyBytes) / (1024.0 * 1024.0);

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

  // Each run times a plain read of the body and then the load, one right
  // after the other. The very first read of the body is several times
  // slower than the later ones (and flatters the load that follows it):
  // the medians over several runs show the steady state, and the first
  // run's figures are printed apart.
  std::vector<double> downloads;
  std::vector<double> readies;
  std::vector<double> ratios;
  std::vector<double> afterLastByte;
  std::vector<double> snapshotWrites;
  std::vector<double> totals;
  double baselineMb = 0;
  double listMb = 0;
  double peakMb = 0;
  std::size_t entries = 0;
  for (int run = 0; run < runs; ++run) {
    const double downloadMs = plainDownloadMs(source.url(), bodyBytes);
    if (run == 0) baselineMb = statusMb("VmRSS");
    double wireMs = 0;
    Stopwatch watch;
    const tavero::SyncPlaylistLoader loader;
    // Ready: the playlist and its catalog, what the home shows; the
    // snapshot is written after that.
    const tavero::Playlist playlist = loader.load(
        source,
        [&](const tavero::PlaylistLoadProgress& p) {
          if (p.stage == tavero::PlaylistLoadStage::processing) wireMs = watch.ms();
        },
        std::nullopt);
    const double readyMs = watch.ms();
    // What the loaded list keeps: the first run's memory over the
    // process's before it, once the loader has let go of its buffers.
    if (run == 0) listMb = statusMb("VmRSS") - baselineMb;
    if (snapshot) {
      tavero::writePlaylistSnapshotSync(tavero::SnapshotTarget{snapshotPath, tavero::bench::benchSeal()}, playlist);
    }
    const double totalMs = watch.ms();
    if (run == 0) peakMb = statusMb("VmHWM");
    entries = playlist.channels().size();
    downloads.push_back(downloadMs);
    readies.push_back(readyMs);
    ratios.push_back(readyMs / std::max(downloadMs, 0.001));
    afterLastByte.push_back(readyMs - wireMs);
    snapshotWrites.push_back(totalMs - readyMs);
    totals.push_back(totalMs);
  }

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
    if (again.channels().size() != entries) throw std::runtime_error("the lists differ");
  }

  server.stop();
  const bool written = snapshot && fs::exists(snapshotPath);
  std::error_code ignored;
  fs::remove_all(scratch, ignored);

  // Times are medians over the runs; memory figures are the first run's.
  tavero::bench::printResult("load", static_cast<long long>(entries), median(totals),
                             {{"runs", std::to_string(runs)},
                              {"download_ms", formatMs(median(downloads))},
                              {"ready_ms", formatMs(median(readies))},
                              {"ready_over_download", fixed2(median(ratios))},
                              {"ratio_min", fixed2(*std::min_element(ratios.begin(), ratios.end()))},
                              {"ratio_max", fixed2(*std::max_element(ratios.begin(), ratios.end()))},
                              {"first_download_ms", formatMs(downloads.front())},
                              {"first_ready_ms", formatMs(readies.front())},
                              {"after_last_byte_ms", formatMs(median(afterLastByte))},
                              {"whole_body_ready_ms", formatMs(wholeBodyReadyMs)},
                              {"snapshot_write_ms", formatMs(median(snapshotWrites))},
                              {"snapshot", written ? "written" : "none"},
                              {"body_mb", fixed1(bodyMb)},
                              {"baseline_rss_mb", fixed1(baselineMb)},
                              {"list_rss_mb", fixed1(listMb)},
                              {"peak_over_body", fixed1((peakMb - baselineMb) / bodyMb)}});
  return 0;
}

}  // namespace

TAVERO_BENCH_COMMAND("load",
                     "FILE [--no-snapshot] [--runs N]  load FILE over loopback HTTP: download, parse, catalog, "
                     "snapshot write (the server runs in a child process); times are medians of N runs",
                     runLoad);
