#pragma once

// A heartbeat on the GUI thread for the stall probes: a short timer whose
// beats should come every few milliseconds. The gap between two beats is
// how long the thread could not run its event loop. Time the thread spent
// runnable but waiting for a processor (other tests and builds share the
// machine) is not the program's doing: a gap less that wait is a stall.
// Working and blocking both count.

#include <QElapsedTimer>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavero::test {

/// How long one thread has waited for a processor while runnable, in
/// milliseconds (Linux scheduler statistics); nothing where they are
/// missing. The statistics file of the thread that makes the reader is
/// opened once and read again at each call: a beat every few milliseconds
/// that opened it each time would add its own work to what it measures.
class RunQueueWait {
 public:
  RunQueueWait() : fd_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
  ~RunQueueWait() {
    if (fd_ >= 0) ::close(fd_);
  }
  RunQueueWait(const RunQueueWait&) = delete;
  RunQueueWait& operator=(const RunQueueWait&) = delete;

  std::optional<double> ms() const {
    if (fd_ < 0) return std::nullopt;
    char text[96];
    const ssize_t n = ::pread(fd_, text, sizeof text - 1, 0);
    if (n <= 0) return std::nullopt;
    text[n] = '\0';
    unsigned long long running = 0;
    unsigned long long waiting = 0;
    if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2) return std::nullopt;
    return static_cast<double>(waiting) / 1e6;
  }

 private:
  int fd_;
};

class GuiHeartbeat {
 public:
  explicit GuiHeartbeat(int intervalMs = 5) {
    timer_.setInterval(intervalMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] { beat(); });
  }

  /// Starts beating on this thread's event loop; forgets earlier beats.
  void start() {
    beats_ = 0;
    longestGap_ = 0;
    longestStall_ = 0;
    longestPhase_.clear();
    stalls_.clear();
    clock_.start();
    lastWall_ = 0;
    // The beats run on the thread that starts them.
    wait_ = std::make_unique<RunQueueWait>();
    lastWait_ = wait_->ms().value_or(0);
    timer_.start();
  }
  void stop() { timer_.stop(); }

  /// What the test is doing now; the longest stall is told with it.
  void setPhase(std::string phase) { phase_ = std::move(phase); }

  int beats() const { return beats_; }
  /// The longest wall-clock gap between beats.
  double longestGapMs() const { return longestGap_; }
  /// The longest gap less the time spent waiting for a processor.
  double longestStallMs() const { return longestStall_; }
  /// The phase the longest stall began in.
  const std::string& longestPhase() const { return longestPhase_; }
  /// How many stalls lasted longer than `ms`.
  int stallsOverMs(double ms) const {
    return static_cast<int>(std::count_if(stalls_.begin(), stalls_.end(), [ms](double s) { return s > ms; }));
  }
  /// Every stall of the run, in beat order.
  const std::vector<double>& stalls() const { return stalls_; }

 private:
  void beat() {
    const double wall = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
    const double wait = wait_->ms().value_or(0);
    const double gap = wall - lastWall_;
    const double stall = gap - (wait - lastWait_);
    if (stall > longestStall_) longestPhase_ = phase_;
    longestGap_ = std::max(longestGap_, gap);
    longestStall_ = std::max(longestStall_, stall);
    stalls_.push_back(stall);
    lastWall_ = wall;
    lastWait_ = wait;
    ++beats_;
  }

  QTimer timer_;
  QElapsedTimer clock_;
  std::unique_ptr<RunQueueWait> wait_;
  double lastWall_ = 0;
  double lastWait_ = 0;
  int beats_ = 0;
  double longestGap_ = 0;
  double longestStall_ = 0;
  std::string phase_ = "start";
  std::string longestPhase_;
  std::vector<double> stalls_;
};

}  // namespace tavero::test
