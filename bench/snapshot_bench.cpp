// "snapshot": write the snapshot of FILE's playlist and read it back, the two
// costs a user meets (the write at the end of every load, the read at every
// start). Files are sealed as the player seals them, with a fixed bench key.
// By default in the binary form the player writes; with --form json in the
// gzip-compressed JSON form of earlier versions, written as they wrote it
// (gzip level 1, flushed to the disk), for a comparison in the same run.
// With --levels, the JSON text is also compressed at several gzip levels.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

// The snapshot file as earlier versions wrote it: JSON, gzip, sealed, flushed.
void writeJsonForm(const fs::path& path, const tavero::Playlist& playlist) {
  tavero::AtomicFileWriter file(path);
  tavero::CacheSeal::Writer sealed(*tavero::bench::benchSeal(), [&file](std::string_view bytes) { file.write(bytes); });
  tavero::GzipWriter gzip([&sealed](std::string_view bytes) { sealed.write(bytes); },
                          tavero::kPlaylistSnapshotGzipLevel);
  tavero::writePlaylistJson(playlist, [&gzip](std::string_view piece) { gzip.write(piece); });
  gzip.finish();
  sealed.finish();
  file.commit();
}

int runSnapshot(const Args& args) {
  bool levels = false;
  bool json = false;
  std::string file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--levels") {
      levels = true;
    } else if (args[i] == "--form" && i + 1 < args.size() && (args[i + 1] == "json" || args[i + 1] == "binary")) {
      json = args[++i] == "json";
    } else if (file.empty() && args[i].rfind("--", 0) != 0) {
      file = args[i];
    } else {
      file.clear();
      break;
    }
  }
  if (file.empty()) {
    std::fprintf(stderr, "usage: tavero-bench snapshot FILE [--form binary|json] [--levels]\n");
    return 2;
  }
  if (const char* keep = std::getenv("TAVERO_BENCH_KEEP_SNAPSHOT")) {
    // Leaves a copy of the snapshot for snapshot-read.
    const tavero::Playlist kept = tavero::M3uParser().parse(tavero::decodeUtf8Lenient(readWhole(file)));
    if (json) {
      writeJsonForm(keep, kept);
    } else if (!tavero::writePlaylistSnapshotSync(keep, kept, *tavero::bench::benchSeal())) {
      throw std::runtime_error("snapshot write failed");
    }
  }
  const tavero::Playlist playlist = tavero::M3uParser().parse(tavero::decodeUtf8Lenient(readWhole(file)));
  (void)playlist.catalog();
  const ScratchDir dir;
  const fs::path path = dir.path() / tavero::playlistSnapshotFileName("BENCH_0123456789ab");

  Stopwatch writeWatch;
  if (json) {
    writeJsonForm(path, playlist);
  } else if (!tavero::writePlaylistSnapshotSync(path, playlist, *tavero::bench::benchSeal())) {
    throw std::runtime_error("snapshot write failed");
  }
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
  auto bytes = tavero::readFileIfExists(path, std::size_t{1} << 30);
  const double fileMs = stepWatch.ms();
  const std::optional<std::string_view> plain = tavero::bench::benchSeal()->openInPlace(bytes->data(), bytes->size());
  const double unsealMs = stepWatch.ms() - fileMs;
  if (!plain) throw std::runtime_error("snapshot does not unseal");
  double gunzipMs = 0;
  bool parsed = false;
  if (json) {
    const tavero::GunzipBuffer text = tavero::gunzipWhole(*plain, std::size_t{2} << 30);
    gunzipMs = stepWatch.ms() - fileMs - unsealMs;
    parsed = tavero::parsePlaylistJson(text.view()).has_value();
  } else {
    parsed = tavero::parsePlaylistSnapshot(*plain).has_value();
  }
  const double parseMs = stepWatch.ms() - fileMs - unsealMs - gunzipMs;
  if (!parsed) throw std::runtime_error("snapshot does not parse");

  std::vector<std::pair<std::string, std::string>> extra = {
      {"form", json ? "json" : "binary"},
      {"write_ms", formatMs(writeMs)},
      {"read_ms", formatMs(readMs)},
      {"file_mb", mb(fileBytes)},
      {"threads", std::to_string(std::min(8u, std::max(1u, std::thread::hardware_concurrency())))},
      {"warm_read_ms", formatMs(fileMs + unsealMs + gunzipMs + parseMs)},
      {"warm_file_ms", formatMs(fileMs)},
      {"warm_unseal_ms", formatMs(unsealMs)},
      {"warm_parse_ms", formatMs(parseMs)}};
  if (json) {
    extra.emplace_back("level", std::to_string(tavero::kPlaylistSnapshotGzipLevel));
    extra.emplace_back("warm_gunzip_ms", formatMs(gunzipMs));
  }
  if (levels) {
    std::string text;
    tavero::writePlaylistJson(playlist, [&text](std::string_view piece) { text.append(piece); });
    extra.emplace_back("json_mb", mb(static_cast<double>(text.size())));
    for (const int level : {1, 2, 3, 4, 6}) {
      std::size_t out = 0;
      Stopwatch watch;
      tavero::GzipWriter gzip([&out](std::string_view piece) { out += piece.size(); }, level);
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
                     "FILE [--form binary|json] [--levels]  write the snapshot of FILE's playlist and read it back "
                     "(write_ms, read_ms); --form json in the gzip JSON form of earlier versions; --levels also "
                     "times the JSON compression at several gzip levels",
                     runSnapshot);
