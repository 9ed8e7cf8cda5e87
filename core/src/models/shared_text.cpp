/*
 * Keeps each text in one heap block, a counted header with its bytes right behind it, and a map
 * that leads equal texts to the same block.
 */
#include "models/shared_text.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace tavero {

SharedText::SharedText(std::string_view text) {
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("SharedText: text too long");
  }
  void* raw = ::operator new(sizeof(Rep) + text.size());
  rep_ = new (raw) Rep{{1}, static_cast<std::uint32_t>(text.size())};
  if (!text.empty()) std::memcpy(rep_->data(), text.data(), text.size());
}

void SharedText::release() noexcept {
  // The owner that sees 1 was the last; acq_rel makes the other owners' use of the block happen
  // before it is freed.
  if (rep_ && rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    rep_->~Rep();
    ::operator delete(rep_);
  }
  rep_ = nullptr;
}

SharedText TextInterner::intern(std::string_view text) {
  // Entries of one group usually follow one another.
  if (last_ && last_.view() == text) return last_;
  auto it = map_.find(text);
  if (it == map_.end()) {
    SharedText stored(text);
    // The key views the block's bytes, not the caller's text, which may be gone after this call.
    it = map_.emplace(stored.view(), stored).first;
  }
  last_ = it->second;
  return last_;
}

}  // namespace tavero
