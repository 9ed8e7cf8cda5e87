// "vast": resolving a chain of five VAST documents (four wrappers, then an
// inline ad), each filled to just under the 1 MiB cap with tracking
// elements, fetched from memory: the parse and gather cost of the worst
// chain an ad server can send.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "ads/vast.h"
#include "bench.h"

namespace {

using tavero::bench::Args;

// Fills a document with tracking elements up to the cap.
std::string document(int hop, bool wrapper) {
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><VAST version=\"3.0\"><Ad id=\"" + std::to_string(hop) + "\">" +
      (wrapper ? "<Wrapper><AdSystem>bench</AdSystem><VASTAdTagURI><![CDATA[http://ads.bench/" +
                     std::to_string(hop + 1) + "]]></VASTAdTagURI>"
               : "<InLine><AdSystem>bench</AdSystem>") +
      "<Impression><![CDATA[http://t.bench/imp/" + std::to_string(hop) +
      "]]></Impression><Creatives><Creative><Linear skipoffset=\"25%\"><Duration>00:00:30</Duration>"
      "<TrackingEvents>";
  const std::string tail =
      std::string("</TrackingEvents>") +
      (wrapper ? ""
               : "<MediaFiles><MediaFile type=\"video/mp4\" width=\"1920\">http://c.bench/1920.mp4</MediaFile>"
                 "<MediaFile type=\"video/mp4\" width=\"640\">http://c.bench/640.mp4</MediaFile></MediaFiles>") +
      "</Linear></Creative></Creatives>" + (wrapper ? "</Wrapper>" : "</InLine>") + "</Ad></VAST>";
  std::string body = head;
  for (int i = 0; body.size() + tail.size() + 120 < tavero::kMaxVastDocumentBytes; ++i) {
    body += "<Tracking event=\"progress\" offset=\"00:00:" + std::to_string(i % 60) +
            "\"><![CDATA[http://t.bench/track?hop=" + std::to_string(hop) + "&n=" + std::to_string(i) +
            "]]></Tracking>";
  }
  return body + tail;
}

int runVast(const Args& args) {
  double maxMs = 0;  // 0: no check
  int rounds = 5;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--max-ms" && i + 1 < args.size()) {
      maxMs = std::strtod(args[++i].c_str(), nullptr);
    } else if (args[i] == "--rounds" && i + 1 < args.size()) {
      rounds = std::atoi(args[++i].c_str());
    } else {
      throw std::invalid_argument("usage: vast [--rounds N=5] [--max-ms M]");
    }
  }
  std::map<std::string, std::string> served;
  for (int hop = 1; hop < tavero::kMaxVastDocuments; ++hop) {
    served["http://ads.bench/" + std::to_string(hop)] = document(hop, hop + 1 < tavero::kMaxVastDocuments);
  }
  const std::string first = document(0, true);
  std::size_t bytes = first.size();
  for (const auto& [url, text] : served) bytes += text.size();

  // The slowest of several rounds, in CPU time of this thread (the work is
  // single-threaded; on a busy machine wall time measures the machine), with
  // the slowest wall time beside it.
  double slowest = 0;
  double slowestWall = 0;
  std::size_t urls = 0;
  for (int round = 0; round < rounds; ++round) {
    std::optional<tavero::VastAd> ad;
    tavero::bench::Stopwatch watch;
    const double cpuStart = tavero::bench::threadCpuMs();
    tavero::resolveVast(
        first,
        [&served](const std::string& url, std::function<void(std::optional<std::string>)> done) {
          const auto found = served.find(url);
          done(found == served.end() ? std::nullopt : std::optional<std::string>(found->second));
        },
        [&ad](std::optional<tavero::VastAd> result) { ad = std::move(result); });
    const double ms = tavero::bench::threadCpuMs() - cpuStart;
    slowestWall = std::max(slowestWall, watch.ms());
    if (!ad || ad->mediaUrl != "http://c.bench/640.mp4" || ad->impressionUrls.size() != 5) {
      std::fprintf(stderr, "vast: the chain did not resolve to the expected ad\n");
      return 1;
    }
    urls = ad->urlsFor("progress").size();
    if (ms > slowest) slowest = ms;
  }
  tavero::bench::printResult("vast", tavero::kMaxVastDocuments, slowest,
                             {{"wall_ms", tavero::bench::formatMs(slowestWall)},
                              {"bytes", std::to_string(bytes)},
                              {"tracking_urls", std::to_string(urls)}});
  if (maxMs > 0 && slowest > maxMs) {
    std::fprintf(stderr, "vast: %.1f ms is above the limit of %.1f ms\n", slowest, maxMs);
    return 1;
  }
  return 0;
}

}  // namespace

TAVERO_BENCH_COMMAND("vast", "[--rounds N=5] [--max-ms M]: a five-document VAST chain of 1 MiB documents", runVast);
