// "xmltv": streaming XMLTV parse of a file into a guide (throughput, memory).
// "xmltv-generate": writes a deterministic synthetic XMLTV feed of a given
// size, for the parse measurements (never commit its output).
#include <sys/resource.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "bench.h"
#include "epg/epg_loader.h"
#include "epg/xmltv_parser.h"
#include "util/gzip.h"
#include "util/iso_time.h"

namespace {

using tavero::bench::Args;

// Measures how fast an XMLTV file turns into a guide, and makes the files to measure with. The
// measuring side streams a file through gunzip into the parser, then reports rates from wall time,
// process CPU time and the feeding thread's CPU time. Asking for fewer channels costs an extra
// pass over the file first, to collect the ids to choose from. The generating side builds
// channels, then each channel's programmes, in a text buffer flushed to a plain or gzip file; its
// content comes from one seeded random stream, so the order of draws is part of the output.
constexpr std::size_t kReadChunk = 1 << 20;

// unique_ptr doesn't call its deleter on a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File openFile(const std::string& path, const char* mode) {
  File f(std::fopen(path.c_str(), mode));
  if (!f) throw std::runtime_error("cannot open " + path);
  return f;
}

// Streams the file's bytes (decompressed when gzip) to sink; returns the
// number of bytes read from the file.
std::uint64_t streamFile(const std::string& path, const std::function<void(std::string_view)>& sink) {
  File f = openFile(path, "rb");
  tavero::GunzipIfNeeded gunzip(sink);
  std::string buffer(kReadChunk, '\0');
  std::uint64_t total = 0;
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), f.get());
    if (n == 0) break;
    total += n;
    // The view points into buffer, which the next fread overwrites, so bytes needed later must be
    // copied during the call.
    gunzip.feed(std::string_view(buffer.data(), n));
  }
  // Has to follow the last feed: only at the end of the file can a gzip stream that stops short be
  // told from one still arriving.
  gunzip.finish();
  return total;
}

// Ids of the file's channel elements, found by a plain text scan.
std::vector<std::string> channelIds(const std::string& path) {
  std::vector<std::string> ids;
  std::string carry;
  const std::string marker = "<channel id=\"";
  streamFile(path, [&](std::string_view chunk) {
    // Chunks end anywhere, so each one is joined to what the previous one left over; a marker or
    // id cut in two becomes whole again here.
    carry.append(chunk);
    std::size_t pos = 0;
    bool incomplete = false;
    for (;;) {
      const std::size_t at = carry.find(marker, pos);
      if (at == std::string::npos) break;
      const std::size_t end = carry.find('"', at + marker.size());
      // The marker is there but its closing quote is not. Scanning resumes at the marker itself,
      // so the next chunk completes the id instead of losing its start.
      if (end == std::string::npos) {
        pos = at;
        incomplete = true;
        break;
      }
      ids.push_back(carry.substr(at + marker.size(), end - at - marker.size()));
      pos = end + 1;
    }
    // Keep an unfinished id, or enough bytes for a marker cut in two.
    const std::size_t tail = carry.size() > marker.size() ? carry.size() - marker.size() : 0;
    carry.erase(0, incomplete ? pos : std::max(pos, tail));
  });
  return ids;
}

// CPU time of this process (user and system), in milliseconds: on a busy
// machine it shows what the single-threaded parse costs, unlike wall time.
double cpuMs() {
  // RUSAGE_SELF adds up all threads of the process, so with several parser threads the result can
  // exceed the wall time.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// CPU time of the calling thread: in the bench, the thread that feeds the
// parser, cuts the pieces and merges them, whose work no thread shares.
double threadCpuMs() {
  rusage usage{};
  // RUSAGE_THREAD is specific to Linux and counts just the caller, so both readings of a
  // difference must come from the same thread.
  getrusage(RUSAGE_THREAD, &usage);
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

int runXmltv(const Args& args) {
  if (args.empty()) {
    throw std::invalid_argument("usage: xmltv FILE [--wanted-percent P] [--window FROM TO] [--threads N]");
  }
  const std::string path = args[0];
  int wantedPercent = 100;
  tavero::EpgFilter filter;
  tavero::XmltvParser::Split split;
  // Options come in pairs of name and value, hence the step of two; --window has two values and
  // moves i once more itself.
  for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--wanted-percent") wantedPercent = std::atoi(args[i + 1].c_str());
    if (args[i] == "--threads") split.threads = static_cast<unsigned>(std::atoi(args[i + 1].c_str()));
    if (args[i] == "--window" && i + 2 < args.size()) {
      filter.from = tavero::parseIsoDateTime(args[i + 1]);
      filter.to = tavero::parseIsoDateTime(args[i + 2]);
      if (!filter.from || !filter.to) throw std::invalid_argument("--window takes two ISO 8601 times");
      ++i;
    }
  }

  // At 100 the filter's channelIds stays unset, which is not the same as a set holding all ids: no
  // set is built and the file is not scanned beforehand.
  if (wantedPercent < 100) {
    // Every k-th channel of the file, as a playlist that knows a few of them.
    std::unordered_set<std::string> wanted;
    const auto ids = channelIds(path);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // Spread evenly over the file: channel i is wanted when the running
      // share of wanted channels steps up there.
      if ((i + 1) * static_cast<std::size_t>(wantedPercent) / 100 !=
          i * static_cast<std::size_t>(wantedPercent) / 100) {
        // With P = 25, i = 3 gives 4 * 25 / 100 = 1 against 3 * 25 / 100 = 0, so channels 3, 7, 11
        // and so on are taken. An id that occurs twice in the file is held once.
        wanted.insert(ids[i]);
      }
    }
    filter.channelIds = std::move(wanted);
  }

  // The clocks start after the id scan, which is thus left out, but before the parser is built, so
  // its set-up counts.
  tavero::bench::Stopwatch watch;
  const double cpuBefore = cpuMs();
  const double feedCpuBefore = threadCpuMs();
  tavero::XmltvParser parser(filter, split);
  // Worked out for the report only; the parser gets split as given. Zero means no thread count was
  // asked for, and hardware_concurrency may itself return 0 when it can't tell, which the clamp
  // raises to 1.
  const unsigned threads = split.threads != 0
                               ? std::min(split.threads, tavero::XmltvParser::kMaxThreads)
                               : std::clamp(std::thread::hardware_concurrency(), 1u, tavero::XmltvParser::kMaxThreads);
  std::uint64_t xmlBytes = 0;
  const std::uint64_t fileBytes = streamFile(path, [&](std::string_view bytes) {
    // Counted behind the gunzip, so this is the size of the XML text, while fileBytes is the size
    // on disk. The two are equal for a plain file.
    xmlBytes += bytes.size();
    parser.feed(bytes);
  });
  const tavero::EpgGuide guide = parser.finish();
  const double ms = watch.ms();
  const double cpu = cpuMs() - cpuBefore;
  const double feedCpu = threadCpuMs() - feedCpuBefore;
  char rate[32];
  // Millions of XML bytes per second: 500,000,000 bytes in 2500 ms give 500 / 2.5 = 200.0.
  std::snprintf(rate, sizeof rate, "%.1f", static_cast<double>(xmlBytes) / 1e6 / (ms / 1000.0));
  char cpuRate[32];
  std::snprintf(cpuRate, sizeof cpuRate, "%.1f", static_cast<double>(xmlBytes) / 1e6 / (cpu / 1000.0));
  tavero::bench::printResult("xmltv", static_cast<long long>(guide.programmeCount()), ms,
                             {{"programmes", std::to_string(guide.programmeCount())},
                              {"channels", std::to_string(guide.channels().size())},
                              {"threads", std::to_string(threads)},
                              {"pieces", std::to_string(parser.piecesRead())},
                              {"file_mb", std::to_string(fileBytes / 1000000)},
                              {"xml_mb", std::to_string(xmlBytes / 1000000)},
                              {"mb_per_s", rate},
                              {"cpu_ms", tavero::bench::formatMs(cpu)},
                              {"feed_cpu_ms", tavero::bench::formatMs(feedCpu)},
                              {"mb_per_cpu_s", cpuRate},
                              {"wanted_percent", std::to_string(wantedPercent)},
                              {"window", filter.from ? "yes" : "no"}});
  return 0;
}

// splitmix64: small, fast and the same everywhere, so a seed always gives
// the same feed.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // The unsigned addition is meant to wrap. As the step is odd, the state runs through all
    // 64-bit values before it repeats.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must not be 0. The modulo favours small values slightly, which doesn't
  // matter for the short lists and ranges used here.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_;
};

// Words go into the XML unescaped, so an ampersand has to be stored as an entity. Adding, removing
// or reordering words changes the feed that a given seed produces.
const std::vector<std::string>& words() {
  static const std::vector<std::string> w = {
      "noticias", "película",    "fútbol",    "episodio",   "temporada",  "directo",   "análisis", "música",
      "Straße",   "Nachrichten", "Спорт",     "новости",    "documental", "the",       "and",      "with",
      "night",    "show",        "final",     "campeonato", "entrevista", "cocina",    "viaje",    "historia",
      "ciencia",  "naturaleza",  "niños",     "serie",      "&amp;",      "reportaje", "magazine", "edición",
      "mañana",   "tarde",       "concierto", "estreno",    "clásico"};
  return w;
}

const std::vector<std::string>& categories() {
  static const std::vector<std::string> c = {"Deportes", "Noticias", "Cine",         "Series",
                                             "Infantil", "Música",   "Documentales", "Entretenimiento"};
  return c;
}

// Both bounds are included: 1 and 5 give 1 + below(5), so one to five words. maxWords must not be
// less than minWords, or the unsigned difference wraps.
std::string sentence(Random& random, std::size_t minWords, std::size_t maxWords) {
  const std::size_t n = minWords + random.below(maxWords - minWords + 1);
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) s += ' ';
    s += words()[random.below(words().size())];
  }
  return s;
}

// Minutes may be negative: -180 is 2024-04-30T21:00:00.000Z, which becomes "20240430210000 +0000"
// once the separators and milliseconds are cut out.
std::string xmltvTime(std::int64_t minutesSinceBase) {
  const tavero::Instant t = tavero::utcInstant(2024, 5, 1) + std::chrono::minutes(minutesSinceBase);
  const std::string iso = tavero::formatIsoUtc(t);  // YYYY-MM-DDTHH:MM:SS.mmmZ
  return iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2) + iso.substr(11, 2) + iso.substr(14, 2) +
         iso.substr(17, 2) + " +0000";
}

int runGenerate(const Args& args) {
  if (args.size() < 2) throw std::invalid_argument("usage: xmltv-generate OUT SIZE_MB [--channels N] [--seed S]");
  const std::string out = args[0];
  // The target is in millions of bytes of XML text, before any compression, so a .gz file comes
  // out smaller.
  const std::uint64_t targetBytes = std::strtoull(args[1].c_str(), nullptr, 10) * 1000000ULL;
  std::size_t channelCount = 2000;
  std::uint64_t seed = 1;
  for (std::size_t i = 2; i + 1 < args.size(); i += 2) {
    if (args[i] == "--channels") channelCount = std::strtoull(args[i + 1].c_str(), nullptr, 10);
    if (args[i] == "--seed") seed = std::strtoull(args[i + 1].c_str(), nullptr, 10);
  }
  // The channel count divides the byte budget further down.
  if (channelCount == 0) throw std::invalid_argument("--channels must be positive");

  tavero::bench::Stopwatch watch;
  File file = openFile(out, "wb");
  const bool gzip = out.size() > 3 && out.compare(out.size() - 3, 3, ".gz") == 0;
  const auto writeRaw = [&](std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
      throw std::runtime_error("write failed");
    }
  };
  // Declared after file and writeRaw, so it is destroyed before them; its output goes through that
  // lambda into the open file.
  std::unique_ptr<tavero::GzipWriter> gz;
  if (gzip) gz = std::make_unique<tavero::GzipWriter>(writeRaw, 6);
  std::uint64_t written = 0;
  std::string buffer;
  const auto flush = [&] {
    // Adds up uncompressed bytes, whichever way they are written.
    written += buffer.size();
    if (gz) {
      gz->write(buffer);
    } else {
      writeRaw(buffer);
    }
    buffer.clear();
  };

  Random random(seed);
  char id[32];
  buffer +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
      "<tv generator-info-name=\"tavero-bench\">\n";
  for (std::size_t c = 0; c < channelCount; ++c) {
    // Channel 7 becomes "ch00007.tv". The programme loop must use the same format, or its
    // programmes would name channels that were never declared.
    std::snprintf(id, sizeof id, "ch%05zu.tv", c);
    buffer += "  <channel id=\"" + std::string(id) + "\">\n    <display-name lang=\"es\">Canal " + std::to_string(c) +
              (c % 3 == 0 ? " HD" : "") + "</display-name>\n    <display-name>C" + std::to_string(c) +
              "</display-name>\n    <icon src=\"http://logos.example/" + id + ".png\"/>\n  </channel>\n";
  }
  // Brings written up to date with the header and channel elements, whose size the next line takes
  // off the budget.
  flush();
  // For a target of 100,000,000 bytes with 400,000 already written and 2000 channels, each gets
  // 49,800 bytes. If the channel list alone reaches the target, the share is 0 and no programmes
  // are made.
  const std::uint64_t perChannel = targetBytes > written ? (targetBytes - written) / channelCount : 0;
  long long programmes = 0;
  for (std::size_t c = 0; c < channelCount; ++c) {
    std::snprintf(id, sizeof id, "ch%05zu.tv", c);
    std::uint64_t channelBytes = 0;
    std::int64_t minute = -180;
    // Checked before each programme, so a channel runs over its share by at most part of its last
    // one.
    while (channelBytes < perChannel) {
      // A multiple of 15 minutes, from 15 to 120. The next programme starts where this one stops,
      // so a channel's schedule has no gaps or overlaps.
      const std::int64_t length = 15 + static_cast<std::int64_t>(random.below(8)) * 15;
      const std::size_t before = buffer.size();
      buffer += "  <programme start=\"" + xmltvTime(minute) + "\" stop=\"" + xmltvTime(minute + length) +
                "\" channel=\"" + id + "\">\n    <title lang=\"es\">" + sentence(random, 1, 5) + "</title>\n";
      if (random.below(3) == 0) buffer += "    <sub-title lang=\"es\">" + sentence(random, 2, 6) + "</sub-title>\n";
      // Drawn before the choice between CDATA and plain text, so both forms use up the same random
      // numbers.
      const std::string desc = sentence(random, 12, 60);
      if (random.below(10) == 0) {
        // Inside CDATA the tags, and any entity among the words, are literal text to a parser.
        buffer += "    <desc lang=\"es\"><![CDATA[" + desc + " <b>extra</b>]]></desc>\n";
      } else {
        buffer += "    <desc lang=\"es\">" + desc + "</desc>\n";
      }
      buffer += "    <category lang=\"es\">" + categories()[random.below(categories().size())] + "</category>\n";
      if (random.below(2) == 0) {
        buffer += "    <icon src=\"http://img.example/p" + std::to_string(random.next() % 1000000) + ".jpg\"/>\n";
      }
      buffer += "    <episode-num system=\"xmltv_ns\">" + std::to_string(random.below(10)) + "." +
                std::to_string(random.below(30)) + ".</episode-num>\n  </programme>\n";
      channelBytes += buffer.size() - before;
      minute += length;
      ++programmes;
      // Must stay after channelBytes is updated: a flush empties the buffer, and subtracting
      // before from its new size would wrap.
      if (buffer.size() > kReadChunk) flush();
    }
  }
  buffer += "</tv>\n";
  flush();
  // Ends the gzip stream after the last text has gone in, and before the time is read, so the
  // compressor's remaining work is counted.
  if (gz) gz->finish();
  tavero::bench::printResult(
      "xmltv-generate", programmes, watch.ms(),
      {{"xml_mb", std::to_string(written / 1000000)}, {"channels", std::to_string(channelCount)}});
  return 0;
}

}  // namespace

// The command functions are local to this source, so these registrations are what ties them to
// their names and usage texts.
TAVERO_BENCH_COMMAND("xmltv",
                     "FILE [--wanted-percent P] [--window FROM TO] [--threads N]  (keep P% of the channels; ISO "
                     "times; N threads at most, 1 = one parser, default one per core)",
                     runXmltv);
TAVERO_BENCH_COMMAND("xmltv-generate", "OUT SIZE_MB [--channels N] [--seed S]  (OUT ending .gz is compressed)",
                     runGenerate);
