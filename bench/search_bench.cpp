// "search": load a playlist, fold the names of all its entries into one
// table and filter them by a query, the work behind every keystroke of the
// search field; also times computing every member of the channel index
// (index_ms, and index_cpu_ms: the CPU time of that work, which a busy
// machine inflates far less).
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench.h"
#include "m3u/m3u_parser.h"
#include "models/channel_index.h"
#include "models/name_search.h"
#include "util/text.h"
#include "util/utf8.h"

namespace {

using tavero::bench::Args;
using tavero::bench::formatMs;
using tavero::bench::readFile;
using tavero::bench::Stopwatch;

int runSearch(const Args& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: tavero-bench search FILE QUERY\n");
    return 2;
  }
  Stopwatch total;
  const std::string text = tavero::decodeUtf8Lenient(readFile(args[0]));
  Stopwatch loadWatch;
  const tavero::Playlist playlist = tavero::M3uParser().parse(text);
  const tavero::Catalog& catalog = playlist.catalog();
  const double loadMs = loadWatch.ms();

  // Every member of the index, each computed once.
  Stopwatch indexWatch;
  const double indexCpuStart = tavero::bench::threadCpuMs();
  const tavero::ChannelIndex index(playlist);
  std::vector<std::pair<std::string, std::string>> memberTimes;
  std::size_t touched = 0;
  auto timed = [&](const char* name, auto&& member) {
    Stopwatch w;
    touched += member();
    memberTimes.emplace_back(std::string(name) + "_ms", formatMs(w.ms()));
  };
  timed("categories", [&] { return index.live().size() + index.movies().size() + index.series().size(); });
  timed("adult", [&] { return index.adultGroups().size(); });
  timed("safe", [&] { return index.liveSafe().size() + index.moviesSafe().size() + index.seriesSafe().size(); });
  timed("by_key", [&] { return index.byKey().size(); });
  timed("shows", [&] { return index.shows().size(); });
  timed("episodes", [&] {
    return std::size_t{!catalog.channels().empty() && index.showOfEpisode(catalog.channels()[0]) != nullptr};
  });
  const double indexMs = indexWatch.ms();
  const double indexCpuMs = tavero::bench::threadCpuMs() - indexCpuStart;

  // The names of every entry, in list order.
  std::vector<const tavero::Channel*> all;
  all.reserve(catalog.channels().size());
  for (const tavero::Channel& c : catalog.channels()) all.push_back(&c);
  Stopwatch foldWatch;
  const tavero::FoldedNames names = tavero::FoldedNames::ofChannels(all);
  const double foldMs = foldWatch.ms();

  const std::string folded = tavero::foldCaseText(tavero::trimText(args[1]));
  std::vector<double> runs;
  std::size_t hits = 0;
  for (int i = 0; i < 20; ++i) {
    Stopwatch w;
    hits = names.filter(folded).size();
    runs.push_back(w.ms());
  }
  std::sort(runs.begin(), runs.end());
  const double median = (runs[9] + runs[10]) / 2;

  // The cached path: the same query again, through the search with cache.
  tavero::NameSearch search(tavero::FoldedNames::ofChannels(all));
  search.find(args[1]);
  Stopwatch cachedWatch;
  search.find(args[1]);
  const double cachedMs = cachedWatch.ms();

  tavero::bench::printResult("search", static_cast<long long>(all.size()), total.ms(),
                             {{"filter_ms", formatMs(median)},
                              {"filter_min_ms", formatMs(runs.front())},
                              {"filter_max_ms", formatMs(runs.back())},
                              {"index_ms", formatMs(indexMs)},
                              {"index_cpu_ms", formatMs(indexCpuMs)},
                              {"fold_ms", formatMs(foldMs)},
                              {"load_ms", formatMs(loadMs)},
                              {"cached_ms", formatMs(cachedMs)},
                              {"hits", std::to_string(hits)},
                              {"index_items", std::to_string(touched)}});
  for (const auto& [key, value] : memberTimes) std::printf("  %s=%s\n", key.c_str(), value.c_str());
  return 0;
}

}  // namespace

TAVERO_BENCH_COMMAND("search", "search FILE QUERY", runSearch);
