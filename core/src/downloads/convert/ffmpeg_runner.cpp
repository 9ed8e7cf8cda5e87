/*
 * Starts FFmpeg as a child process, hands its standard output to a callback line by line, and
 * keeps the tail of its standard error with the exit code. The probing, listing, version and
 * conversion calls are thin layers over runRaw, differing in their arguments and in what their
 * line callback picks out. Callbacks run on the calling thread inside the read loop, so a slow one
 * delays reading. ConvertAbort shares the child's pid with other threads under a mutex; runRaw
 * attaches it after the spawn and must detach it before reaping.
 */
#include "downloads/convert/ffmpeg_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "util/utf8.h"

extern char** environ;

namespace tavero {

namespace {

constexpr std::size_t kStderrKept = 64 * 1024;
constexpr std::chrono::milliseconds kTermGrace{400};

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void adopt(int fd) {
    reset();
    fd_ = fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

void makePipe(Fd& read, Fd& write) {
  int fds[2];
  // O_CLOEXEC keeps these descriptors out of spawned programs. A child holding a stray write end
  // would keep the pipe open, and the reader would never see its end.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  read.adopt(fds[0]);
  write.adopt(fds[1]);
}

// The line of a buffer up to "\n" (without "\r"), decoded leniently: FFmpeg
// prints container metadata raw, so any byte may show up.
void emitLines(std::string& pending, const FfmpegRunner::LineSink& sink, bool flush) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = pending.find('\n', start);
    if (end == std::string::npos) break;
    std::string line = pending.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (sink) sink(decodeUtf8Lenient(std::move(line)));
    start = end + 1;
  }
  // An unfinished line stays for the next read: "a=1\nb=" emits "a=1" and leaves "b=". Erasing
  // once after the loop avoids shifting the buffer per line.
  pending.erase(0, start);
  // At the end of the stream the last line may lack a newline, so the remainder is emitted as it
  // is.
  if (flush && !pending.empty()) {
    if (sink) sink(decodeUtf8Lenient(std::move(pending)));
    pending.clear();
  }
}

}  // namespace

void ConvertAbort::cancel() {
  {
    // Setting the flag and reading the pid under one lock closes the gap with attach: either the
    // pid is already here and is signalled, or attach later finds the flag set and signals it.
    std::lock_guard lock(mutex_);
    token_.cancel();
    if (process_) ::kill(*process_, SIGTERM);
  }
}

void ConvertAbort::attach(pid_t pid) {
  std::lock_guard lock(mutex_);
  process_ = pid;
  if (token_.cancelled()) ::kill(pid, SIGTERM);
}

void ConvertAbort::detach() {
  std::lock_guard lock(mutex_);
  process_.reset();
}

bool isLgplBuild(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The first configuration line decides. Text without one falls through to false, so an unknown
    // build is not taken for LGPL.
    if (line.starts_with("configuration:")) {
      return line.find("--enable-gpl") == std::string_view::npos &&
             line.find("--enable-nonfree") == std::string_view::npos;
    }
    start = end + 1;
  }
  return false;
}

std::optional<MediaProbe> FfmpegRunner::probe(const std::string& path) const {
  const FfmpegResult result = runRaw({"-hide_banner", "-i", path}, nullptr, {});
  return parseFfmpegProbe(result.stderrText);
}

std::set<std::string> FfmpegRunner::videoEncoders() const {
  std::set<std::string> names;
  // Accepts lines made of optional blanks, "V", five flag characters, blanks and a name: " V....D
  // libx264 H.264" adds "libx264". Audio and subtitle lines fail at the "V" test.
  runRaw({"-hide_banner", "-encoders"}, nullptr, [&names](std::string_view line) {
    // "^\s*V[.\w]{5}\s+(\S+)"
    std::size_t i = 0;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r'; };
    while (i < line.size() && space(line[i])) ++i;
    if (i >= line.size() || line[i] != 'V') return;
    ++i;
    for (int k = 0; k < 5; ++k, ++i) {
      if (i >= line.size()) return;
      const char c = line[i];
      const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      if (!word && c != '.') return;
    }
    const std::size_t gap = i;
    while (i < line.size() && space(line[i])) ++i;
    if (i == gap || i >= line.size()) return;
    const std::size_t from = i;
    while (i < line.size() && !space(line[i])) ++i;
    names.emplace(line.substr(from, i - from));
  });
  return names;
}

std::string FfmpegRunner::versionText() const {
  std::string out;
  runRaw({"-hide_banner", "-version"}, nullptr, [&out](std::string_view line) {
    out += line;
    // Line ends were stripped by runRaw and are put back, since isLgplBuild splits on them.
    out += '\n';
  });
  return out;
}

FfmpegResult FfmpegRunner::run(const std::vector<std::string>& arguments, std::optional<std::int64_t> sourceDurationMs,
                               const Progress& onProgress, ConvertAbort* abort) const {
  // Requiring a positive duration also keeps the division below from dividing by zero.
  const bool report = onProgress && sourceDurationMs && *sourceDurationMs > 0;
  const double durationUs = report ? static_cast<double>(*sourceDurationMs) * 1000.0 : 0.0;
  return runRaw(arguments, abort, [&](std::string_view line) {
    if (!report) return;
    constexpr std::string_view kKey = "out_time_us=";
    if (!line.starts_with(kKey) || line.size() == kKey.size()) return;
    // A double takes any number of digits without integer overflow. For a 20000 ms source,
    // "out_time_us=5000000" gives 5000000 / 20000000 = 0.25. A value such as "N/A" or a negative
    // one is dropped by the digit check.
    double value = 0;
    for (char c : line.substr(kKey.size())) {
      if (c < '0' || c > '9') return;
      value = value * 10 + (c - '0');
    }
    double fraction = value / durationUs;
    if (fraction < 0) fraction = 0;
    if (fraction > 1) fraction = 1;
    onProgress(fraction);
  });
}

FfmpegResult FfmpegRunner::runRaw(const std::vector<std::string>& arguments, ConvertAbort* abort,
                                  const LineSink& onStdout) const {
  Fd outRead, outWrite, errRead, errWrite;
  makePipe(outRead, outWrite);
  makePipe(errRead, errWrite);

  std::vector<std::string> argvStore;
  argvStore.reserve(arguments.size() + 1);
  argvStore.push_back(executable_);
  argvStore.insert(argvStore.end(), arguments.begin(), arguments.end());
  // These pointers refer into argvStore, which must not change until the spawn is done.
  std::vector<char*> argv;
  for (std::string& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The duplicate made by dup2 does not carry the close-on-exec flag, so descriptors 1 and 2
  // survive into FFmpeg while the originals close.
  posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, errWrite.get(), 2);
  // The child starts with default signal handling whatever the parent set.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // A blocked signal mask is inherited too. Without the empty mask, a SIGTERM blocked in the
  // calling thread would stay pending in the child and cancelling would have to wait for SIGKILL.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // The two signal sets take effect only when these flags are set.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, executable_.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number instead of setting errno, hence strerror(rc).
  if (rc != 0) throw std::runtime_error("No se pudo iniciar FFmpeg: " + std::string(std::strerror(rc)));
  // The parent must drop its write ends now, or the pipes would stay open after the child exits
  // and the loop below would not end.
  outWrite.reset();
  errWrite.reset();
  if (abort != nullptr) abort->attach(pid);

  FfmpegResult result;
  std::string stdoutPending;
  std::string stderrBytes;
  // Both pipes are drained in one loop. Reading one to its end first could deadlock, with the
  // child blocked on writing to the other once it is full.
  pollfd fds[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
  int open = 2;
  char buffer[16384];
  // FFmpeg answers SIGTERM by finishing its output file; when that takes
  // longer than a short grace, the process is killed outright.
  std::optional<std::chrono::steady_clock::time_point> cancelSeen;
  bool killed = false;
  try {
    while (open > 0) {
      // cancel() or attach() has already sent SIGTERM; this block just times the grace period from
      // when the loop first notices the cancel.
      if (abort != nullptr && abort->cancelled() && !killed) {
        const auto now = std::chrono::steady_clock::now();
        if (!cancelSeen) cancelSeen = now;
        if (now - *cancelSeen >= kTermGrace) {
          ::kill(pid, SIGKILL);
          killed = true;
        }
      }
      // With an abort handle, poll wakes at least every 50 ms so the grace period is checked even
      // while FFmpeg prints nothing. Without one it waits indefinitely.
      const int ready = ::poll(fds, 2, abort != nullptr ? 50 : -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
          // poll skips negative descriptors and clears their revents, so a finished pipe drops out
          // while the other is still read.
          fds[i].fd = -1;
          --open;
          continue;
        }
        if (i == 0) {
          stdoutPending.append(buffer, static_cast<std::size_t>(n));
          emitLines(stdoutPending, onStdout, false);
        } else {
          stderrBytes.append(buffer, static_cast<std::size_t>(n));
          // Trimming starts above 128 KiB and cuts back to 64 KiB, so the buffer is not shifted on
          // each read. The exact limit is applied after the exit.
          if (stderrBytes.size() > 2 * kStderrKept) stderrBytes.erase(0, stderrBytes.size() - kStderrKept);
        }
      }
    }
    // Kept inside the try because this final flush can also call a sink that throws.
    emitLines(stdoutPending, onStdout, true);
  } catch (...) {
    // A sink failed: the child must not outlive the call.
    if (abort != nullptr) abort->detach();
    ::kill(pid, SIGKILL);
    int ignored = 0;
    // Reaping after SIGKILL leaves no zombie behind before the exception goes on.
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {}
    throw;
  }

  // Wait for the exit without reaping, forget the pid, then reap: a cancel
  // racing with the exit can only signal our own zombie, never a stranger.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {}
  if (abort != nullptr) abort->detach();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // Follows the shell convention: a child ended by SIGTERM (15) gives 143, and by SIGKILL (9)
    // gives 137.
    result.exitCode = 128 + WTERMSIG(status);
  }
  if (stderrBytes.size() > kStderrKept) stderrBytes.erase(0, stderrBytes.size() - kStderrKept);
  result.stderrText = decodeUtf8Lenient(std::move(stderrBytes));
  return result;
}

}  // namespace tavero
