#pragma once
// The TaskRunner of core state machines on Qt: a worker pool per lane and
// the event loop of the thread that owns the runner.

#include <QObject>
#include <QThreadPool>

#include <functional>

#include "util/task_runner.h"

namespace tavero {

class QtTaskRunner final : public QObject, public TaskRunner {
  Q_OBJECT

 public:
  /// Continuations run on the thread that creates the runner.
  explicit QtTaskRunner(QObject* parent = nullptr);
  /// Waits for every task that has started; queued continuations are
  /// dropped with the object.
  ~QtTaskRunner() override;

  void run(TaskLane lane, std::function<void()> work, std::function<void()> done) override;
  void post(std::function<void()> fn) override;

  /// Blocks until every task has run (tests).
  void waitForWorkers();

 private:
  QThreadPool& poolOf(TaskLane lane);

  QThreadPool downloads_;
  QThreadPool disk_;
  QThreadPool compute_;
};

}  // namespace tavero
