// "settings-detected": the parental section's list of protected categories
// over a playlist with many categories (2,000 by default: live, film and
// series, every tenth one adult), as the section computes it on each
// rebuild. Prints the median of the runs.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench.h"
#include "models/playlist.h"
#include "screens/settings_logic.h"

namespace {

// Builds the playlist in memory, five channels per category, then times only the
// protectedCategoryNames call, so the cost of making the input stays out of the figures.
int runSettingsDetected(const tavero::bench::Args& args) {
  // An argument that is not a number reads as 0 and is raised to 3, enough for one category of
  // each kind.
  const int categories = args.empty() ? 2000 : std::max(3, std::atoi(args[0].c_str()));
  tavero::ChannelList channels;
  for (int i = 0; i < categories; ++i) {
    // The cycles of 10 and 3 share no factor, so adult groups fall in all three kinds: 0 is live,
    // 10 a movie, 20 a series.
    const std::string group = (i % 10 == 0 ? "XXX " : "Group ") + std::to_string(i);
    const char* kind = i % 3 == 0 ? "live" : i % 3 == 1 ? "movie" : "series";
    for (int j = 0; j < 5; ++j) {
      tavero::Channel::Fields fields;
      fields.group = tavero::SharedText(group);
      const std::string name = i % 3 == 2 ? "Show " + std::to_string(i) + " S01E0" + std::to_string(j + 1)
                                          : "Item " + std::to_string(i) + "-" + std::to_string(j);
      // With j below 5, i * 10 + j never repeats: category 12, item 3 gives 123.
      const std::string url =
          "http://h/" + std::string(kind) + "/u/p/" + std::to_string(i * 10 + j) + (i % 3 == 0 ? ".ts" : ".mkv");
      channels.push_back(tavero::Channel(name, url, fields));
    }
  }
  const tavero::Playlist playlist(std::move(channels));
  // Fetched ahead of the loop so that no run pays for building it.
  const tavero::Catalog& catalog = playlist.catalog();
  std::vector<double> times;
  qsizetype found = 0;
  for (int run = 0; run < 21; ++run) {
    tavero::bench::Stopwatch watch;
    found = tavero::protectedCategoryNames(&catalog).size();
    times.push_back(watch.ms());
  }
  // Sorting puts the median of the 21 runs at index 10 and the slowest at the back.
  std::sort(times.begin(), times.end());
  const std::size_t total =
      catalog.liveCategories().size() + catalog.movieCategories().size() + catalog.seriesCategories().size();
  tavero::bench::printResult(
      "settings-detected", static_cast<long long>(total), times[times.size() / 2],
      {{"detected", std::to_string(found)}, {"worst_ms", tavero::bench::formatMs(times.back())}});
  return 0;
}

}  // namespace

TAVERO_BENCH_COMMAND("settings-detected", "[categories]  the protected-category list over many categories",
                     runSettingsDetected);
