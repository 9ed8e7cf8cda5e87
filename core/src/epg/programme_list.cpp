#include "epg/programme_list.h"

#include <cstdint>

namespace tavero {

void* ProgrammeBlock::take(std::size_t bytes, std::size_t alignment) noexcept {
  const std::size_t start = (used + alignment - 1) / alignment * alignment;
  if (start > capacity || capacity - start < bytes) return nullptr;
  used = start + bytes;
  return data() + start;
}

bool ProgrammeBlock::holds(const void* p) const noexcept {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const auto begin = reinterpret_cast<std::uintptr_t>(data());
  return at >= begin && at < begin + capacity;
}

}  // namespace tavero
