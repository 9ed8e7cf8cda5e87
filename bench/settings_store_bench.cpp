// "settings-store": cost of persisting the sealed settings file. Fills a store
// with KEYS values of VALUE_BYTES each, then makes WRITES quick changes and
// waits for them to be persisted, as a burst of settings changes does.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench.h"
#include "store/protected_file_store.h"
#include "store/store_key.h"

namespace {

// Times three phases on one sealed file: filling it, a burst of changes to a single key, and
// opening it again with the same store key.
int runSettingsStore(const tavero::bench::Args& args) {
  const long long keys = args.size() > 0 ? std::atoll(args[0].c_str()) : 30;
  const long long valueBytes = args.size() > 1 ? std::atoll(args[1].c_str()) : 65536;
  const long long writes = args.size() > 2 ? std::atoll(args[2].c_str()) : 100;
  // mkdtemp writes the chosen name over the X characters, so the string must be mutable and holds
  // the real folder name afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "tavero-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path dir = pattern;
  const std::filesystem::path file = dir / "settings.sealed";
  const tavero::StoreKey key = tavero::generateStoreKey();
  double fillMs = 0;
  double burstMs = 0;
  std::uint64_t attempts = 0;
  {
    // The inner scope destroys this store before the file is opened a second time.
    tavero::ProtectedFileStore store(file, key);
    tavero::bench::Stopwatch fill;
    for (long long i = 0; i < keys; ++i) {
      store.setString("key_" + std::to_string(i), std::string(static_cast<std::size_t>(valueBytes), 'v'));
    }
    // Flushing inside the timed span makes fill_ms cover persisting the values as well as setting
    // them.
    if (!store.flush()) return 1;
    fillMs = fill.ms();
    // Taken after the fill is flushed, so the difference below counts the burst's file writes
    // alone. With 100 changes, a file_writes figure under 100 means that several changes shared
    // one write.
    const std::uint64_t before = store.writeCount();
    tavero::bench::Stopwatch burst;
    for (long long i = 0; i < writes; ++i) store.setString("counter", std::to_string(i));
    if (!store.flush()) return 1;
    burstMs = burst.ms();
    attempts = store.writeCount() - before;
  }
  tavero::bench::Stopwatch reopen;
  tavero::ProtectedFileStore reopened(file, key);
  const double reopenMs = reopen.ms();
  // The size must be read before the folder is removed. It includes the counter entry on top of
  // the KEYS values.
  const auto fileBytes = std::filesystem::file_size(file);
  std::filesystem::remove_all(dir);
  tavero::bench::printResult("settings-store", keys, burstMs,
                             {{"file_bytes", std::to_string(fileBytes)},
                              {"fill_ms", tavero::bench::formatMs(fillMs)},
                              {"writes", std::to_string(writes)},
                              {"file_writes", std::to_string(attempts)},
                              {"reopen_ms", tavero::bench::formatMs(reopenMs)}});
  return 0;
}

}  // namespace

TAVERO_BENCH_COMMAND("settings-store", "[KEYS] [VALUE_BYTES] [WRITES]", runSettingsStore);
