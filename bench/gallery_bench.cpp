// "gallery": the gallery home's rows for a playlist (and a guide): builds the
// channel index, then for each tab its views and the gallery content (the
// continue row, the featured cards with their programmes on air, and the
// list of category shelves, whose cards wait until a shelf is built), and
// the history page's rows. Prints content_ms per tab; also the cost of
// making every shelf's cards at once (shelves_ms), which the page never
// pays, as an upper bound.
//
// GUIDE is an XMLTV file, or a number N: a guide made here for the list's
// first N live channels (their own names, a programme every half hour
// around now), so that every featured card finds its programme.
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench.h"
#include "epg/xmltv_parser.h"
#include "m3u/m3u_parser.h"
#include "models/content_keys.h"
#include "screens/gallery_content.h"
#include "util/text.h"
#include "util/utf8.h"

namespace {

using tavero::bench::Args;
using tavero::bench::formatMs;
using tavero::bench::readFile;
using tavero::bench::Stopwatch;

tavero::EpgGuide madeGuide(const tavero::Catalog& catalog, std::size_t channels, tavero::Instant now) {
  tavero::EpgGuide::ChannelMap map;
  tavero::EpgGuide::ProgrammeMap programmes;
  std::size_t made = 0;
  for (const tavero::Channel* c : catalog.live()) {
    if (made == channels) break;
    const std::string id = "g" + std::to_string(made++);
    map.put(id, tavero::EpgChannel{id, {std::string(c->name())}, std::nullopt});
    tavero::EpgGuide::ProgrammeList list;
    for (int slot = -6; slot < 42; ++slot) {
      tavero::Programme p;
      p.start = now + std::chrono::minutes(30 * slot);
      p.stop = p.start + std::chrono::minutes(30);
      p.title = "Programme " + std::to_string(slot + 6);
      list.push_back(p);
    }
    programmes.put(id, std::move(list));
  }
  return tavero::EpgGuide(std::move(map), std::move(programmes));
}

int runGallery(const Args& args) {
  if (args.empty() || args.size() > 2) {
    std::fprintf(stderr, "usage: tavero-bench gallery FILE [GUIDE]\n");
    return 2;
  }
  Stopwatch total;
  const std::string text = tavero::decodeUtf8Lenient(readFile(args[0]));
  const tavero::Playlist playlist = tavero::M3uParser().parse(text);
  const tavero::Catalog& catalog = playlist.catalog();
  const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());

  std::optional<tavero::EpgGuide> guide;
  if (args.size() == 2) {
    const std::string& g = args[1];
    if (!g.empty() && std::all_of(g.begin(), g.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      guide = madeGuide(catalog, std::stoul(g), now);
    } else {
      tavero::XmltvParser parser{tavero::EpgFilter{}};
      parser.feed(readFile(g));
      guide = parser.finish();
    }
  }

  Stopwatch indexWatch;
  tavero::ChannelIndex index(playlist);
  index.prepareAll();
  const double indexMs = indexWatch.ms();
  std::vector<const tavero::Channel*> events;
  double eventsMs = 0;
  if (guide) {
    Stopwatch w;
    events = tavero::eventChannels(index, *guide);
    eventsMs = w.ms();
  }

  // A history of 300 entries across the kinds, newest first.
  std::vector<tavero::HistoryEntry> history;
  for (const auto list : {catalog.live(), catalog.movies()}) {
    for (std::size_t i = 0; i < list.size() && i < 100; ++i) {
      history.push_back({tavero::contentKey(*list[i * (list.size() / 100 + 1) % list.size()]), now});
    }
  }
  for (std::size_t i = 0; i < catalog.series().size() && i < 100; ++i) {
    const tavero::Series& s = catalog.series()[i * (catalog.series().size() / 100 + 1) % catalog.series().size()];
    if (!s.episodes().empty()) history.push_back({tavero::contentKey(*s.episodes().front().channel), now});
  }

  tavero::GalleryItemInputs in;
  in.index = &index;
  in.progressOf = [](const tavero::Channel&) { return std::optional<tavero::WatchProgress>(); };
  in.watchedCount = [](const tavero::Series&) { return 0; };
  in.guide = guide ? &*guide : nullptr;
  in.now = now;

  std::vector<std::pair<std::string, std::string>> extra{{"index_ms", formatMs(indexMs)},
                                                         {"events_ms", formatMs(eventsMs)}};
  double worst = 0;
  std::size_t shelves = 0;
  for (const auto tab : {tavero::HomeTab::live, tavero::HomeTab::movies, tavero::HomeTab::series}) {
    tavero::HomeViewInputs vi;
    vi.tab = tab;
    vi.index = &index;
    vi.history = history;
    vi.events = events;
    // Content as the home makes it on every refresh: the views, then the
    // rows (continue cards come from the library, none here).
    Stopwatch content;
    const std::vector<tavero::HomeView> views = tavero::buildHomeViews(vi);
    const tavero::GalleryContent rows = tavero::galleryContent(views, {}, in, {});
    const double contentMs = content.ms();
    worst = std::max(worst, contentMs);
    shelves += rows.rows.size();
    Stopwatch all;
    std::size_t cards = 0;
    for (const tavero::GalleryRow& row : rows.rows) {
      if (row.view) cards += tavero::galleryItemsOfView(views[static_cast<std::size_t>(*row.view)], in, 30).size();
    }
    const std::string name(tavero::homeTabName(tab));
    extra.emplace_back(name + "_content_ms", formatMs(contentMs));
    extra.emplace_back(name + "_rows", std::to_string(rows.rows.size()));
    extra.emplace_back(name + "_shelves_ms", formatMs(all.ms()));
    extra.emplace_back(name + "_cards", std::to_string(cards + (rows.featured ? rows.featured->items.size() : 0)));
  }
  Stopwatch historyWatch;
  const auto historyRows = tavero::galleryHistoryRows(&index, history, false, in, {});
  extra.emplace_back("history_ms", formatMs(historyWatch.ms()));
  extra.emplace_back("history_rows", std::to_string(historyRows.size()));
  extra.emplace_back("content_ms", formatMs(worst));
  extra.emplace_back("guide_channels", std::to_string(guide ? guide->channels().size() : 0));
  tavero::bench::printResult(
      "gallery", static_cast<long long>(catalog.live().size() + catalog.movies().size() + catalog.series().size()),
      total.ms(), extra);
  return worst <= 10.0 ? 0 : 1;
}

}  // namespace

TAVERO_BENCH_COMMAND("gallery", "FILE [GUIDE]  (GUIDE: XMLTV file, or N for a guide of the first N live channels)",
                     runGallery);
