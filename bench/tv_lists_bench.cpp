// "tv-lists": sealing and opening a TV's 64 KiB state, the largest envelope a
// TV sends in practice (hundreds of lists). Target: at most 1 ms each.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench.h"
#include "tv_lists/tv_lists_crypto.h"
#include "tv_lists/tv_lists_models.h"

namespace {

/// A state whose JSON text is at least `bytes` long.
std::string stateOf(std::size_t bytes) {
  tavero::TvListsState state;
  state.caps = tavero::tvListsCapabilities();
  // The whole state is serialized again before each entry is added, so the loop stops at the first
  // size that reaches `bytes` and overshoots by less than one entry. The cost grows with the
  // square of the list count, which is why the text is built before any timing.
  for (int i = 0; tavero::dumpJson(state.toJson()).size() < bytes; ++i) {
    tavero::TvListEntry entry;
    // The suffix runs from 10 to 99, which keeps each id at 16 characters. It repeats after 90
    // entries: i = 0 and i = 90 both end in 10.
    entry.id = "0123456789ABCD" + std::to_string(10 + i % 90);
    entry.name = "Lista " + std::to_string(i);
    if (i % 2 == 0) {
      entry.kind = "m3u";
      entry.url = "http://provider.example.net:8080/get.php?username=user" + std::to_string(i) +
                  "&password=pass&type=m3u_plus&output=ts";
      entry.epg = "http://provider.example.net:8080/xmltv.php";
    } else {
      entry.kind = "xtream";
      entry.server = "http://panel" + std::to_string(i) + ".example.net:8080";
      entry.username = "user" + std::to_string(i);
      entry.password = "pass" + std::to_string(i);
    }
    state.lists.push_back(entry);
  }
  return tavero::dumpJson(state.toJson());
}

using tavero::bench::median;

int runTvLists(const tavero::bench::Args& args) {
  int rounds = 200;
  std::size_t bytes = 64 * 1024;
  // Arguments are read in pairs, so an option without a value is ignored and its default stays.
  // Values below 1, and text that is no number, become 1, which leaves at least one sample for the
  // medians.
  for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--rounds") rounds = std::max(1, std::atoi(args[i + 1].c_str()));
    if (args[i] == "--bytes") bytes = static_cast<std::size_t>(std::max(1, std::atoi(args[i + 1].c_str())));
  }
  const std::string text = stateOf(bytes);
  const auto keys = tavero::TvListsKeys::generate("tvlists-test-salt-v01");
  const tavero::TvListsCrypto crypto;
  std::vector<double> seal;
  std::vector<double> open;
  // CPU time of this thread too: on a busy machine wall time also counts the
  // time other processes held the core.
  std::vector<double> sealCpu;
  std::vector<double> openCpu;
  std::size_t sealedChars = 0;
  for (int r = 0; r < rounds; ++r) {
    // The CPU clock is read before the stopwatch starts and again after its reading is stored, so
    // the CPU figure also covers that small overhead.
    double cpu = tavero::bench::threadCpuMs();
    tavero::bench::Stopwatch sealWatch;
    const std::string envelope = crypto.seal(keys, tavero::TvListsEnvelopeType::state, text);
    seal.push_back(sealWatch.ms());
    sealCpu.push_back(tavero::bench::threadCpuMs() - cpu);
    cpu = tavero::bench::threadCpuMs();
    tavero::bench::Stopwatch openWatch;
    const auto object = crypto.openAs(keys, envelope, tavero::TvListsEnvelopeType::state);
    open.push_back(openWatch.ms());
    openCpu.push_back(tavero::bench::threadCpuMs() - cpu);
    sealedChars = envelope.size();
    // An envelope that does not open to a JSON object ends the run with exit code 1 before any
    // result is printed.
    if (!object.is_object()) return 1;
  }
  // The headline figure is the sum of these two medians, not the median of each round's total. The
  // microsecond fields drop the fraction: 0.4567 ms prints as 456.
  const double sealMs = median(seal);
  const double openMs = median(open);
  tavero::bench::printResult("tv-lists", rounds, sealMs + openMs,
                             {{"state_bytes", std::to_string(text.size())},
                              {"envelope_chars", std::to_string(sealedChars)},
                              {"seal_ms", tavero::bench::formatMs(sealMs)},
                              {"open_ms", tavero::bench::formatMs(openMs)},
                              {"seal_us", std::to_string(static_cast<long long>(sealMs * 1000))},
                              {"open_us", std::to_string(static_cast<long long>(openMs * 1000))},
                              {"seal_cpu_us", std::to_string(static_cast<long long>(median(sealCpu) * 1000))},
                              {"open_cpu_us", std::to_string(static_cast<long long>(median(openCpu) * 1000))},
                              {"within_1ms", sealMs <= 1.0 && openMs <= 1.0 ? "yes" : "no"}});
  // Missing the 1 ms target shows only in `within_1ms`; the exit code stays 0.
  return 0;
}

}  // namespace

TAVERO_BENCH_COMMAND("tv-lists", "[--rounds N] [--bytes STATE_BYTES]", runTvLists);
