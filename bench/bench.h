#pragma once
// tavero-bench: each measured operation is a subcommand registered with
// TAVERO_BENCH_COMMAND in its own file. Every subcommand prints one line
//   <subcommand> entries=N ms=T peak_rss_mb=M [more key=value pairs]
// so runs can be compared by scripts.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavero {
class CacheSeal;
}

namespace tavero::bench {

/// The seal of the snapshot files of the benchmarks: a fixed store key, so a
/// file kept by one run (TAVERO_BENCH_KEEP_SNAPSHOT) is read by the next.
const std::shared_ptr<const CacheSeal>& benchSeal();

using Args = std::vector<std::string>;
/// Runs the subcommand; returns the process exit code.
using CommandFn = std::function<int(const Args& args)>;

struct Command {
  std::string name;
  std::string usage;
  CommandFn run;
};

/// Adds a subcommand to the program's table (used by TAVERO_BENCH_COMMAND).
bool registerCommand(Command command);
const std::vector<Command>& commands();

/// Peak resident memory of this process so far, in MiB.
double peakRssMb();

/// Milliseconds elapsed since construction.
class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double ms() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

/// CPU time this thread has used so far, in milliseconds: on a busy machine
/// it shows the cost of single-threaded work better than wall time.
double threadCpuMs();

/// Prints "<name> entries=N ms=T peak_rss_mb=M" followed by " key=value" for
/// each extra pair, and a newline.
void printResult(std::string_view name, long long entries, double ms,
                 const std::vector<std::pair<std::string, std::string>>& extra = {});

/// The whole file at path; throws std::runtime_error when it cannot be
/// opened or read.
std::string readFile(const std::string& path);

/// Formats a millisecond figure with one decimal.
std::string formatMs(double ms);

/// The median of the values (the mean of the middle two of an even count);
/// 0 when there are none.
double median(std::vector<double> values);

}  // namespace tavero::bench

#define TAVERO_BENCH_CONCAT2(a, b) a##b
#define TAVERO_BENCH_CONCAT(a, b) TAVERO_BENCH_CONCAT2(a, b)
#define TAVERO_BENCH_COMMAND(name, usage, fn)                                 \
  static const bool TAVERO_BENCH_CONCAT(tavero_bench_registered_, __LINE__) = \
      ::tavero::bench::registerCommand(::tavero::bench::Command{name, usage, fn})
