#include "widgets/card_pacer.h"

#include <algorithm>

namespace tavero {

CardPacer::CardPacer(QObject* parent) : QObject(parent) {
  // A zero interval: a turn in each pass of the event loop, after what the
  // pass holds (a frame to draw, input, timers).
  timer_.setInterval(0);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &CardPacer::turn);
}

void CardPacer::setBudgetMs(double ms) {
  ms = std::max(0.0, ms);
  if (ms == budgetMs_) return;
  budgetMs_ = ms;
  Q_EMIT budgetMsChanged();
}

void CardPacer::queue(QObject* card) {
  if (card == nullptr) return;
  if (std::find(line_.begin(), line_.end(), card) != line_.end()) return;
  const bool wasIdle = line_.empty();
  line_.emplace_back(card);
  if (!timer_.isActive()) timer_.start();
  if (wasIdle) Q_EMIT idleChanged();
}

void CardPacer::drop(QObject* card) {
  const auto at = std::find(line_.begin(), line_.end(), card);
  if (at == line_.end()) return;
  line_.erase(at);
  if (line_.empty()) {
    timer_.stop();
    Q_EMIT idleChanged();
  }
}

void CardPacer::turn() {
  // A card readied in the last turn may have asked for another, which that
  // turn took as well: the turn its asking started finds nothing to do.
  if (line_.empty()) return;
  ++turns_;
  QElapsedTimer clock;
  clock.start();
  const auto budgetNs = static_cast<qint64>(budgetMs_ * 1e6);
  do {
    const QPointer<QObject> card = line_.front();
    line_.pop_front();
    // A card destroyed while waiting is gone from the line as well.
    if (card != nullptr) {
      card->setProperty("ready", QVariant(true));
      ++readied_;
    }
  } while (!line_.empty() && clock.nsecsElapsed() < budgetNs);
  if (!line_.empty()) {
    timer_.start();
  } else {
    Q_EMIT idleChanged();
  }
}

}  // namespace tavero
