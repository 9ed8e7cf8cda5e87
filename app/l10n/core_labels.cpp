/*
 * Turns small enums and structs into display text, taking its wording from the AppLocalizations
 * passed in and keeping no state of its own. Enum values are mapped by switches, while the
 * episode, suggestion and track functions choose a message by which fields are present and how
 * large the counts are. trackDescriptionLabel settles the name first and then adds the layout, for
 * which it calls channelLayoutLabel.
 */
#include "l10n/core_labels.h"

#include "util/text.h"

namespace tavero {
namespace labels {

std::string_view channelLayoutLabel(ChannelLayout layout) {
  switch (layout) {
    case ChannelLayout::mono:
      return "";
    case ChannelLayout::surround51:
      return "5.1";
    case ChannelLayout::surround61:
      return "6.1";
    case ChannelLayout::surround71:
      return "7.1";
  }
  // Reached only by a value that matches no enumerator, such as one cast from an integer; it then
  // yields no text.
  return "";
}

}  // namespace labels

std::string_view videoFitLabel(labels::VideoFit fit, const AppLocalizations& l10n) {
  switch (fit) {
    case labels::VideoFit::original:
      return l10n.videoFitOriginal();
    case labels::VideoFit::wide:
      return l10n.videoFitWide();
    case labels::VideoFit::standard:
      return l10n.videoFitStandard();
    case labels::VideoFit::zoom:
      return l10n.videoFitZoom();
    case labels::VideoFit::stretch:
      return l10n.videoFitStretch();
  }
  // videoFitDescription falls back to the same fit, so a label and its hint stay a pair even for
  // an unknown value.
  return l10n.videoFitOriginal();
}

std::string_view videoFitDescription(labels::VideoFit fit, const AppLocalizations& l10n) {
  switch (fit) {
    case labels::VideoFit::original:
      return l10n.videoFitOriginalHint();
    case labels::VideoFit::wide:
      return l10n.videoFitWideHint();
    case labels::VideoFit::standard:
      return l10n.videoFitStandardHint();
    case labels::VideoFit::zoom:
      return l10n.videoFitZoomHint();
    case labels::VideoFit::stretch:
      return l10n.videoFitStretchHint();
  }
  return l10n.videoFitOriginalHint();
}

std::string episodePositionLabel(const labels::EpisodePosition& position, const AppLocalizations& l10n) {
  if (!position.season) return l10n.commonEpisode(position.number);
  return l10n.commonSeasonEpisode(*position.season, position.number);
}

std::optional<std::string> upNextSuggestionDetailLabel(const labels::UpNextSuggestionInfo& suggestion,
                                                       const AppLocalizations& l10n) {
  // The optional is passed through, so a film without detail gives no line, while a series gives
  // text even when its counts are 0.
  if (!suggestion.isSeries) return suggestion.detail;
  if (suggestion.seasonCount < 2) return l10n.upNextSeriesEpisodes(suggestion.episodeCount);
  return l10n.upNextSeriesSeasonsEpisodes(suggestion.seasonCount, suggestion.episodeCount);
}

std::string trackDescriptionLabel(const labels::TrackDescription& track, const AppLocalizations& l10n) {
  // An empty language or title is treated as absent: it would leave the
  // track without any visible label.
  const bool hasLanguage = track.language && !track.language->empty();
  const bool hasText = track.text && !track.text->empty();
  std::string label;
  if (!hasLanguage) {
    label = hasText ? *track.text : l10n.trackUntitled(track.position);
  } else {
    label = l10n.languageName(*track.language);
    // Unicode lower case, so "Русский" and "русский" count as the same name.
    if (hasText && toLowerText(*track.text) != toLowerText(label)) {
      label = l10n.trackLanguageAndTitle(label, *track.text);
    }
  }
  if (!track.layout) return label;
  // Mono is tested first because channelLayoutLabel returns an empty text for it. With a language
  // named "English", the title "ENGLISH" and surround51, the title is dropped and trackWithLayout
  // receives "English" and "5.1".
  const std::string_view layoutText =
      *track.layout == labels::ChannelLayout::mono ? l10n.trackLayoutMono() : labels::channelLayoutLabel(*track.layout);
  return l10n.trackWithLayout(label, layoutText);
}

}  // namespace tavero
