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
#include <sys/resource.h>
#include <time.h>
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

/// This thread's processor time (user and system) and minor page faults.
struct ThreadUsage {
  double userMs = 0;
  double systemMs = 0;
  long minorFaults = 0;
  static ThreadUsage now() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return {ms(usage.ru_utime), ms(usage.ru_stime), usage.ru_minflt};
  }
};

// With TAVERO_STALL_LOG set, each stall over 16 ms is printed with its start
// and end in monotonic seconds (to set beside a profiler's samples taken
// with that clock) and the thread's own processor time and page faults
// over it: a stall the thread spent mostly off the processor waited for a
// lock or for the render thread.
class GuiHeartbeat {
 public:
  explicit GuiHeartbeat(int intervalMs = 5) : logStalls_(qEnvironmentVariableIsSet("TAVERO_STALL_LOG")) {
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
    if (logStalls_) lastUsage_ = ThreadUsage::now();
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
    if (logStalls_) logStall(gap, stall);
    longestGap_ = std::max(longestGap_, gap);
    longestStall_ = std::max(longestStall_, stall);
    stalls_.push_back(stall);
    lastWall_ = wall;
    lastWait_ = wait;
    ++beats_;
  }

  void logStall(double gapMs, double stallMs) {
    const ThreadUsage usage = ThreadUsage::now();
    if (stallMs > 16.0) {
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      const double end = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
      std::fprintf(stderr, "[stall] %.6f %.6f %.1f ms (%s): user %.1f ms, system %.1f ms, %ld minor faults\n",
                   end - gapMs / 1e3, end, stallMs, phase_.c_str(), usage.userMs - lastUsage_.userMs,
                   usage.systemMs - lastUsage_.systemMs, usage.minorFaults - lastUsage_.minorFaults);
    }
    lastUsage_ = usage;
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
  bool logStalls_ = false;
  ThreadUsage lastUsage_;
};

}  // namespace tavero::test
