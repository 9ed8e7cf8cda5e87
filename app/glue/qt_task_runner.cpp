#include "glue/qt_task_runner.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>

namespace tavero {

QtTaskRunner::QtTaskRunner(QObject* parent) : QObject(parent) {
  // Downloads mostly wait on the network; a few at once is plenty.
  downloads_.setMaxThreadCount(4);
  // One at a time, in order: a write, a removal and a read of one cache file
  // never overtake one another.
  disk_.setMaxThreadCount(1);
  compute_.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
  // Idle workers stay a while; big loads come in bursts.
  for (QThreadPool* pool : {&downloads_, &disk_, &compute_}) pool->setExpiryTimeout(60'000);
}

QtTaskRunner::~QtTaskRunner() { waitForWorkers(); }

void QtTaskRunner::waitForWorkers() {
  downloads_.waitForDone();
  disk_.waitForDone();
  compute_.waitForDone();
}

QThreadPool& QtTaskRunner::poolOf(TaskLane lane) {
  switch (lane) {
    case TaskLane::download:
      return downloads_;
    case TaskLane::disk:
      return disk_;
    case TaskLane::compute:
      return compute_;
  }
  return compute_;
}

void QtTaskRunner::run(TaskLane lane, std::function<void()> work, std::function<void()> done) {
  poolOf(lane).start([this, work = std::move(work), done = std::move(done)]() mutable {
    work();
    // What the work captured is released here, on the worker.
    work = nullptr;
    if (done) post(std::move(done));
  });
}

void QtTaskRunner::post(std::function<void()> fn) {
  // Qt drops the call when the runner is gone before it runs.
  QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

}  // namespace tavero
