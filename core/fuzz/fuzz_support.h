#pragma once
// Small helpers the fuzz targets share.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavero::fuzz {

/// A broken invariant is a finding: stop with a crash libFuzzer reports.
inline void check(bool condition) {
  if (!condition) std::abort();
}

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

/// The folder of a target that reads through files, made once (call it from
/// LLVMFuzzerInitialize) and removed at exit: on tmpfs where there is one, as
/// the writers sync each file. `name` tells the targets' folders apart.
inline const std::filesystem::path& workDir(const char* name = nullptr) {
  // Never destroyed: the exit handler below still needs it.
  static const std::filesystem::path* const dir = [name] {
    const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/" : "/tmp/";
    std::string pattern = base + "tavero_" + (name != nullptr ? name : "fuzz") + "_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(workDir(), ignored);
    });
    return new std::filesystem::path(pattern);
  }();
  return *dir;
}

}  // namespace tavero::fuzz
