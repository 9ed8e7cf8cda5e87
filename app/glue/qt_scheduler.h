#pragma once
// The Scheduler of core state machines on the Qt event loop: one precise
// QTimer armed for the earliest pending task, and the monotonic clock.

#include <QObject>
#include <QTimer>

#include <map>
#include <utility>

#include "util/scheduler.h"

namespace tavero {

/// Runs scheduled tasks on the thread that owns it, in order of due time
/// (then of scheduling). Pending tasks are dropped with the object.
class QtScheduler final : public QObject, public Scheduler {
  Q_OBJECT

 public:
  explicit QtScheduler(QObject* parent = nullptr);
  ~QtScheduler() override;

  [[nodiscard]] SteadyTime now() const override { return std::chrono::steady_clock::now(); }
  TimerId schedule(std::chrono::milliseconds delay, Task task) override;
  void cancel(TimerId id) override;

  [[nodiscard]] std::size_t pending() const { return tasks_.size(); }

 private:
  void runDue();
  void arm();

  QTimer timer_;
  std::map<std::pair<SteadyTime, TimerId>, Task> tasks_;
  std::map<TimerId, SteadyTime> dueById_;
  TimerId lastId_ = 0;
};

}  // namespace tavero
