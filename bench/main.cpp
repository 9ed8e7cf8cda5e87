/*
 * Finds the subcommand named by the first argument and runs it, and supplies helpers for file
 * reading, CPU time, peak memory and result printing. registerCommand fills one table; main sorts
 * a copy of it by name, then prints it as help or calls the matching entry. The exit code is the
 * command's own, 1 if it throws a std::exception, and 2 for a missing or unknown name.
 */
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "bench.h"
#include "store/cache_seal.h"

namespace tavero::bench {

namespace {
// Created on the first call, so commands can register during the static initialisation of other
// source files, whatever their order.
std::vector<Command>& table() {
  static std::vector<Command> t;
  return t;
}
}  // namespace

bool registerCommand(Command command) {
  table().push_back(std::move(command));
  return true;
}

const std::vector<Command>& commands() { return table(); }

const std::shared_ptr<const CacheSeal>& benchSeal() {
  static const auto seal = [] {
    StoreKey key{};
    key.fill(0x42);
    return std::make_shared<const CacheSeal>(key);
  }();
  return seal;
}

// The highest value since the process started, so a later result also reflects earlier peaks.
double peakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::string readFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot open " + path);
  std::string bytes;
  // The size only serves to reserve memory; if seeking fails, the loop below still reads the file.
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size > 0) bytes.reserve(static_cast<std::size_t>(size));
    std::rewind(f);
  }
  char buffer[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  // Must be asked before fclose, after which f is invalid.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw std::runtime_error("cannot read " + path);
  return bytes;
}

std::string formatMs(double ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", ms);
  return buf;
}

// Sorts its own copy. An even count averages the middle two: 4, 1, 3, 2 gives 2.5.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void printResult(std::string_view name, long long entries, double ms,
                 const std::vector<std::pair<std::string, std::string>>& extra) {
  std::printf("%.*s entries=%lld ms=%s peak_rss_mb=%.1f", static_cast<int>(name.size()), name.data(), entries,
              formatMs(ms).c_str(), peakRssMb());
  for (const auto& [key, value] : extra) {
    std::printf(" %s=%s", key.c_str(), value.c_str());
  }
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace tavero::bench

int main(int argc, char** argv) {
  using namespace tavero::bench;
  auto list = commands();
  std::sort(list.begin(), list.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
  const std::string first = argc > 1 ? argv[1] : "";
  if (first.empty() || first == "--help" || first == "-h") {
    std::printf("usage: tavero-bench <subcommand> [arguments]\nsubcommands:\n");
    for (const auto& c : list) std::printf("  %s %s\n", c.name.c_str(), c.usage.c_str());
    return first.empty() ? 2 : 0;
  }
  for (const auto& c : list) {
    if (c.name == first) {
      try {
        // argv + 2 is within bounds here: a non-empty first means argc is at least 2.
        return c.run(Args(argv + 2, argv + argc));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "tavero-bench %s: %s\n", c.name.c_str(), e.what());
        return 1;
      }
    }
  }
  std::fprintf(stderr, "tavero-bench: unknown subcommand '%s' (see --help)\n", first.c_str());
  return 2;
}
