/*
 * Runs a countdown that ends by asking for the next item to be played. The flag setters go through
 * set, which lets follow start or stop the repeating timer; tick lowers the count, and its last
 * step sets started_, which ends the counting state.
 */
#include "widgets/up_next_countdown.h"

namespace tavero {

UpNextCountdown::UpNextCountdown(QObject* parent) : QObject(parent) {
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &UpNextCountdown::tick);
}

void UpNextCountdown::set(bool& field, bool value) {
  if (field == value) return;
  field = value;
  // The timer and the seconds are brought in line first, so slots of changed see the new state.
  follow();
  Q_EMIT changed();
}

void UpNextCountdown::setTotalSeconds(int seconds) {
  if (total_ == seconds) return;
  total_ = seconds;
  Q_EMIT changed();
}

void UpNextCountdown::setTickMs(int ms) {
  if (timer_.interval() == ms) return;
  timer_.setInterval(ms);
  Q_EMIT changed();
}

bool UpNextCountdown::counting() const {
  return hasNext_ && ended_ && autoplay_ && !paused_ && !cancelled_ && !started_;
}

double UpNextCountdown::progress() const {
  if (total_ <= 0) return 0;
  return static_cast<double>(remaining()) / static_cast<double>(total_);
}

void UpNextCountdown::follow() {
  if (counting()) {
    if (remaining_ < 0) remaining_ = total_;
    if (!timer_.isActive()) timer_.start();
  } else {
    timer_.stop();
  }
}

void UpNextCountdown::tick() {
  if (!counting()) {
    timer_.stop();
    return;
  }
  // With a total of 3, the ticks leave 2, then 1, and the third sets 0 and requests play.
  if (remaining() > 1) {
    remaining_ = remaining() - 1;
    Q_EMIT changed();
    return;
  }
  timer_.stop();
  remaining_ = 0;
  started_ = true;
  Q_EMIT changed();
  Q_EMIT playRequested();
}

void UpNextCountdown::playNow() {
  timer_.stop();
  if (started_) return;
  started_ = true;
  Q_EMIT changed();
  Q_EMIT playRequested();
}

void UpNextCountdown::cancel() {
  timer_.stop();
  cancelled_ = true;
  Q_EMIT changed();
  Q_EMIT cancelRequested();
}

}  // namespace tavero
