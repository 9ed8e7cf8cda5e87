// "load": a whole playlist load over loopback HTTP, as the user meets it:
// download, decode, parse, catalog and snapshot write. The server runs in a
// child process, so the peak memory measured is the loader's alone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench.h"
#include "models/playlist_snapshot.h"
#include "sources/playlist_loader.h"
#include "util/atomic_file.h"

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

// Serves FILE to every connection until the parent closes its end of
// `done`: a plain blocking server, so the figures measure the loader rather
// than the server. The port goes to the parent through `portPipe`.
[[noreturn]] void serveChild(const std::string& file, int portPipe, int done) {
  auto bytes = tavero::readFileIfExists(file, std::size_t{4} << 30);
  if (!bytes) _exit(1);
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: audio/x-mpegurl\r\nContent-Length: " + std::to_string(bytes->size()) +
      "\r\nConnection: close\r\n\r\n";
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    _exit(1);
  }
  const std::uint16_t port = ntohs(addr.sin_port);
  if (write(portPipe, &port, sizeof port) != static_cast<ssize_t>(sizeof port)) _exit(1);
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {done, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) _exit(0);  // the parent is done
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    char request[8192];
    (void)::recv(client, request, sizeof request, 0);  // one request per connection
    const auto sendAll = [client](std::string_view data) {
      while (!data.empty()) {
        const ssize_t n = ::send(client, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        data.remove_prefix(static_cast<std::size_t>(n));
      }
    };
    sendAll(head);
    sendAll(*bytes);
    ::close(client);
  }
}

int runLoad(const Args& args) {
  if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "--no-snapshot")) {
    std::fprintf(stderr, "usage: tavero-bench load FILE [--no-snapshot]\n");
    return 2;
  }
  const std::string file = args[0];
  const bool snapshot = args.size() == 1;
  const auto bodyBytes = static_cast<double>(fs::file_size(file));

  int portPipe[2];
  int donePipe[2];
  if (pipe(portPipe) != 0 || pipe(donePipe) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    close(portPipe[0]);
    close(donePipe[1]);
    serveChild(file, portPipe[1], donePipe[0]);
  }
  close(portPipe[1]);
  close(donePipe[0]);
  std::uint16_t port = 0;
  if (read(portPipe[0], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) {
    throw std::runtime_error("the server did not start");
  }
  close(portPipe[0]);

  std::string scratch = (fs::temp_directory_path() / "tavero-bench-XXXXXX").string();
  if (!mkdtemp(scratch.data())) throw std::runtime_error("cannot create a scratch folder");
  const tavero::M3uUrlSource source("BENCH", "bench", "http://127.0.0.1:" + std::to_string(port) + "/list.m3u");
  const fs::path snapshotPath = fs::path(scratch) / tavero::playlistSnapshotFileName(tavero::playlistCacheKey(source));

  const double baselineMb = statusMb("VmRSS");
  double downloadMs = 0;
  Stopwatch watch;
  const tavero::SyncPlaylistLoader loader;
  const tavero::Playlist playlist = loader.load(
      source,
      [&](const tavero::PlaylistLoadProgress& p) {
        if (p.stage == tavero::PlaylistLoadStage::processing) downloadMs = watch.ms();
      },
      snapshot ? std::optional<tavero::SnapshotTarget>(tavero::SnapshotTarget{snapshotPath, tavero::bench::benchSeal()})
               : std::nullopt);
  const double totalMs = watch.ms();
  const double peakMb = statusMb("VmHWM");

  close(donePipe[1]);
  int status = 0;
  waitpid(child, &status, 0);
  const bool written = snapshot && fs::exists(snapshotPath);
  std::error_code ignored;
  fs::remove_all(scratch, ignored);

  tavero::bench::printResult("load", static_cast<long long>(playlist.channels().size()), totalMs,
                             {{"download_ms", formatMs(downloadMs)},
                              {"processing_ms", formatMs(totalMs - downloadMs)},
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
