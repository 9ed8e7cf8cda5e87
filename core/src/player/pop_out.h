#pragma once
// The protocol between the main window and its pop-out player processes.
//
// A pop-out is a further instance of the application's executable, started
// with a request file (what to play) and a presence file (its heartbeat).
// The parent writes the request into a private temporary folder of its own;
// the child reads it once and deletes that folder. The child rewrites its
// presence record every 2 s; the parent counts a window as alive for 8 s
// after the last record, and for 30 s after its start while it has written
// none yet. Both files hold the stream URL, which may carry the user's panel
// credentials, so they live in private (0700) folders as 0600 files.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "models/channel.h"
#include "player/playback_engine.h"
#include "util/clock.h"
#include "util/json.h"

namespace tavero {

/// What a pop-out process plays.
struct PopOutRequest {
  /// Name, URL, logo, group and HTTP headers are carried.
  Channel channel;
  /// Zero: from the beginning.
  Duration startAt{0};
  /// The main window's interface language ("es", "pt-BR"); the reader keeps
  /// the language part only.
  std::optional<std::string> locale;

  /// The request file's object: "name", "url", "headers" always; "logo",
  /// "group", "startMs" (whole milliseconds, only above zero) and "locale"
  /// only when present.
  [[nodiscard]] OrderedJson toJson() const;

  /// The request of a request file's object, or nothing when "url" is not a
  /// non-empty string, "name" is not a string, or "logo" or "group" is
  /// present with another type than string or null. A "startMs" that is no
  /// whole number above zero, or too large for a Duration, means no start
  /// position. Header values that are
  /// not strings are kept in their JSON text form; headers that could inject
  /// header lines (a name that is no HTTP token, a value with CR, LF or NUL)
  /// are dropped.
  [[nodiscard]] static std::optional<PopOutRequest> fromJson(const OrderedJson& value);

  /// Reads the request named by the first "--pop-out=" argument; nothing
  /// when there is none or the file cannot be read or decoded. Either way the
  /// folder holding the request file is deleted afterwards when its name
  /// starts with "taverotv_popout_" (the request's own temporary folder).
  [[nodiscard]] static std::optional<PopOutRequest> fromArgs(const std::vector<std::string>& arguments);

  /// The path of the first "--presence-file=" argument; nothing when there is
  /// none or it is empty.
  [[nodiscard]] static std::optional<std::filesystem::path> presenceFileFromArgs(
      const std::vector<std::string>& arguments);
};

inline constexpr std::string_view kPopOutRequestFolderPrefix = "taverotv_popout_";
inline constexpr std::string_view kPopOutRequestFileName = "request.json";

/// The command line of pop-out window n (counting from 0): request file,
/// presence file, window title and a position cascading by 40 pixels over
/// eight places (40,40 ... 320,320, then 40,40 again). One argument each,
/// never quoted: they are passed as an argument vector, never to a shell.
/// Every local user can read a command line, so addresses in the title (an
/// untitled entry is named after its stream address, credentials and all)
/// are shown by their host only.
[[nodiscard]] std::vector<std::string> popOutArguments(const std::filesystem::path& requestFile,
                                                       const std::filesystem::path& presenceFile,
                                                       std::string_view title, std::uint64_t n);

/// The heartbeat record of a pop-out window.
struct PopOutPresence {
  std::string url;
  SystemTime updatedAt;

  /// Writes {"url", "updatedAt"} through a temporary file and a rename
  /// (private file; a missing folder is created 0700). Throws FileWriteError.
  static void write(const std::filesystem::path& file, std::string_view url, SystemTime time);
  /// The record, or nothing when the file is missing or not a valid record.
  [[nodiscard]] static std::optional<PopOutPresence> read(const std::filesystem::path& file);
};

/// UTC ISO-8601 with milliseconds ("2024-05-01T10:20:30.123Z"), or
/// microseconds when those are not zero.
[[nodiscard]] std::string formatIsoUtc(SystemTime time);
/// An ISO-8601 date and time ("2024-05-01T10:20:30", optional fraction,
/// optional "Z" or "+hh:mm"; without a zone the time is taken as UTC), read
/// by the strict reader of util/iso_time.h. Nothing for a time the system
/// clock cannot hold.
[[nodiscard]] std::optional<SystemTime> parseIsoTime(std::string_view text);

/// The windows a launcher tracks and the rules that decide when one has
/// closed. Pure: the caller supplies the time and the presence reader.
class PopOutWindows {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;

  struct Window {
    std::uint64_t id = 0;
    std::string url;
    std::filesystem::path presenceFile;
    SystemTime openedAt;
    /// A fresh record of the window was read once.
    bool seen = false;
    /// The time in the last record read, when the poll that read it saw
    /// (steady time) the record as written, and that poll's steady time.
    SystemTime lastRecord{};
    SteadyTime freshAt{};
    SteadyTime lastPoll{};
  };

  static constexpr std::chrono::microseconds kStale{8'000'000};
  static constexpr std::chrono::microseconds kUnseenLimit{30'000'000};

  using PresenceReader = std::function<std::optional<PopOutPresence>(const std::filesystem::path&)>;

  void add(Window window) { windows_.push_back(std::move(window)); }
  /// One presence check of every window; windows found closed are removed
  /// and returned (their presence files are the caller's to delete). now is
  /// the system clock, which may step; steadyNow a clock that never does.
  /// A record's age is read from the system clock only as far as real time
  /// allows: a record counts as written no earlier than the previous poll
  /// when it changed since, and no later than when it was first read, so a
  /// step of the clock neither closes a beating window nor keeps a silent
  /// one alive.
  std::vector<Window> poll(SystemTime now, SteadyTime steadyNow, const PresenceReader& read);
  /// Removes a window whose process ended; nothing when it is gone already.
  std::optional<Window> close(std::uint64_t id);

  /// The URLs playing in tracked windows (one entry per URL).
  [[nodiscard]] std::set<std::string> urls() const;
  [[nodiscard]] bool empty() const { return windows_.empty(); }
  [[nodiscard]] const std::vector<Window>& windows() const { return windows_; }

 private:
  std::vector<Window> windows_;
};

}  // namespace tavero
