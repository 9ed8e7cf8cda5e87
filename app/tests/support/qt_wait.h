#pragma once

// Waiting on Qt's event loop in app tests. The one application object of the
// test binary is made by test_main.cpp; tests never create their own.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace tavero::test {

/// How long waitFor() waits unless told otherwise: long enough for a loaded
/// machine, since a wait that holds returns as soon as it holds.
inline constexpr int kWaitMs = 20'000;

/// One turn of this thread's event loop, as the application's own loop
/// takes it. processEvents() alone leaves the deletions asked for by code
/// the test body called directly (a list scrolled by setting its position
/// lets go of its delegates with deleteLater): outside every event loop they
/// would never run, so here they are sent explicitly.
inline void turn(int maxMs) {
  QCoreApplication::processEvents(QEventLoop::AllEvents, maxMs);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

/// Runs this thread's event loop until `done` holds or `ms` have passed;
/// gives whether `done` holds at the end.
template <typename Pred>
bool waitFor(Pred&& done, int ms = kWaitMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) {
    turn(10);
    QThread::msleep(1);
  }
  return done();
}

/// Runs this thread's event loop for `ms`, whatever happens.
inline void spin(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) {
    turn(5);
    QThread::msleep(1);
  }
}

}  // namespace tavero::test
