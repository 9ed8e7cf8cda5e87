#pragma once
// A way back from worker threads to the thread of a context object that may
// be destroyed meanwhile.
//
// Checking a QPointer on a worker and then posting to the object is a race:
// the object's own thread can destroy it between the two. The channel closes
// when the object starts to go (its `destroyed` signal, emitted on that
// thread before Qt discards the events still queued for it) under the same
// lock a post holds while it queues its call. A call is therefore either
// queued while the object stands, and then run or discarded by Qt with the
// object, or dropped.
//
//   ContextChannel channel(this);            // on this object's thread
//   worker: channel.post([=] { ... });       // any thread, any number
//   back on this thread: channel.close();    // once nothing more is posted

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace tavero {

class ContextChannel {
 public:
  /// Opens a channel to `context`'s thread; call it on that thread.
  explicit ContextChannel(QObject* context);

  /// From any thread: queues `call` to run on the context's thread, unless
  /// the channel is closed (the context gone, going or closed by hand).
  /// Gives whether the call was queued; a queued call does not run when the
  /// context goes before its turn.
  bool post(std::function<void()> call) const;

  /// On the context's thread: closes the channel, so later posts are
  /// dropped, and lets go of its watch on the context. A closed channel
  /// stays closed.
  void close() const;

 private:
  struct Link {
    std::mutex mutex;
    QObject* target = nullptr;
    QMetaObject::Connection watch;
  };
  std::shared_ptr<Link> link_;
};

}  // namespace tavero
