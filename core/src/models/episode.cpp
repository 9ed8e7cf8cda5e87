#include "models/episode.h"

#include "util/ascii.h"
#include "util/text.h"
#include "util/utf8.h"

namespace tavero {

// The matcher below is equivalent to searching, with ASCII case ignored,
//   ^(.*?)[\s._\-–—:|]*\b(?:S(\d{1,3})[\s._\-]*E(\d{1,6})|(\d{1,2})x(\d{1,3}))\b
// where '.' stops at line terminators and \s is the isUnicodeSpace set:
// - A mark starts with S or a digit, neither of which is a separator, so for
//   a given title end the mark can only start where the separator run after
//   it ends. The lazy title therefore ends where the separator run before the
//   leftmost matching mark begins.
// - Digit runs are greedy and must be followed by the next literal or a word
//   boundary, so only the full run of digits can match, and only when its
//   length is within the bounds.
// Its tests compare it with the pattern itself (PCRE2) on generated names.

namespace {

constexpr bool isWordChar(char c) noexcept { return isAsciiDigit(c) || isAsciiAlpha(c) || c == '_'; }

// Decodes the code point at pos (ASCII fast path) and moves pos past it.
char32_t decodeAt(std::string_view s, std::size_t& pos) noexcept {
  const auto c = static_cast<unsigned char>(s[pos]);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  char32_t cp = 0;
  nextCodePoint(s, pos, cp);
  return cp;
}

bool isSpace(char32_t cp) noexcept {
  if (cp < 0x80) return cp == ' ' || (cp >= '\t' && cp <= '\r');
  return isUnicodeSpace(cp);
}

bool isMarkSeparator(char32_t cp) noexcept { return cp == '.' || cp == '_' || cp == '-' || isSpace(cp); }

bool isTitleSeparator(char32_t cp) noexcept {
  return isMarkSeparator(cp) || cp == ':' || cp == '|' || cp == 0x2013 || cp == 0x2014;
}

bool isLineTerminator(char32_t cp) noexcept { return cp == '\n' || cp == '\r' || cp == 0x2028 || cp == 0x2029; }

std::size_t digitRun(std::string_view s, std::size_t pos) noexcept {
  std::size_t end = pos;
  while (end < s.size() && isAsciiDigit(s[end])) ++end;
  return end - pos;
}

int readNumber(std::string_view s, std::size_t pos, std::size_t length) noexcept {
  int value = 0;
  for (std::size_t i = 0; i < length; ++i) value = value * 10 + (s[pos + i] - '0');
  return value;
}

bool endsWord(std::string_view s, std::size_t pos) noexcept { return pos == s.size() || !isWordChar(s[pos]); }

struct Mark {
  int season;
  int episode;
};

// The mark starting at pos (a word boundary), if any.
std::optional<Mark> markAt(std::string_view s, std::size_t pos) noexcept {
  const char first = s[pos];
  if (first == 'S' || first == 's') {
    const std::size_t seasonStart = pos + 1;
    const std::size_t seasonLength = digitRun(s, seasonStart);
    if (seasonLength < 1 || seasonLength > 3) return std::nullopt;
    std::size_t i = seasonStart + seasonLength;
    while (i < s.size()) {
      std::size_t next = i;
      if (!isMarkSeparator(decodeAt(s, next))) break;
      i = next;
    }
    if (i >= s.size() || (s[i] != 'E' && s[i] != 'e')) return std::nullopt;
    const std::size_t episodeStart = i + 1;
    const std::size_t episodeLength = digitRun(s, episodeStart);
    if (episodeLength < 1 || episodeLength > 6 || !endsWord(s, episodeStart + episodeLength)) return std::nullopt;
    return Mark{readNumber(s, seasonStart, seasonLength), readNumber(s, episodeStart, episodeLength)};
  }
  const std::size_t seasonLength = digitRun(s, pos);
  if (seasonLength < 1 || seasonLength > 2) return std::nullopt;
  const std::size_t x = pos + seasonLength;
  if (x >= s.size() || (s[x] != 'x' && s[x] != 'X')) return std::nullopt;
  const std::size_t episodeLength = digitRun(s, x + 1);
  if (episodeLength < 1 || episodeLength > 3 || !endsWord(s, x + 1 + episodeLength)) return std::nullopt;
  return Mark{readNumber(s, pos, seasonLength), readNumber(s, x + 1, episodeLength)};
}

}  // namespace

std::optional<EpisodeTitleMatch> matchEpisodeTitle(std::string_view name) noexcept {
  const std::string_view s = trimText(name);
  std::size_t firstTerminator = std::string_view::npos;
  std::size_t runStart = 0;
  bool inRun = false;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    const char c = s[start];
    if ((c == 'S' || c == 's' || isAsciiDigit(c)) && (start == 0 || !isWordChar(s[start - 1]))) {
      if (const auto mark = markAt(s, start)) {
        const std::size_t titleEnd = inRun ? runStart : start;
        // The title cannot hold a line terminator, and every later mark
        // would need a longer title.
        if (firstTerminator < titleEnd) return std::nullopt;
        const std::string_view title = trimText(s.substr(0, titleEnd));
        if (title.empty()) return std::nullopt;
        return EpisodeTitleMatch{title, mark->season, mark->episode};
      }
    }
    const char32_t cp = decodeAt(s, pos);
    if (isLineTerminator(cp) && firstTerminator == std::string_view::npos) firstTerminator = start;
    if (isTitleSeparator(cp)) {
      if (!inRun) runStart = start;
      inRun = true;
    } else {
      inRun = false;
    }
  }
  return std::nullopt;
}

std::optional<EpisodeTitle> parseEpisodeTitle(std::string_view name) {
  const auto match = matchEpisodeTitle(name);
  if (!match) return std::nullopt;
  return EpisodeTitle{std::string(match->title), match->season, match->episode};
}

std::string EpisodeTitle::toString() const {
  return title + " S" + std::to_string(season) + " E" + std::to_string(episode);
}

}  // namespace tavero
