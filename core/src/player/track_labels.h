#pragma once
// Track labels: turning the language tags, titles and channel counts a stream
// declares for its audio and subtitle tracks into a normalised language code
// and the parts of the label the tracks menu shows. The same normalisation
// matches tracks against the user's preferred languages.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tavero {

/// Channel layouts worth naming: mono (1 channel), 5.1 (6), 6.1 (7), 7.1 (8).
enum class ChannelLayout { mono, surround51, surround61, surround71 };

/// "mono", "5.1", "6.1" or "7.1". The mono label is never shown (the view
/// uses its own message); it serves the duplicate test of describeTrack.
[[nodiscard]] std::string_view channelLayoutLabel(ChannelLayout layout) noexcept;

/// The layout of a channel count; none for any other count (2 included).
[[nodiscard]] std::optional<ChannelLayout> channelLayoutOf(std::optional<int> channels) noexcept;

struct TrackDescription {
  /// A code of the alias table.
  std::optional<std::string> language;
  /// The part of the title worth showing beside the language name.
  std::optional<std::string> text;
  std::optional<ChannelLayout> layout;
  /// 1-based place of the track within its list.
  int position = 1;

  bool operator==(const TrackDescription&) const = default;

  /// "TrackDescription(language: es, text: null, layout: 5.1, position: 2)".
  [[nodiscard]] std::string toString() const;
};

/// The alias table: every code maps to itself and every alias to its code
/// (41 codes, 141 keys; lower case, parts joined by "-").
[[nodiscard]] const std::map<std::string, std::string, std::less<>>& languageAliases();

/// Trimmed, lower-cased, "_" as "-"; a no-language marker ("und", "mis",
/// "mul", "zxx", "unk", "unknown", "none", "n/a", blank) gives none; then the
/// table's code for the whole tag, else for its first part, else the tag.
[[nodiscard]] std::optional<std::string> normalizeLanguage(std::optional<std::string_view> tag);

/// The table's code for the tag, or none when the table does not know it.
[[nodiscard]] std::optional<std::string> knownLanguage(std::optional<std::string_view> tag);

/// Both tags normalise to the same language (never true for two absent tags).
[[nodiscard]] bool sameLanguage(std::optional<std::string_view> a, std::optional<std::string_view> b);

/// What the tracks menu shows for a track: the language when the table knows
/// it, the title unless it only repeats the language, the channel layout
/// unless the title already names it.
[[nodiscard]] TrackDescription describeTrack(std::optional<std::string_view> language, int position,
                                             std::optional<std::string_view> title, std::optional<int> channels);

/// The localized words a label is made of (the message table's
/// languageName, trackUntitled and trackLayoutMono).
struct TrackLabelWords {
  std::function<std::string(const std::string& code)> languageName;
  std::function<std::string(int position)> untitled;
  std::string mono;
};

/// The label of a described track: the language's name (with " · " and the
/// text when the text differs from the name in more than letter case), or
/// without a language the text or the untitled word; then " · " and the
/// layout when there is one.
[[nodiscard]] std::string trackLabel(const TrackDescription& description, const TrackLabelWords& words);

}  // namespace tavero
