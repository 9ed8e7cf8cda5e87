#pragma once
// Cancellation of a running operation from another thread.

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace tavero {

/// Cancels the operations that were handed this token (HTTP requests, loads).
/// cancel() may be called from any thread; a running HttpClient::send() wakes
/// and throws HttpError(cancelled) promptly, one that starts after cancel()
/// fails at once. A token cannot be reset: use a new one per operation.
class CancelToken {
 public:
  CancelToken() = default;
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  void cancel();
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

  /// For blocking operations that wait on the token (HttpClient does): the
  /// waker runs once on the thread calling cancel(), or at once inside
  /// addWaker() when the token has already fired. Registration and cancel()
  /// are serialised, so a waker never runs after removeWaker() returns. A waker
  /// must be quick and must not touch the token.
  using Waker = std::function<void()>;
  std::size_t addWaker(Waker waker) const;
  void removeWaker(std::size_t id) const;

 private:
  std::atomic<bool> cancelled_{false};
  mutable std::mutex mutex_;
  mutable std::vector<std::pair<std::size_t, Waker>> wakers_;
  mutable std::size_t nextWakerId_ = 1;
};

}  // namespace tavero
