// "xmltv-bomb": the guide loader against a gzip bomb over loopback HTTP: a
// file of a few MB that unpacks to gigabytes of one programme repeated, on
// a channel the playlist has, inside the guide's window, with the loader's
// real limits. The bomb is made and served by a child process, so the peak
// memory measured is the loader's alone.

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench.h"
#include "child_http_server.h"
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

  // The bomb is made and served by the child.
  tavero::bench::ChildHttpServer server([decodedBytes = decodedMb << 20] {
    tavero::test::XmltvBomb bomb = tavero::test::xmltvBomb("bomb.tv", decodedBytes);
    std::vector<std::uint64_t> sizes = {bomb.gzip.size(), bomb.decodedBytes, bomb.programmes};
    return tavero::bench::ServedBody{"application/octet-stream", std::move(bomb.gzip), std::move(sizes)};
  });
  const std::vector<std::uint64_t>& info = server.info();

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
        loader.load({"http://127.0.0.1:" + std::to_string(server.port()) + "/guide.xml.gz"}, filter);
    programmes = guide.programmeCount();
    outcome = "loaded";
  } catch (const tavero::EpgLoadException& e) {
    outcome = std::string(e.what()) == "La guía es demasiado grande." ? "too_large" : "failed";
  }
  const double ms = watch.ms();

  server.stop();

  const double peak = tavero::bench::peakRssMb();
  tavero::bench::printResult("xmltv-bomb", static_cast<long long>(programmes), ms,
                             {{"outcome", outcome},
                              {"gzip_mb", fixed1(static_cast<double>(info[0]) / (1024.0 * 1024.0))},
                              {"decoded_mb", std::to_string(info[1] >> 20)},
                              {"programmes_in_feed", std::to_string(info[2])},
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
