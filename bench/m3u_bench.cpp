// "m3u": parse an M3U file and build its catalog, the work of loading a
// playlist after the download. "gen-m3u": write the generated test list.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "bench.h"
#include "m3u/m3u_parser.h"
#include "support/fake_playlist.h"
#include "util/utf8.h"

namespace {

using tavero::bench::Args;
using tavero::bench::formatMs;
using tavero::bench::readFile;
using tavero::bench::Stopwatch;
using tavero::bench::threadCpuMs;

// The count is process-wide and grows from process start, so a single reading says little: runM3u
// takes one before the parse, one after it and one after the catalog, and reports the differences.
long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Resident memory now, in MiB.
double currentRssMb() {
  // The second field of statm counts resident pages, not bytes, hence the multiplication by the
  // page size: 25600 pages of 4096 bytes give 100.0 MiB.
  long pages = 0;
  long resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    // Both fields must be read for the figure to count; a short read, like a file that cannot be
    // opened, yields 0 instead of an error.
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::string mb(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", value);
  return buf;
}

using Json = nlohmann::ordered_json;

// An absent value becomes JSON null, while a present but empty one stays "", so the dump keeps the
// two apart.
Json optionalText(std::optional<std::string_view> text) { return text ? Json(std::string(*text)) : Json(nullptr); }

// Writes one compact JSON object per channel, in playlist order. The ordered JSON type keeps keys
// in the order they are assigned here, so moving an assignment changes the text of each line.
void dump(const tavero::Playlist& playlist) {
  for (const auto& c : playlist.channels()) {
    Json row;
    row["name"] = std::string(c.name());
    row["url"] = std::string(c.url());
    row["group"] = optionalText(c.group());
    row["tvgId"] = optionalText(c.tvgId());
    row["tvgName"] = optionalText(c.tvgName());
    row["logo"] = optionalText(c.logo());
    row["number"] = c.number() ? Json(*c.number()) : Json(nullptr);
    // Set before the loop so that a channel without headers still prints an empty object and the
    // key is present on each line.
    row["headers"] = Json::object();
    for (const auto& [key, value] : c.headers()) row["headers"][key] = value;
    if (const auto& cu = c.catchup()) {
      row["catchup"] = {{"mode", cu->mode ? Json(*cu->mode) : Json(nullptr)},
                        {"days", cu->days ? Json(*cu->days) : Json(nullptr)},
                        {"source", cu->source ? Json(*cu->source) : Json(nullptr)}};
    } else {
      row["catchup"] = nullptr;
    }
    row["kind"] = std::string(tavero::contentKindName(c.kind()));
    // With its default settings dump() throws on invalid UTF-8; runM3u decodes the file's bytes
    // before parsing them.
    const std::string line = row.dump();
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
}

int runM3u(const Args& args) {
  std::string path;
  bool dumping = false;
  int runs = 1;
  // A second free argument empties the path and ends the loop, which leads to the usage text and
  // exit code 2 below.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--dump") {
      dumping = true;
    } else if (args[i] == "--repeat" && i + 1 < args.size()) {
      // atoi gives 0 for text that is not a number, and the clamp turns that into 1. At least one
      // run is needed, since run 0 fills in the figures printed at the end.
      runs = std::max(1, std::atoi(args[++i].c_str()));
    } else if (path.empty()) {
      path = args[i];
    } else {
      path.clear();
      break;
    }
  }
  if (path.empty()) {
    std::fprintf(stderr, "usage: tavero-bench m3u FILE [--dump] [--repeat N]\n");
    return 2;
  }
  std::string bytes = readFile(path);
  // The size has to be taken here, because the bytes are moved into the decoder next.
  const double textMb = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);

  Stopwatch decodeWatch;
  // Decoding happens once, outside the run loop, and is reported as decode_ms; it is not part of
  // the total.
  const std::string text = tavero::decodeUtf8Lenient(std::move(bytes));
  const double decodeMs = decodeWatch.ms();

  // The first run gives the memory figures; on a busy machine the best of
  // several runs is the fairer time.
  double firstMs = 0;
  double firstParseCpuMs = 0;
  double firstCatalogCpuMs = 0;
  double bestParseMs = 0;
  double bestCatalogMs = 0;
  double modelMb = 0;
  long parseFaults = 0;
  long catalogFaults = 0;
  std::size_t entries = 0;
  std::size_t live = 0;
  std::size_t movies = 0;
  std::size_t series = 0;
  unsigned threads = 1;
  for (int run = 0; run < runs; ++run) {
    const double rssBefore = currentRssMb();
    const long faultsBefore = minorFaults();
    const double cpuStart = threadCpuMs();
    Stopwatch parseWatch;
    // The parts the text was read in, each on a thread of its own.
    unsigned parts = 1;
    // The playlist lives for one iteration, so each run parses the same text afresh and frees its
    // result before the next begins. The parser reports its number of parts through the last
    // argument.
    const tavero::Playlist playlist = tavero::M3uParser().parse(text, nullptr, {}, &parts);
    const double parseMs = parseWatch.ms();
    const double cpuParsed = threadCpuMs();
    const long faultsAfterParse = minorFaults();
    Stopwatch catalogWatch;
    const tavero::Catalog& catalog = playlist.catalog();
    const double catalogMs = catalogWatch.ms();
    const double cpuBuilt = threadCpuMs();
    // Run 0 also seeds the best times, so the comparison at the end of the loop has something to
    // beat. Memory and fault figures come from here alone, as later runs can reuse memory the
    // process already holds.
    if (run == 0) {
      // Read while the playlist and its catalog are both alive, so the growth covers the two
      // together.
      modelMb = currentRssMb() - rssBefore;
      parseFaults = faultsAfterParse - faultsBefore;
      catalogFaults = minorFaults() - faultsAfterParse;
      firstMs = parseMs + catalogMs;
      firstParseCpuMs = cpuParsed - cpuStart;
      firstCatalogCpuMs = cpuBuilt - cpuParsed;
      bestParseMs = parseMs;
      bestCatalogMs = catalogMs;
      entries = playlist.channels().size();
      threads = parts;
      live = catalog.live().size();
      movies = catalog.movies().size();
      series = catalog.series().size();
      if (dumping) {
        // Returning here skips the remaining runs and the result line, which leaves the dump to
        // the JSON lines.
        dump(playlist);
        return 0;
      }
    }
    // The best run as a whole: a list read in parts comes with its
    // catalog, so the two halves are not timed apart then.
    if (parseMs + catalogMs < bestParseMs + bestCatalogMs) {
      // Both halves are replaced together, so their sum is a run that took place. With a best of
      // 80 + 20 ms, a run of 95 + 2 ms wins at 97 although its parse was slower.
      bestParseMs = parseMs;
      bestCatalogMs = catalogMs;
    }
  }
  // The headline time is parse plus catalog of the best run; reading the file and decoding it are
  // left out.
  tavero::bench::printResult("m3u", static_cast<long long>(entries), bestParseMs + bestCatalogMs,
                             {{"parse_ms", formatMs(bestParseMs)},
                              {"catalog_ms", formatMs(bestCatalogMs)},
                              {"runs", std::to_string(runs)},
                              {"threads", std::to_string(threads)},
                              {"first_ms", formatMs(firstMs)},
                              {"first_parse_cpu_ms", formatMs(firstParseCpuMs)},
                              {"first_catalog_cpu_ms", formatMs(firstCatalogCpuMs)},
                              {"decode_ms", formatMs(decodeMs)},
                              {"text_mb", mb(textMb)},
                              {"model_mb", mb(modelMb)},
                              {"parse_faults", std::to_string(parseFaults)},
                              {"catalog_faults", std::to_string(catalogFaults)},
                              {"live", std::to_string(live)},
                              {"movies", std::to_string(movies)},
                              {"series", std::to_string(series)}});
  return 0;
}

int runGenM3u(const Args& args) {
  if (args.empty() || args.size() > 3) {
    std::fprintf(stderr, "usage: tavero-bench gen-m3u OUT [ENTRIES] [SEED]\n");
    return 2;
  }
  // strtoull returns 0 for text that is not a number, so such an argument asks for 0 entries, not
  // the default of 300000.
  const std::size_t entries = args.size() > 1 ? std::strtoull(args[1].c_str(), nullptr, 10) : 300000;
  const std::uint64_t seed = args.size() > 2 ? std::strtoull(args[2].c_str(), nullptr, 10) : 1;
  Stopwatch watch;
  // The watch is already running, so the printed time covers both generating the text and writing
  // it.
  const std::string text = tavero::test::generateM3uPlus(entries, seed);
  std::ofstream out(args[0], std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes what is still buffered, so the check must come after it to catch a late write
  // error. A failed open or write also leaves the stream in a failed state, which lets one test
  // cover all three.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + args[0]);
  tavero::bench::printResult("gen-m3u", static_cast<long long>(entries), watch.ms(),
                             {{"bytes", std::to_string(text.size())}});
  return 0;
}

}  // namespace

TAVERO_BENCH_COMMAND("m3u",
                     "FILE [--dump] [--repeat N]  parse FILE and build its catalog (best of N runs); --dump prints one "
                     "JSON line per entry instead",
                     runM3u);
TAVERO_BENCH_COMMAND("gen-m3u", "OUT [ENTRIES=300000] [SEED=1]  write the generated m3u_plus test list", runGenM3u);
