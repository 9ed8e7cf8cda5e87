#pragma once
// A deterministic generator of IPTV playlists shaped like a big Xtream panel's
// get.php answer (live channels, then films, then series episodes, each in
// category blocks, with the attributes such lists carry), and of the panel
// answers that match it: the login answer and the category and stream lists
// of player_api.php, with stream ids and categories consistent across all of
// them. The same options always give the same bytes.
//
// Used by the tests (small lists, every variant) and by tavero-bench (the
// 300,000-entry list). Plain C++: no test framework needed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavero::test {

enum class FakeKind { live, movie, series };

/// One generated entry.
struct FakeEntry {
  FakeKind kind = FakeKind::live;
  std::string name;
  std::string group;  ///< the category name; "" for entries without a group
  std::string categoryId;
  std::string streamId;
  std::string extension;  ///< ".ts", ".m3u8", ".mkv", ".mp4"
  std::string tvgId;      ///< "" when the list leaves it empty
  std::string logo;
  std::optional<int> chno;
  bool catchup = false;
  std::optional<std::string> userAgent;  ///< "#EXTVLCOPT:http-user-agent"
  std::optional<std::string> referrer;   ///< "#EXTVLCOPT:http-referrer"
  // Series episodes only:
  std::string show;
  std::string seriesId;
  std::optional<int> season;
  std::optional<int> episode;
};

struct FakeListOptions {
  /// Total entries: 2/15 live channels, 8/15 films and the rest series
  /// episodes (40k, 160k and 100k of 300k, about 84 MB as m3u_plus).
  std::size_t entries = 300;
  std::uint64_t seed = 1;
  /// Where the stream URLs point: <panelUrl>/<kind>/<user>/<password>/<id><ext>.
  std::string panelUrl = "http://panel.example.net:8080";
  std::string username = "user7788";
  std::string password = "p4ss3344";
  /// Plain M3U: "#EXTINF:-1,<name>" with the group on an "#EXTGRP:" line, no
  /// attributes, no header attributes.
  bool plain = false;
  /// A byte order mark before "#EXTM3U".
  bool bom = false;
  /// Lines end in "\r\n".
  bool crlf = false;
  /// About one name in fifty carries stray Latin-1 bytes (not UTF-8).
  bool invalidUtf8 = false;
  /// Some entries carry no group at all.
  bool ungrouped = false;
};

/// The name of adult categories in generated lists.
inline constexpr std::string_view kFakeAdultGroup = "XXX | Adultos +18";

/// The entries of a list, in list order.
[[nodiscard]] std::vector<FakeEntry> generateFakeEntries(const FakeListOptions& options);

/// The playlist text of those entries (see the options for its form).
[[nodiscard]] std::string renderFakeList(const std::vector<FakeEntry>& entries, const FakeListOptions& options);

/// generateFakeEntries + renderFakeList.
[[nodiscard]] std::string generateFakeList(const FakeListOptions& options);

/// An m3u_plus list of `entries` entries with the default options.
[[nodiscard]] std::string generateM3uPlus(std::size_t entries, std::uint64_t seed = 1);

/// The stream URL of an entry.
[[nodiscard]] std::string fakeStreamUrl(const FakeEntry& entry, const FakeListOptions& options);

/// Panel answers (JSON texts) matching a list.
namespace fake_panel_answers {
/// The login answer: "user_info" with "auth" 1 and an active account.
[[nodiscard]] std::string loginAccepted(const FakeListOptions& options);
/// get_live_categories, get_vod_categories, get_series_categories.
[[nodiscard]] std::string categories(const std::vector<FakeEntry>& entries, FakeKind kind);
/// get_live_streams, get_vod_streams.
[[nodiscard]] std::string streams(const std::vector<FakeEntry>& entries, FakeKind kind);
/// get_series.
[[nodiscard]] std::string seriesList(const std::vector<FakeEntry>& entries);
}  // namespace fake_panel_answers

}  // namespace tavero::test
