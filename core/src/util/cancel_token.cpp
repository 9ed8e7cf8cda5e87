/*
 * Fires a one-way flag and the wakers registered on it, with one mutex ordering registration,
 * removal and firing.
 */
#include "util/cancel_token.h"

#include <algorithm>

namespace tavero {

void CancelToken::cancel() {
  std::lock_guard lock(mutex_);
  // Later calls stop here, so stored wakers run once, including one that addWaker() already ran
  // before storing it.
  if (cancelled_.exchange(true, std::memory_order_acq_rel)) {
    return;
  }
  for (auto& [id, waker] : wakers_) {
    waker();
  }
}

std::size_t CancelToken::addWaker(Waker waker) const {
  std::lock_guard lock(mutex_);
  const std::size_t id = nextWakerId_++;
  if (cancelled()) {
    waker();
  }
  wakers_.emplace_back(id, std::move(waker));
  return id;
}

void CancelToken::removeWaker(std::size_t id) const {
  std::lock_guard lock(mutex_);
  wakers_.erase(std::remove_if(wakers_.begin(), wakers_.end(), [id](const auto& entry) { return entry.first == id; }),
                wakers_.end());
}

}  // namespace tavero
