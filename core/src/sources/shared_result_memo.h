#pragma once
// A memo of results by key where concurrent callers for one key share one
// computation: the first caller computes, the others wait for its result.
// What a finished computation leaves in the memo is the caller's choice
// (kept for good, or dropped so that the next call computes again).

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "sources/xtream_categories.h"

namespace tavero {

/// How many times a caller asks again when the computation it shared was
/// cancelled by the caller that started it (each new ask computes itself
/// unless yet another caller started first).
inline constexpr int kSharedAttempts = 3;

template <class T>
class SharedResultMemo {
 public:
  /// The result for key. When no call for key is running or finished and
  /// kept, compute() runs on this thread while later callers for the key
  /// wait for it. keep(result) decides whether the result stays; a result
  /// that does not stay is removed before it is handed out, as is one whose
  /// computation threw (the exception reaches every waiting caller).
  T get(std::string_view key, const std::function<T()>& compute, const std::function<bool(const T&)>& keep) {
    std::promise<T> promise;
    std::shared_future<T> future;
    bool computes = false;
    {
      std::lock_guard lock(mutex_);
      if (const auto it = entries_.find(key); it != entries_.end()) {
        future = it->second;
      } else {
        future = promise.get_future().share();
        entries_.emplace(std::string(key), future);
        computes = true;
      }
    }
    if (!computes) return future.get();
    try {
      T result = compute();
      // Gone from the memo before the waiters wake: one that calls again
      // starts a new computation rather than finding this result.
      if (!keep(result)) erase(key);
      promise.set_value(result);
      return result;
    } catch (...) {
      erase(key);
      promise.set_exception(std::current_exception());
      throw;
    }
  }

  /// The finished result for key, when there is one in the memo.
  std::optional<T> peek(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    if (it->second.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
    try {
      return it->second.get();
    } catch (...) {
      return std::nullopt;
    }
  }

 private:
  void erase(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (const auto it = entries_.find(key); it != entries_.end()) entries_.erase(it);
  }

  mutable std::mutex mutex_;
  TextKeyMap<std::shared_future<T>> entries_;
};

}  // namespace tavero
