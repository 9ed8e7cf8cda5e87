// "epg-grid": the guide grid's work per row on a real-sized guide (for
// example a 2,000-channel, 7-day feed from xmltv-generate). For every
// channel of the feed (or the first N with --rows), as the grid does when a
// row is built: the guide channel of a playlist entry, its programmes in the
// 51.5 h range and the row's block layout; then the blocks of every row at
// 200 scroll positions across the range on a 1280-wide grid with a 4 h span.
// Reports microseconds per row set-up and per row and position, with the
// targets (30 and 5 us) and whether they were met; exits 1 when not.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench.h"
#include "epg/epg_guide.h"
#include "epg/xmltv_parser.h"
#include "models/channel.h"
#include "widgets/epg_grid_layout.h"

namespace {

using tavero::bench::Args;
using namespace std::chrono_literals;

constexpr double kSetUpTargetUs = 30;
constexpr double kLayoutTargetUs = 5;
constexpr int kPositions = 200;

tavero::EpgGuide readGuide(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw std::runtime_error("cannot open " + path);
  tavero::XmltvParser parser{tavero::EpgFilter{}};
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file);
    if (n == 0) break;
    parser.feed(std::string_view(buffer.data(), n));
  }
  std::fclose(file);
  return parser.finish();
}

int runEpgGrid(const Args& args) {
  if (args.empty()) throw std::invalid_argument("usage: epg-grid GUIDE [--rows N]");
  std::size_t rowLimit = 0;
  for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--rows") rowLimit = std::stoul(args[i + 1]);
  }
  const tavero::EpgGuide guide = readGuide(args[0]);

  // The playlist: one entry per guide channel, matched by its tvg-id (in
  // upper case, so the id look-up lower-cases as it does for real lists).
  std::vector<tavero::Channel> channels;
  tavero::Instant earliest = tavero::Instant::max();
  for (std::size_t i = 0; i < guide.channels().size(); ++i) {
    if (rowLimit != 0 && channels.size() >= rowLimit) break;
    const auto& entry = guide.channels().at(i);
    std::string id = entry.first;
    for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    tavero::Channel::Fields fields;
    fields.tvgId = id;
    channels.emplace_back("Channel " + std::to_string(i), "http://127.0.0.1:9/live/" + std::to_string(i) + ".ts",
                          fields);
    const auto& list = guide.programmesFor(entry.first);
    if (!list.empty()) earliest = std::min(earliest, list.front().start);
  }
  if (channels.empty() || earliest == tavero::Instant::max()) throw std::runtime_error("the guide has no programmes");

  // A range a day into the feed, as the panel would make it then.
  const tavero::Instant rangeStart = std::chrono::floor<std::chrono::minutes>(earliest + 24h);
  const tavero::Instant rangeEnd = rangeStart + 185'400s;
  const auto geometry = tavero::EpgGridGeometry::of(1280, 4h, rangeStart, rangeEnd);

  tavero::bench::Stopwatch setUpWatch;
  std::vector<tavero::EpgRowLayout> rows;
  rows.reserve(channels.size());
  std::size_t programmes = 0;
  for (const tavero::Channel& channel : channels) {
    const auto id = guide.resolveChannelId(channel);
    rows.emplace_back(id ? guide.between(*id, rangeStart, geometry.laidOutEnd())
                         : std::vector<const tavero::Programme*>{});
    programmes += rows.back().programmes().size();
  }
  const double setUpMs = setUpWatch.ms();

  tavero::bench::Stopwatch layoutWatch;
  std::vector<tavero::EpgBlockPlace> places;
  std::size_t blocks = 0;
  for (int step = 0; step < kPositions; ++step) {
    const double offset = geometry.maxOffset * step / (kPositions - 1);
    for (const tavero::EpgRowLayout& row : rows) {
      row.place(geometry, offset, places);
      blocks += places.size();
    }
  }
  const double layoutMs = layoutWatch.ms();

  const double setUpUs = setUpMs * 1000 / static_cast<double>(rows.size());
  const double layoutUs = layoutMs * 1000 / static_cast<double>(rows.size() * kPositions);
  const bool met = setUpUs <= kSetUpTargetUs && layoutUs <= kLayoutTargetUs;
  char setUpText[32];
  char layoutText[32];
  std::snprintf(setUpText, sizeof setUpText, "%.2f", setUpUs);
  std::snprintf(layoutText, sizeof layoutText, "%.3f", layoutUs);
  tavero::bench::printResult("epg-grid", static_cast<long long>(rows.size()), setUpMs + layoutMs,
                             {{"programmes_in_range", std::to_string(programmes)},
                              {"blocks_placed", std::to_string(blocks)},
                              {"setup_us_per_row", setUpText},
                              {"layout_us_per_row_position", layoutText},
                              {"targets_met", met ? "yes" : "no"}});
  return met ? 0 : 1;
}

}  // namespace

TAVERO_BENCH_COMMAND("epg-grid", "GUIDE [--rows N]  (guide grid row set-up and block layout at 200 positions)",
                     runEpgGrid);
