/*
 * Normalises language tags through one alias table and builds track labels in two steps.
 * describeTrack first decides which parts of the language, title and channel count are worth
 * showing and drops those that repeat one another; trackLabel then joins the remaining parts with
 * localized words. The helpers expect cleaned text: tags pass through cleanTag before they are
 * looked up.
 */
#include "player/track_labels.h"

#include "util/text.h"

namespace tavero {
namespace {

using AliasTable = std::map<std::string, std::string, std::less<>>;

// Flattens the entries into one map from key to code. emplace leaves an existing key alone, so if
// a key were listed twice the earlier entry would win.
AliasTable buildAliases() {
  // Each code and its aliases, separated by spaces.
  struct Entry {
    std::string_view code;
    std::string_view aliases;
  };
  static constexpr Entry kEntries[] = {
      {"es", "spa esl es-419 es-mx es-es es-la lat cas spanish espanol"},
      {"en", "eng en-us en-gb english ingles"},
      {"pt", "por pt-br pt-pt bra portuguese portugues"},
      {"fr", "fra fre fr-fr fr-ca french frances"},
      {"de", "deu ger german aleman"},
      {"it", "ita italian italiano"},
      {"ca", "cat catalan"},
      {"gl", "glg"},
      {"eu", "eus baq"},
      {"nl", "nld dut"},
      {"sv", "swe"},
      {"no", "nor nob nno nb nn"},
      {"da", "dan"},
      {"fi", "fin"},
      {"pl", "pol"},
      {"cs", "ces cze"},
      {"ro", "ron rum"},
      {"hu", "hun"},
      {"el", "ell gre"},
      {"tr", "tur"},
      {"ru", "rus russian ruso"},
      {"uk", "ukr"},
      {"ar", "ara arabic arabe"},
      {"he", "heb"},
      {"hi", "hin"},
      {"ja", "jpn japanese japones"},
      {"ko", "kor korean coreano"},
      {"zh", "zho chi cmn yue zh-cn zh-tw chinese chino"},
      {"th", "tha"},
      {"vi", "vie"},
      {"id", "ind"},
      {"ur", "urd"},
      {"fa", "fas per"},
      {"bg", "bul"},
      {"sr", "srp scc"},
      {"hr", "hrv scr"},
      {"bs", "bos"},
      {"sq", "sqi alb"},
      {"sk", "slk slo"},
      {"sl", "slv"},
      {"mk", "mkd mac"},
  };
  AliasTable table;
  for (const Entry& entry : kEntries) {
    // The code is its own key too, so an already normalised code can be looked up again;
    // knownLanguage depends on this.
    table.emplace(std::string(entry.code), std::string(entry.code));
    std::string_view rest = entry.aliases;
    while (!rest.empty()) {
      const auto space = rest.find(' ');
      // For the last alias find gives npos, so substr takes all that is left, and the next line
      // empties rest to end the loop.
      table.emplace(std::string(rest.substr(0, space)), std::string(entry.code));
      rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
  }
  return table;
}

// Expects trimmed, lower-case text. The empty marker at the end makes a blank tag count as no
// language.
bool isNoLanguage(std::string_view lower) {
  for (std::string_view marker : {"und", "mis", "mul", "zxx", "unk", "unknown", "none", "n/a", ""}) {
    if (lower == marker) return true;
  }
  return false;
}

// Trimmed and lower-cased, "_" as "-".
std::string cleanTag(std::string_view tag) {
  std::string text = toLowerText(trimText(tag));
  for (char& c : text) {
    if (c == '_') c = '-';
  }
  return text;
}

// The table's std::less<> comparator lets find take the string_view without building a string
// first.
std::optional<std::string> lookup(std::string_view key) {
  const AliasTable& table = languageAliases();
  if (auto it = table.find(key); it != table.end()) return it->second;
  return std::nullopt;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) { return foldCaseText(a) == foldCaseText(b); }

}  // namespace

const std::map<std::string, std::string, std::less<>>& languageAliases() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const AliasTable table = buildAliases();
  return table;
}

std::string_view channelLayoutLabel(ChannelLayout layout) noexcept {
  switch (layout) {
    case ChannelLayout::mono:
      return "mono";
    case ChannelLayout::surround51:
      return "5.1";
    case ChannelLayout::surround61:
      return "6.1";
    case ChannelLayout::surround71:
      return "7.1";
  }
  return "";
}

std::optional<ChannelLayout> channelLayoutOf(std::optional<int> channels) noexcept {
  if (!channels) return std::nullopt;
  switch (*channels) {
    case 1:
      return ChannelLayout::mono;
    case 6:
      return ChannelLayout::surround51;
    case 7:
      return ChannelLayout::surround61;
    case 8:
      return ChannelLayout::surround71;
    default:
      return std::nullopt;
  }
}

std::string TrackDescription::toString() const {
  const auto orNull = [](const std::optional<std::string>& value) { return value ? *value : std::string("null"); };
  return "TrackDescription(language: " + orNull(language) + ", text: " + orNull(text) +
         ", layout: " + (layout ? std::string(channelLayoutLabel(*layout)) : std::string("null")) +
         ", position: " + std::to_string(position) + ")";
}

std::optional<std::string> normalizeLanguage(std::optional<std::string_view> tag) {
  if (!tag) return std::nullopt;
  const std::string text = cleanTag(*tag);
  if (isNoLanguage(text)) return std::nullopt;
  // The whole tag is tried before its first part. "pt_BR" is cleaned to "pt-br" and found directly
  // as "pt"; "en-AU" becomes "en-au", is not found, and gives "en" through the part before the
  // dash.
  if (auto code = lookup(text)) return code;
  if (const auto dash = text.find('-'); dash != std::string::npos) {
    if (auto code = lookup(std::string_view(text).substr(0, dash))) return code;
  }
  // An unknown tag is kept in its cleaned form, so two tracks with the same unlisted tag can still
  // be matched by sameLanguage.
  return text;
}

std::optional<std::string> knownLanguage(std::optional<std::string_view> tag) {
  const auto normalized = normalizeLanguage(tag);
  if (!normalized) return std::nullopt;
  // normalizeLanguage may hand back a tag the table lacks; this second lookup turns such a tag
  // into none.
  return lookup(*normalized);
}

bool sameLanguage(std::optional<std::string_view> a, std::optional<std::string_view> b) {
  const auto left = normalizeLanguage(a);
  // The test of left comes first because two empty optionals compare equal, which would make two
  // absent tags the same language.
  return left && left == normalizeLanguage(b);
}

TrackDescription describeTrack(std::optional<std::string_view> language, int position,
                               std::optional<std::string_view> title, std::optional<int> channels) {
  TrackDescription description;
  description.position = position;
  description.language = knownLanguage(language);
  // text holds a string from here on, empty when there is no title, so the branches below may
  // dereference it without a check.
  std::optional<std::string> text(std::string(title ? trimText(*title) : std::string_view()));
  if (description.language) {
    const std::string_view tag = language ? trimText(*language) : std::string_view();
    // A title that only restates the language is dropped: with the tag "spa", the title "Spanish"
    // also normalises to "es" and goes, while "Commentary" stays.
    if (text->empty() || sameLanguage(*text, language) || equalIgnoringCase(*text, tag)) text.reset();
  } else if (text->empty()) {
    const std::string_view tag = language ? trimText(*language) : std::string_view();
    if (!language || isNoLanguage(toLowerText(tag))) {
      text.reset();
    } else {
      // With no title and a language outside the table, the trimmed tag itself becomes the text,
      // in its own letter case.
      text = std::string(tag);
    }
  }
  description.text = std::move(text);
  description.layout = channelLayoutOf(channels);
  // A title such as "English 5.1" on a track of 6 channels already names the layout, so the layout
  // is cleared and the label does not show "5.1" twice.
  if (description.layout && description.text &&
      description.text->find(channelLayoutLabel(*description.layout)) != std::string::npos) {
    description.layout.reset();
  }
  return description;
}

std::string trackLabel(const TrackDescription& description, const TrackLabelWords& words) {
  std::string label;
  if (description.language) {
    // Without a languageName function the bare code is shown; a missing untitled function likewise
    // leaves just the position number.
    label = words.languageName ? words.languageName(*description.language) : *description.language;
    if (description.text && !equalIgnoringCase(*description.text, label)) label += " · " + *description.text;
  } else if (description.text) {
    label = *description.text;
  } else {
    label = words.untitled ? words.untitled(description.position) : std::to_string(description.position);
  }
  if (description.layout) {
    label += " · ";
    label +=
        description.layout == ChannelLayout::mono ? words.mono : std::string(channelLayoutLabel(*description.layout));
  }
  return label;
}

}  // namespace tavero
