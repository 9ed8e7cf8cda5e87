#pragma once
// Episodes of series: the season and episode marks parsed from entry names
// ("Show S01E02", "Show - 1x02") and the Episode record of the catalog.

#include <optional>
#include <string>
#include <string_view>

namespace tavero {

class Channel;

/// A name split into series title, season and episode. Its text form is
/// "<title> S<season> E<episode>" ("Show S1 E2").
struct EpisodeTitle {
  std::string title;  // never empty
  int season = 0;
  int episode = 0;

  std::string toString() const;
  bool operator==(const EpisodeTitle&) const = default;
};

/// EpisodeTitle without copying: the title is a view into the parsed name.
struct EpisodeTitleMatch {
  std::string_view title;
  int season = 0;
  int episode = 0;
};

/// Parses an entry name. The trimmed name is searched, ignoring ASCII case,
/// for the shortest title followed by an optional run of separators (white
/// space . _ - – — : |) and, at a word boundary, either S<1-3 digits>,
/// optional white space . _ or -, E<1-6 digits>, or <1-2 digits>x<1-3 digits>,
/// ending at a word boundary (word characters are ASCII letters, digits and
/// "_"). The title is what precedes the separators, trimmed; it cannot span
/// a line break. An empty title, or no mark, gives nothing: "S01E01" alone
/// and "ShowS01E02" give nothing. Linear in the name's length.
[[nodiscard]] std::optional<EpisodeTitleMatch> matchEpisodeTitle(std::string_view name) noexcept;
[[nodiscard]] std::optional<EpisodeTitle> parseEpisodeTitle(std::string_view name);

/// One episode of a series: its entry and its numbers (absent when the name
/// carries no mark). `channel` points into the catalog's channel list.
struct Episode {
  const Channel* channel = nullptr;
  std::optional<int> season;
  std::optional<int> episode;
};

}  // namespace tavero
