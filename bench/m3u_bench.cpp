// "m3u": parse an M3U file and build its catalog, the work of loading a
// playlist after the download. "gen-m3u": write the generated test list.
#include <unistd.h>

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
using tavero::bench::Stopwatch;

std::string readFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot open " + path);
  std::string bytes;
  char buffer[1 << 16];
  std::size_t n = 0;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size > 0) bytes.reserve(static_cast<std::size_t>(size));
    std::rewind(f);
  }
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw std::runtime_error("cannot read " + path);
  return bytes;
}

// Resident memory now, in MiB.
double currentRssMb() {
  long pages = 0;
  long resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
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

nlohmann::json optionalText(std::optional<std::string_view> text) {
  return text ? nlohmann::json(std::string(*text)) : nlohmann::json(nullptr);
}

void dump(const tavero::Playlist& playlist) {
  for (const auto& c : playlist.channels()) {
    nlohmann::json row;
    row["name"] = std::string(c.name());
    row["url"] = std::string(c.url());
    row["group"] = optionalText(c.group());
    row["tvgId"] = optionalText(c.tvgId());
    row["tvgName"] = optionalText(c.tvgName());
    row["logo"] = optionalText(c.logo());
    row["number"] = c.number() ? nlohmann::json(*c.number()) : nlohmann::json(nullptr);
    row["headers"] = nlohmann::json::object();
    for (const auto& [key, value] : c.headers()) row["headers"][key] = value;
    if (const auto& cu = c.catchup()) {
      row["catchup"] = {{"mode", cu->mode ? nlohmann::json(*cu->mode) : nlohmann::json(nullptr)},
                        {"days", cu->days ? nlohmann::json(*cu->days) : nlohmann::json(nullptr)},
                        {"source", cu->source ? nlohmann::json(*cu->source) : nlohmann::json(nullptr)}};
    } else {
      row["catchup"] = nullptr;
    }
    row["kind"] = std::string(tavero::contentKindName(c.kind()));
    const std::string line = row.dump();
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
}

int runM3u(const Args& args) {
  if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "--dump")) {
    std::fprintf(stderr, "usage: tavero-bench m3u FILE [--dump]\n");
    return 2;
  }
  const bool dumping = args.size() == 2;
  std::string bytes = readFile(args[0]);
  const double textMb = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);

  Stopwatch decodeWatch;
  const std::string text = tavero::decodeUtf8Lenient(std::move(bytes));
  const double decodeMs = decodeWatch.ms();
  const double rssBefore = currentRssMb();

  Stopwatch parseWatch;
  const tavero::Playlist playlist = tavero::M3uParser().parse(text);
  const double parseMs = parseWatch.ms();
  Stopwatch catalogWatch;
  const tavero::Catalog& catalog = playlist.catalog();
  const double catalogMs = catalogWatch.ms();
  const double modelMb = currentRssMb() - rssBefore;

  if (dumping) {
    dump(playlist);
    return 0;
  }
  tavero::bench::printResult(
      "m3u", static_cast<long long>(playlist.channels().size()), parseMs + catalogMs,
      {{"parse_ms", formatMs(parseMs)},
       {"catalog_ms", formatMs(catalogMs)},
       {"decode_ms", formatMs(decodeMs)},
       {"text_mb", mb(textMb)},
       {"model_mb", mb(modelMb)},
       {"live", std::to_string(catalog.live().size())},
       {"movies", std::to_string(catalog.movies().size())},
       {"series", std::to_string(catalog.series().size())}});
  return 0;
}

int runGenM3u(const Args& args) {
  if (args.empty() || args.size() > 3) {
    std::fprintf(stderr, "usage: tavero-bench gen-m3u OUT [ENTRIES] [SEED]\n");
    return 2;
  }
  const std::size_t entries = args.size() > 1 ? std::strtoull(args[1].c_str(), nullptr, 10) : 300000;
  const std::uint64_t seed = args.size() > 2 ? std::strtoull(args[2].c_str(), nullptr, 10) : 1;
  Stopwatch watch;
  const std::string text = tavero::test::generateM3uPlus(entries, seed);
  std::ofstream out(args[0], std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + args[0]);
  tavero::bench::printResult("gen-m3u", static_cast<long long>(entries), watch.ms(),
                             {{"bytes", std::to_string(text.size())}});
  return 0;
}

}  // namespace

TAVERO_BENCH_COMMAND("m3u", "FILE [--dump]  parse FILE and build its catalog; --dump prints one JSON line per entry",
                     runM3u);
TAVERO_BENCH_COMMAND("gen-m3u", "OUT [ENTRIES=300000] [SEED=1]  write the generated m3u_plus test list", runGenM3u);
