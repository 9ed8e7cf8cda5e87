#pragma once
// Runs the FFmpeg executable as a child process: started directly with
// posix_spawn (no shell, the environment inherited, standard input from
// /dev/null), both output pipes read until they close, and the exit code
// collected. A ConvertAbort shared with the caller stops it.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "downloads/convert/media_probe.h"
#include "util/cancel_token.h"

namespace tavero {

/// Cancellation shared between a caller and a conversion or an install.
/// cancel() may come from any thread at any moment: it sets the flag, fires
/// the token (which wakes a running download) and sends SIGTERM to the child
/// process that is running, if any; the runner kills a child still running
/// 400 ms later. A handle cannot be reset.
class ConvertAbort {
 public:
  ConvertAbort() = default;
  ConvertAbort(const ConvertAbort&) = delete;
  ConvertAbort& operator=(const ConvertAbort&) = delete;

  void cancel();
  [[nodiscard]] bool cancelled() const { return token_.cancelled(); }
  [[nodiscard]] const CancelToken& token() const { return token_; }

  /// For the runner: records the child that now runs (killed at once when the
  /// handle is already cancelled), and clears it before the child is reaped,
  /// so a signal never reaches a recycled process id.
  void attach(pid_t pid);
  void detach();

 private:
  CancelToken token_;
  std::mutex mutex_;
  std::optional<pid_t> process_;
};

struct FfmpegResult {
  int exitCode = -1;
  /// Standard error as text (bad bytes replaced by U+FFFD), kept to its last
  /// 64 KiB: only its last lines matter.
  std::string stderrText;
};

/// True when the first line starting "configuration:" exists and holds neither
/// "--enable-gpl" nor "--enable-nonfree".
[[nodiscard]] bool isLgplBuild(std::string_view versionText);

class FfmpegRunner {
 public:
  using Progress = std::function<void(double fraction)>;
  using LineSink = std::function<void(std::string_view line)>;

  explicit FfmpegRunner(std::string executable) : executable_(std::move(executable)) {}

  [[nodiscard]] const std::string& executable() const { return executable_; }

  /// "-hide_banner -i <path>", exit code ignored; parseFfmpegProbe of the
  /// standard error.
  [[nodiscard]] std::optional<MediaProbe> probe(const std::string& path) const;
  /// Names of the video encoders "-encoders" lists.
  [[nodiscard]] std::set<std::string> videoEncoders() const;
  /// Standard output of "-hide_banner -version".
  [[nodiscard]] std::string versionText() const;
  [[nodiscard]] bool isLgpl() const { return isLgplBuild(versionText()); }

  /// Runs with the arguments; each "out_time_us=N" line of standard output
  /// reports N / duration, clamped to 0..1, when the duration is known and
  /// positive and a callback was given.
  FfmpegResult run(const std::vector<std::string>& arguments, std::optional<std::int64_t> sourceDurationMs,
                   const Progress& onProgress, ConvertAbort* abort) const;

  /// Starts the process and waits for its exit and for both pipes to close.
  /// Standard output goes line by line to onStdout. Throws std::runtime_error
  /// when the executable cannot be started.
  FfmpegResult runRaw(const std::vector<std::string>& arguments, ConvertAbort* abort, const LineSink& onStdout) const;

 private:
  std::string executable_;
};

}  // namespace tavero
