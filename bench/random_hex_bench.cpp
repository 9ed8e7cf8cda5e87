// "random-hex": cost of the secure id generator used for source and device ids.
#include <cstdlib>
#include <string>

#include "bench.h"
#include "util/random.h"

namespace {

int runRandomHex(const tavero::bench::Args& args) {
  const long long count = args.empty() ? 100000 : std::atoll(args[0].c_str());
  tavero::bench::Stopwatch watch;
  std::size_t total = 0;
  for (long long i = 0; i < count; ++i) total += tavero::randomHex(8).size();
  const double ms = watch.ms();
  tavero::bench::printResult("random-hex", count, ms, {{"chars", std::to_string(total)}});
  return 0;
}

}  // namespace

TAVERO_BENCH_COMMAND("random-hex", "[COUNT]", runRandomHex);
