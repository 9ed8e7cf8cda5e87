#pragma once
// A list of listeners for observable core objects.
//
// Listeners are called synchronously, in the order they were added. A
// listener may add or remove listeners (itself included) while being called:
// one removed during a notification is not called afterwards, one added is
// called from the next notification on.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tavero {

using ListenerId = std::uint64_t;

template <typename... Args>
class ListenerList {
 public:
  using Listener = std::function<void(Args...)>;

  /// Adds a listener; the id removes it again. Never 0.
  ListenerId add(Listener listener) {
    const ListenerId id = ++lastId_;
    entries_.push_back({id, std::make_shared<Listener>(std::move(listener))});
    return id;
  }

  /// Removes a listener; unknown ids are ignored.
  void remove(ListenerId id) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->id == id) {
        entries_.erase(it);
        return;
      }
    }
  }

  void clear() { entries_.clear(); }

  [[nodiscard]] bool empty() const { return entries_.empty(); }

  void notify(const Args&... args) const {
    if (entries_.empty()) return;
    const std::vector<Entry> snapshot = entries_;
    for (const Entry& entry : snapshot) {
      if (!contains(entry.id)) continue;
      (*entry.listener)(args...);
    }
  }

 private:
  struct Entry {
    ListenerId id;
    std::shared_ptr<Listener> listener;
  };

  [[nodiscard]] bool contains(ListenerId id) const {
    for (const Entry& entry : entries_) {
      if (entry.id == id) return true;
    }
    return false;
  }

  std::vector<Entry> entries_;
  ListenerId lastId_ = 0;
};

/// A value whose listeners hear about every change: set() notifies only when
/// the new value differs from the current one (compared with ==).
template <typename T>
class Observable {
 public:
  Observable() = default;
  explicit Observable(T initial) : value_(std::move(initial)) {}

  [[nodiscard]] const T& value() const { return value_; }

  /// Replaces the value; listeners are called when it changed. Returns whether
  /// it changed.
  bool set(T value) {
    if (value == value_) return false;
    value_ = std::move(value);
    listeners_.notify(value_);
    return true;
  }

  ListenerId listen(std::function<void(const T&)> listener) { return listeners_.add(std::move(listener)); }
  void unlisten(ListenerId id) { listeners_.remove(id); }
  void clearListeners() { listeners_.clear(); }

 private:
  T value_{};
  ListenerList<T> listeners_;
};

}  // namespace tavero
