/*
 * Keeps a presence file fresh by rewriting it with the URL and the current time on each timer
 * tick, until stop() ends the ticks and deletes it.
 */
#include "player/pop_out_beacon.h"

#include <system_error>

#include "player/pop_out.h"
#include "util/clock.h"

namespace tavero {

PopOutBeacon::PopOutBeacon(std::filesystem::path file, std::string url, std::chrono::milliseconds interval,
                           QObject* parent)
    : QObject(parent), file_(std::move(file)), url_(std::move(url)) {
  timer_.setInterval(interval);
  connect(&timer_, &QTimer::timeout, this, &PopOutBeacon::beat);
}

PopOutBeacon::~PopOutBeacon() = default;

void PopOutBeacon::start() {
  beat();
  if (!timer_.isActive()) timer_.start();
}

void PopOutBeacon::stop() {
  // The timer stops before the file goes, since a later tick would write it again.
  timer_.stop();
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
}

void PopOutBeacon::beat() {
  // An exception must not leave a slot that the event loop calls.
  try {
    PopOutPresence::write(file_, url_, appNow());
  } catch (const std::exception&) {
    // The next beat tries again.
  }
}

}  // namespace tavero
