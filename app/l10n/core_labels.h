#pragma once
// Texts of core values: the video fit, an episode's position, the detail
// line of an up-next suggestion and an audio or subtitle track.
//
// The player and library value types do not exist yet; the small types in
// tavero::labels stand in for them with exactly the fields these labels read.
// When the real types arrive, their owners switch these functions over and
// remove the stand-ins.

#include <optional>
#include <string>
#include <string_view>

#include "l10n/app_localizations.h"

namespace tavero::labels {

/// How the picture fits the view.
enum class VideoFit { original, wide, standard, zoom, stretch };

/// An episode's place: the season is absent for a series with fewer than
/// two seasons.
struct EpisodePosition {
  std::optional<int> season;
  int number = 0;
};

/// Audio channel layouts worth naming; each but mono has a short label.
enum class ChannelLayout { mono, surround51, surround61, surround71 };

/// The short display label of a layout ("5.1"); "" for mono, which the
/// track label names with its own message.
std::string_view channelLayoutLabel(ChannelLayout layout);

/// An audio or subtitle track as the engine reports it.
struct TrackDescription {
  std::optional<std::string> language;  ///< a language code such as "en" or "eng"
  std::optional<std::string> text;      ///< the track's own title
  std::optional<ChannelLayout> layout;
  int position = 0;  ///< place in its list, from 1
};

/// What the detail line of an up-next suggestion reads.
struct UpNextSuggestionInfo {
  bool isSeries = false;
  std::optional<std::string> detail;  ///< a film's category name
  int seasonCount = 0;
  int episodeCount = 0;
};

}  // namespace tavero::labels

namespace tavero {

/// videoFitOriginal ... videoFitStretch.
std::string_view videoFitLabel(labels::VideoFit fit, const AppLocalizations& l10n);
/// videoFitOriginalHint ... videoFitStretchHint.
std::string_view videoFitDescription(labels::VideoFit fit, const AppLocalizations& l10n);

/// commonEpisode(number) without a season, else commonSeasonEpisode(season, number).
std::string episodePositionLabel(const labels::EpisodePosition& position, const AppLocalizations& l10n);

/// A film: its detail text unchanged (none without one). A series with fewer
/// than 2 seasons: upNextSeriesEpisodes; else upNextSeriesSeasonsEpisodes.
std::optional<std::string> upNextSuggestionDetailLabel(const labels::UpNextSuggestionInfo& suggestion,
                                                       const AppLocalizations& l10n);

/// Without a language: the title, or trackUntitled(position). With one:
/// languageName(code), joined with the title by trackLanguageAndTitle when the
/// title differs from that name ignoring case. A layout is then appended with
/// trackWithLayout (trackLayoutMono for mono, the layout's label otherwise).
/// An empty language or title counts as none.
std::string trackDescriptionLabel(const labels::TrackDescription& track, const AppLocalizations& l10n);

}  // namespace tavero
