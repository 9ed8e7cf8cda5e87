#pragma once
// Cancellation of a running operation from another thread.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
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

/// A token the work an owner starts on other threads keeps (share()), which
/// fires as the owner goes (a member of it): work still waiting on a server
/// then ends promptly instead of holding the process at its exit.
class LifetimeCancel {
 public:
  LifetimeCancel() : token_(std::make_shared<CancelToken>()) {}
  ~LifetimeCancel() { token_->cancel(); }
  LifetimeCancel(const LifetimeCancel&) = delete;
  LifetimeCancel& operator=(const LifetimeCancel&) = delete;

  /// The token, for work that may outlive the owner.
  [[nodiscard]] std::shared_ptr<const CancelToken> share() const { return token_; }
  [[nodiscard]] const CancelToken& token() const noexcept { return *token_; }

 private:
  std::shared_ptr<CancelToken> token_;
};

/// Runs `waker` when `token` fires while the hook lives (at once, inside the
/// constructor, when it has fired already); the waker is removed as the hook
/// goes, even when the scope is left by an exception. No token: nothing.
/// The usual use passes a cancellation on to an inner operation:
///   CancelHook forward(outer, [&inner] { inner.cancel(); });
class CancelHook {
 public:
  CancelHook(const CancelToken* token, CancelToken::Waker waker)
      : token_(token), id_(token ? token->addWaker(std::move(waker)) : 0) {}
  ~CancelHook() {
    if (token_) token_->removeWaker(id_);
  }
  CancelHook(const CancelHook&) = delete;
  CancelHook& operator=(const CancelHook&) = delete;

 private:
  const CancelToken* token_;
  std::size_t id_;
};

}  // namespace tavero
