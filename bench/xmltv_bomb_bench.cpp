// "xmltv-bomb": the guide loader against a gzip bomb over loopback HTTP: a
// file of a few MB that unpacks to gigabytes of one programme repeated, on
// a channel the playlist has, inside the guide's window, with the loader's
// real limits. The bomb is made and served by a child process, so the peak
// memory measured is the loader's alone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "bench.h"
#include "epg/epg_loader.h"
#include "support/gzip_bomb.h"
#include "util/instant.h"

namespace {

using tavero::bench::Args;
using tavero::bench::formatMs;
using tavero::bench::Stopwatch;

std::string fixed1(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", value);
  return buf;
}

// Makes the bomb, reports its sizes and port through `infoPipe`, and serves
// it to every connection until the parent closes `done`.
[[noreturn]] void serveBomb(std::uint64_t decodedBytes, int infoPipe, int done) {
  const tavero::test::XmltvBomb bomb = tavero::test::xmltvBomb("bomb.tv", decodedBytes);
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                           std::to_string(bomb.gzip.size()) + "\r\nConnection: close\r\n\r\n";
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    _exit(1);
  }
  const std::uint64_t info[4] = {ntohs(addr.sin_port), bomb.gzip.size(), bomb.decodedBytes, bomb.programmes};
  if (write(infoPipe, info, sizeof info) != static_cast<ssize_t>(sizeof info)) _exit(1);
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
    sendAll(bomb.gzip);
    ::close(client);
  }
}

int runBomb(const Args& args) {
  std::uint64_t decodedMb = 4096;
  double maxRssMb = 0;  // 0: no check
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--max-rss-mb" && i + 1 < args.size()) {
      maxRssMb = std::strtod(args[++i].c_str(), nullptr);
    } else {
      decodedMb = std::strtoull(args[i].c_str(), nullptr, 10);
    }
  }
  if (decodedMb == 0) throw std::invalid_argument("usage: xmltv-bomb [DECODED_MB=4096] [--max-rss-mb M]");

  int infoPipe[2];
  int donePipe[2];
  if (pipe(infoPipe) != 0 || pipe(donePipe) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    close(infoPipe[0]);
    close(donePipe[1]);
    serveBomb(decodedMb << 20, infoPipe[1], donePipe[0]);
  }
  close(infoPipe[1]);
  close(donePipe[0]);
  std::uint64_t info[4] = {};
  if (read(infoPipe[0], info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
    throw std::runtime_error("the server did not start");
  }
  close(infoPipe[0]);

  // The application's filter: a playlist of a thousand channels, the bomb's
  // among them, and the window from three hours before "now" (the
  // programme's start) to two days after.
  tavero::EpgFilter filter;
  filter.channelIds.emplace();
  filter.channelNames.emplace();
  for (int i = 0; i < 1000; ++i) {
    filter.channelIds->insert("canal" + std::to_string(i) + ".tv");
    filter.channelNames->insert("canal" + std::to_string(i));
  }
  filter.channelIds->insert("bomb.tv");
  filter.channelNames->insert("bomba");
  const tavero::Instant now = tavero::utcInstant(2024, 5, 1, 18);
  filter.from = now - std::chrono::hours(3);
  filter.to = now + std::chrono::hours(48);

  const tavero::HttpEpgLoader loader;  // the real limits
  std::string outcome;
  std::size_t programmes = 0;
  Stopwatch watch;
  try {
    const tavero::EpgGuide guide =
        loader.load({"http://127.0.0.1:" + std::to_string(info[0]) + "/guide.xml.gz"}, filter);
    programmes = guide.programmeCount();
    outcome = "loaded";
  } catch (const tavero::EpgLoadException& e) {
    outcome = std::string(e.what()) == "La guía es demasiado grande." ? "too_large" : "failed";
  }
  const double ms = watch.ms();

  close(donePipe[1]);
  int status = 0;
  waitpid(child, &status, 0);

  const double peak = tavero::bench::peakRssMb();
  tavero::bench::printResult("xmltv-bomb", static_cast<long long>(programmes), ms,
                             {{"outcome", outcome},
                              {"gzip_mb", fixed1(static_cast<double>(info[1]) / (1024.0 * 1024.0))},
                              {"decoded_mb", std::to_string(info[2] >> 20)},
                              {"programmes_in_feed", std::to_string(info[3])},
                              {"max_decoded_mb", std::to_string(loader.limits().maxDecodedBytes >> 20)}});
  if (maxRssMb > 0 && peak > maxRssMb) {
    std::fprintf(stderr, "xmltv-bomb: peak resident memory %.1f MB is above %.1f MB\n", peak, maxRssMb);
    return 1;
  }
  return 0;
}

}  // namespace

TAVERO_BENCH_COMMAND("xmltv-bomb",
                     "[DECODED_MB=4096] [--max-rss-mb M]  load a gzip bomb of one programme repeated over DECODED_MB "
                     "of text through the guide loader over loopback (real limits); fails above M MB of memory",
                     runBomb);
