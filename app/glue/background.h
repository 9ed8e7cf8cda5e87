#pragma once
// Runs core work off the GUI thread and hands the outcome back on the thread
// of a context object.
//
//   runInBackground(this, [=] { return parse(bytes); },
//       [this](Playlist p) { ... },                      // on success
//       [this](std::exception_ptr e) { ... });           // on any failure
//
// The work runs on a worker of the given pool (the global pool by default).
// Nothing thrown by the work escapes the worker: every exception reaches
// onError as an exception_ptr. When the context object is destroyed before the
// outcome's call runs, neither callback runs, whenever the two happen.

#include <QObject>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "glue/context_channel.h"

namespace tavero {

namespace detail {
template <typename T>
struct BackgroundOutcome {
  std::optional<T> value;
  std::exception_ptr error;
};
template <>
struct BackgroundOutcome<void> {
  bool done = false;
  std::exception_ptr error;
};
}  // namespace detail

template <typename Work, typename OnResult, typename OnError>
void runInBackground(QObject* context, Work work, OnResult onResult, OnError onError,
                     QThreadPool* pool = QThreadPool::globalInstance()) {
  using Result = std::invoke_result_t<Work&>;
  const ContextChannel channel(context);
  pool->start(
      [channel, work = std::move(work), onResult = std::move(onResult), onError = std::move(onError)]() mutable {
        auto outcome = std::make_shared<detail::BackgroundOutcome<Result>>();
        try {
          if constexpr (std::is_void_v<Result>) {
            work();
            outcome->done = true;
          } else {
            outcome->value.emplace(work());
          }
        } catch (...) {
          outcome->error = std::current_exception();
        }
        channel.post([channel, outcome, onResult = std::move(onResult), onError = std::move(onError)]() mutable {
          channel.close();
          if (outcome->error) {
            onError(outcome->error);
          } else if constexpr (std::is_void_v<Result>) {
            onResult();
          } else {
            onResult(std::move(*outcome->value));
          }
        });
      });
}

}  // namespace tavero
