#pragma once
// Small helpers the fuzz targets share.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace tavero::fuzz {

/// A broken invariant is a finding: stop with a crash libFuzzer reports.
inline void check(bool condition) {
  if (!condition) std::abort();
}

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace tavero::fuzz
