#pragma once
// What a playlist load reports: its progress (stage, entries counted on the
// raw bytes, bytes received, announced length), how it fails, and the panel
// login verdict.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/json.h"

namespace tavero {

enum class PlaylistLoadStage { downloading, processing };

/// One progress report of a load.
struct PlaylistLoadProgress {
  PlaylistLoadStage stage = PlaylistLoadStage::downloading;
  /// Occurrences of the bytes "#EXTINF" in the data received so far.
  std::int64_t entries = 0;
  /// Bytes received so far (after content decoding).
  std::int64_t bytes = 0;
  /// The length the response announced; nothing when it announced none or
  /// the body is content-encoded (then bytes and length count different things).
  std::optional<std::int64_t> totalBytes;

  /// While downloading with a known length above 0: bytes / totalBytes,
  /// clamped to 0..1. Otherwise nothing (progress without a known extent).
  [[nodiscard]] std::optional<double> fraction() const noexcept;

  bool operator==(const PlaylistLoadProgress&) const = default;
};

/// Counts "#EXTINF" (exact case) in a byte stream fed in chunks of any size;
/// an occurrence split across two chunks counts once. Every occurrence
/// counts, not only those at the start of a line.
class ExtinfCounter {
 public:
  void add(std::string_view chunk) noexcept;

  std::int64_t count() const noexcept { return count_; }
  /// Characters of "#EXTINF" matched so far at the end of the data (0..6).
  int position() const noexcept { return position_; }

 private:
  std::int64_t count_ = 0;
  int position_ = 0;
};

/// Decides which download reports go out: the first one and the final one
/// always, the others only when at least `interval` has passed since the last
/// one that went out (a gap of one microsecond less is skipped).
class ProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ProgressThrottle(std::chrono::microseconds interval = std::chrono::milliseconds(250)) noexcept
      : interval_(interval) {}

  /// Whether a report at `now` goes out; remembers `now` when it does.
  bool admit(Clock::time_point now, bool force) noexcept;

 private:
  std::chrono::microseconds interval_;
  std::optional<Clock::time_point> last_;
};

/// Why a load failed, in this order.
enum class PlaylistLoadFailure { network, timeout, httpStatus, empty, unauthorized };

/// "network", "timeout", "httpStatus", "empty" or "unauthorized".
[[nodiscard]] std::string_view playlistLoadFailureName(PlaylistLoadFailure failure) noexcept;

/// A failed load: its kind and, for httpStatus, the HTTP status. what() is
/// the text form "PlaylistLoadException(PlaylistLoadFailure.<name>, status:
/// <status or null>)".
class PlaylistLoadException : public std::runtime_error {
 public:
  explicit PlaylistLoadException(PlaylistLoadFailure failure, std::optional<int> status = std::nullopt);

  PlaylistLoadFailure failure() const noexcept { return failure_; }
  std::optional<int> status() const noexcept { return status_; }
  /// The text form (the same as what()).
  std::string toString() const { return what(); }

 private:
  PlaylistLoadFailure failure_;
  std::optional<int> status_;
};

/// A load ended because its caller cancelled it. Not a failure to show: the
/// caller no longer wants the result.
class PlaylistLoadCancelled : public std::runtime_error {
 public:
  PlaylistLoadCancelled() : std::runtime_error("playlist load cancelled") {}
};

/// Whether a panel's login answer rejects the credentials: only when the
/// value is an object whose "user_info" is an object whose "auth" is the
/// number 0, the text "0" or false. Anything else, a missing "auth" included,
/// is no rejection.
[[nodiscard]] bool xtreamLoginRejected(const OrderedJson& value) noexcept;

}  // namespace tavero
