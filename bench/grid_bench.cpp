// "grid": the gallery's category grid over the largest all-items view of a
// playlist (the films of the generated 300,000-entry list). Times making the
// view's sort keys once (keys_ms), each order (name_asc_ms, name_desc_ms,
// recent_ms, rating_ms; sort_ms is the slowest), and each keystroke of
// typing a query into the filter (the folded-name search, then the matches
// walked in the chosen order; filter_ms is the slowest keystroke). Panel
// ratings and added times are made up for most films (a panel list carries
// them for nearly all), so that every order has work to do.
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench.h"
#include "m3u/m3u_parser.h"
#include "models/name_search.h"
#include "screens/category_grid.h"
#include "screens/home_views.h"
#include "sources/xtream_api.h"
#include "sources/xtream_categories.h"
#include "util/utf8.h"

namespace {

using tavero::bench::Args;
using tavero::bench::formatMs;
using tavero::bench::readFile;
using tavero::bench::Stopwatch;

int runGrid(const Args& args) {
  if (args.empty() || args.size() > 2) {
    std::fprintf(stderr, "usage: tavero-bench grid FILE [QUERY]\n");
    return 2;
  }
  const std::string query = args.size() > 1 ? args[1] : "mar";
  Stopwatch total;
  const tavero::Playlist playlist = tavero::M3uParser().parse(tavero::decodeUtf8Lenient(readFile(args[0])));
  tavero::ChannelIndex index(playlist);
  index.prepareAll();

  // The largest all-items view of the three tabs.
  tavero::HomeView view;
  std::size_t largest = 0;
  for (const auto tab : {tavero::HomeTab::live, tavero::HomeTab::movies, tavero::HomeTab::series}) {
    tavero::HomeViewInputs in;
    in.tab = tab;
    in.index = &index;
    for (tavero::HomeView& v : tavero::buildHomeViews(in)) {
      if (v.kind == tavero::HomeViewKind::all && v.count() > largest) {
        largest = v.count();
        view = std::move(v);
      }
    }
  }
  if (view.holdsShows()) throw std::runtime_error("the largest view holds series; the bench reads films");

  // Ratings for three films in four, added times for four in five.
  tavero::XtreamCategories::Fields fields;
  std::uint64_t state = 12345;
  for (const tavero::Channel* c : view.channels) {
    const auto id = tavero::xtreamStreamId(c->url());
    if (!id) continue;
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const auto r = static_cast<unsigned>(state >> 33);
    if (r % 4 != 0) fields.vodRatings[*id] = static_cast<double>(r % 101) / 10.0;
    if (r % 5 != 0) fields.vodAdded[*id] = 1'500'000'000 + static_cast<std::int64_t>(r % 200'000'000);
  }
  const tavero::XtreamCategories categories(std::move(fields));

  Stopwatch keysWatch;
  const double keysCpuStart = tavero::bench::threadCpuMs();
  const tavero::GridSortKeys keys(
      view.channels.size(), [&](std::size_t i) { return tavero::gridKeyOfChannel(*view.channels[i], &categories); });
  const double keysMs = keysWatch.ms();
  const double keysCpuMs = tavero::bench::threadCpuMs() - keysCpuStart;

  std::vector<std::pair<std::string, std::string>> extra{{"keys_ms", formatMs(keysMs)},
                                                         {"keys_cpu_ms", formatMs(keysCpuMs)}};
  double worstSort = 0;
  tavero::GridOrders orders;
  for (const auto& [name, sort] :
       {std::pair{"name_asc", tavero::GridSort::nameAsc}, std::pair{"name_desc", tavero::GridSort::nameDesc},
        std::pair{"recent", tavero::GridSort::recent}, std::pair{"rating", tavero::GridSort::rating}}) {
    Stopwatch w;
    std::vector<std::uint32_t> order = tavero::gridOrder(keys, sort);
    const double ms = w.ms();
    worstSort = std::max(worstSort, ms);
    extra.emplace_back(std::string(name) + "_ms", formatMs(ms));
    if (sort == tavero::GridSort::nameAsc) orders.byName = std::move(order);
    if (sort == tavero::GridSort::recent) orders.byRecent = std::move(order);
    if (sort == tavero::GridSort::rating) orders.byRating = std::move(order);
  }
  orders.keys = keys;

  // The folded names (made with the index in the application), then the
  // query typed a letter at a time, each keystroke narrowing the last.
  Stopwatch foldWatch;
  const tavero::NameSearch search(tavero::FoldedNames::ofChannels(view.channels));
  const double foldMs = foldWatch.ms();
  double worstKey = 0;
  std::size_t hits = 0;
  for (const auto sort : {tavero::GridSort::original, tavero::GridSort::nameAsc, tavero::GridSort::rating}) {
    const tavero::NameSearch fresh(tavero::FoldedNames::ofChannels(view.channels));
    for (std::size_t n = 1; n <= query.size(); ++n) {
      Stopwatch w;
      const auto matches = fresh.find(query.substr(0, n));
      const std::vector<std::uint32_t> shown = tavero::gridShown(view.channels.size(), matches.get(), sort, &orders);
      worstKey = std::max(worstKey, w.ms());
      hits = shown.size();
    }
  }
  // Clearing the query in a sorted grid: every item again, in order.
  Stopwatch clearWatch;
  const auto everything = tavero::gridShown(view.channels.size(), nullptr, tavero::GridSort::nameDesc, &orders);
  const double clearMs = clearWatch.ms();
  (void)search;

  extra.emplace_back("sort_ms", formatMs(worstSort));
  extra.emplace_back("filter_ms", formatMs(worstKey));
  extra.emplace_back("clear_ms", formatMs(clearMs));
  extra.emplace_back("fold_ms", formatMs(foldMs));
  extra.emplace_back("hits", std::to_string(hits));
  extra.emplace_back("rated", std::to_string(keys.anyRating() ? categories.vodRatings().size() : 0));
  tavero::bench::printResult("grid", static_cast<long long>(everything.size()), total.ms(), extra);
  return keysMs <= 150.0 && worstSort <= 60.0 && worstKey <= 10.0 ? 0 : 1;
}

}  // namespace

TAVERO_BENCH_COMMAND("grid", "FILE [QUERY=mar]  sort keys, orders and filter keystrokes of the largest all-items view",
                     runGrid);
