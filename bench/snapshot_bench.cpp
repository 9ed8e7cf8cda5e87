// "snapshot": write the snapshot of FILE's playlist and read it back, the two
// costs a user meets (the write at the end of every load, the read at every
// start). Files are sealed as the player seals them, with a fixed bench key. With --levels, the write is also timed at
// several gzip levels.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench.h"
#include "m3u/m3u_parser.h"
#include "models/playlist_snapshot.h"
#include "store/cache_seal.h"
#include "util/atomic_file.h"
#include "util/gunzip_whole.h"
#include "util/gzip.h"
#include "util/utf8.h"

namespace {

using tavero::bench::Args;
using tavero::bench::formatMs;
using tavero::bench::Stopwatch;
namespace fs = std::filesystem;

std::string readWhole(const std::string& path) {
  auto bytes = tavero::readFileIfExists(path, std::size_t{4} << 30);
  if (!bytes) throw std::runtime_error("cannot open " + path);
  return std::move(*bytes);
}

std::string mb(double bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", bytes / (1024.0 * 1024.0));
  return buf;
}

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "tavero-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a scratch folder");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

int runSnapshot(const Args& args) {
  if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "--levels")) {
    std::fprintf(stderr, "usage: tavero-bench snapshot FILE [--levels]\n");
    return 2;
  }
  if (const char* keep = std::getenv("TAVERO_BENCH_KEEP_SNAPSHOT")) {
    // Leaves a copy of the snapshot for snapshot-read.
    const tavero::Playlist kept = tavero::M3uParser().parse(tavero::decodeUtf8Lenient(readWhole(args[0])));
    if (!tavero::writePlaylistSnapshotSync(keep, kept, *tavero::bench::benchSeal()))
      throw std::runtime_error("snapshot write failed");
  }
  const tavero::Playlist playlist = tavero::M3uParser().parse(tavero::decodeUtf8Lenient(readWhole(args[0])));
  (void)playlist.catalog();
  const ScratchDir dir;
  const fs::path path = dir.path() / tavero::playlistSnapshotFileName("BENCH_0123456789ab");

  Stopwatch writeWatch;
  if (!tavero::writePlaylistSnapshotSync(path, playlist, *tavero::bench::benchSeal()))
    throw std::runtime_error("snapshot write failed");
  const double writeMs = writeWatch.ms();
  const auto fileBytes = static_cast<double>(fs::file_size(path));

  double readMs = 0;
  {
    Stopwatch readWatch;
    const std::optional<tavero::Playlist> back = tavero::readPlaylistSnapshotSync(path, *tavero::bench::benchSeal());
    readMs = readWatch.ms();
    if (!back || back->channels().size() != playlist.channels().size() || !back->hasCatalog()) {
      throw std::runtime_error("snapshot read back wrong");
    }
  }

  // The read again, step by step, once the memory of the first read is
  // given back: its pages cost no first-touch faults any more. On a virtual
  // machine, first touches dominate the cold figures.
  Stopwatch stepWatch;
  auto file = tavero::readFileIfExists(path, std::size_t{1} << 30);
  const double fileMs = stepWatch.ms();
  const std::optional<std::string_view> gz = tavero::bench::benchSeal()->openInPlace(file->data(), file->size());
  const double unsealMs = stepWatch.ms() - fileMs;
  if (!gz) throw std::runtime_error("snapshot does not unseal");
  const tavero::GunzipBuffer text = tavero::gunzipWhole(*gz, std::size_t{2} << 30);
  const double gunzipMs = stepWatch.ms() - fileMs - unsealMs;
  const bool parsed = tavero::parsePlaylistJson(text.view()).has_value();
  const double parseMs = stepWatch.ms() - fileMs - unsealMs - gunzipMs;
  if (!parsed) throw std::runtime_error("snapshot text does not parse");

  std::vector<std::pair<std::string, std::string>> extra = {
      {"write_ms", formatMs(writeMs)},
      {"read_ms", formatMs(readMs)},
      {"file_mb", mb(fileBytes)},
      {"level", std::to_string(tavero::kPlaylistSnapshotGzipLevel)},
      {"warm_read_ms", formatMs(fileMs + unsealMs + gunzipMs + parseMs)},
      {"warm_unseal_ms", formatMs(unsealMs)},
      {"warm_gunzip_ms", formatMs(gunzipMs)},
      {"warm_parse_ms", formatMs(parseMs)}};
  if (args.size() == 2) {
    std::string json;
    tavero::writePlaylistJson(playlist, [&json](std::string_view piece) { json.append(piece); });
    extra.emplace_back("json_mb", mb(static_cast<double>(json.size())));
    for (const int level : {1, 2, 3, 4, 6}) {
      std::size_t out = 0;
      Stopwatch watch;
      tavero::GzipWriter gzip([&out](std::string_view bytes) { out += bytes.size(); }, level);
      tavero::writePlaylistJson(playlist, [&gzip](std::string_view piece) { gzip.write(piece); });
      gzip.finish();
      const double ms = watch.ms();
      extra.emplace_back("l" + std::to_string(level) + "_ms", formatMs(ms));
      extra.emplace_back("l" + std::to_string(level) + "_mb", mb(static_cast<double>(out)));
    }
  }
  tavero::bench::printResult("snapshot", static_cast<long long>(playlist.channels().size()), writeMs + readMs, extra);
  return 0;
}

// The read alone, as at a start: nothing else has touched memory yet.
int runSnapshotRead(const Args& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: tavero-bench snapshot-read SNAPSHOT\n");
    return 2;
  }
  Stopwatch watch;
  const double cpuStart = tavero::bench::threadCpuMs();
  const std::optional<tavero::Playlist> back = tavero::readPlaylistSnapshotSync(args[0], *tavero::bench::benchSeal());
  const double readMs = watch.ms();
  const double cpuMs = tavero::bench::threadCpuMs() - cpuStart;
  if (!back || !back->hasCatalog()) throw std::runtime_error("snapshot does not read");
  tavero::bench::printResult("snapshot-read", static_cast<long long>(back->channels().size()), readMs,
                             {{"read_ms", formatMs(readMs)}, {"read_cpu_ms", formatMs(cpuMs)}});
  return 0;
}

}  // namespace

TAVERO_BENCH_COMMAND("snapshot-read", "SNAPSHOT  read a snapshot file in a fresh process (read_ms)", runSnapshotRead);
TAVERO_BENCH_COMMAND("snapshot",
                     "FILE [--levels]  write the snapshot of FILE's playlist and read it back (write_ms, read_ms); "
                     "--levels also times the compression at several gzip levels",
                     runSnapshot);
