#include "parental/adult_content.h"

#include <array>

#include "util/text.h"
#include "util/utf8.h"

namespace tavero {

// The keyword search below is equivalent to searching the folded text with
//   (?:^|[^a-z0-9])(?:xxx|porn\w*|adult\w*|erotic\w*|sexo|sexy|sex|hentai|
//    playboy|\+\s?18|18\s?\+|mayores\s+de\s+18)(?:$|[^a-z0-9])
// (case-sensitive, \w ASCII, \s the isUnicodeSpace set). porn\w*, adult\w*
// and erotic\w* always find a valid end: after the greedy \w* comes the end
// or a character outside \w, hence outside [a-z0-9]. Its tests compare it
// with the pattern itself (PCRE2) on generated labels.

namespace {

constexpr bool isLowerAlnum(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

struct Matcher {
  std::string_view s;

  bool at(std::size_t pos, std::string_view word) const noexcept { return s.substr(pos, word.size()) == word; }
  bool endsKeyword(std::size_t pos) const noexcept { return pos >= s.size() || !isLowerAlnum(s[pos]); }
  bool wordAt(std::size_t pos, std::string_view word) const noexcept {
    return at(pos, word) && endsKeyword(pos + word.size());
  }
  // Length of the white space code point at pos, or 0.
  std::size_t spaceAt(std::size_t pos) const noexcept {
    if (pos >= s.size()) return 0;
    std::size_t next = pos;
    char32_t cp = 0;
    nextCodePoint(s, next, cp);
    return isUnicodeSpace(cp) ? next - pos : 0;
  }
  // Position after a run of one or more white space code points, or npos.
  std::size_t afterSpaces(std::size_t pos) const noexcept {
    std::size_t n = spaceAt(pos);
    if (n == 0) return std::string_view::npos;
    while (n != 0) {
      pos += n;
      n = spaceAt(pos);
    }
    return pos;
  }

  bool keywordAt(std::size_t pos) const noexcept {
    switch (s[pos]) {
      case 'x':
        return wordAt(pos, "xxx");
      case 'p':
        return at(pos, "porn") || wordAt(pos, "playboy");
      case 'a':
        return at(pos, "adult");
      case 'e':
        return at(pos, "erotic");
      case 's':
        return wordAt(pos, "sexo") || wordAt(pos, "sexy") || wordAt(pos, "sex");
      case 'h':
        return wordAt(pos, "hentai");
      case '+': {
        if (wordAt(pos + 1, "18")) return true;
        const std::size_t space = spaceAt(pos + 1);
        return space != 0 && wordAt(pos + 1 + space, "18");
      }
      case '1': {
        if (!at(pos, "18")) return false;
        if (wordAt(pos + 2, "+")) return true;
        const std::size_t space = spaceAt(pos + 2);
        return space != 0 && wordAt(pos + 2 + space, "+");
      }
      case 'm': {
        if (!at(pos, "mayores")) return false;
        std::size_t i = afterSpaces(pos + 7);
        if (i == std::string_view::npos || !at(i, "de")) return false;
        i = afterSpaces(i + 2);
        return i != std::string_view::npos && wordAt(i, "18");
      }
      default:
        return false;
    }
  }

  bool search() const noexcept {
    for (std::size_t pos = 0; pos < s.size(); ++pos) {
      if (pos > 0 && isLowerAlnum(s[pos - 1])) continue;
      if (keywordAt(pos)) return true;
    }
    return false;
  }
};

// Second bytes of the folded letters U+00E0..U+00FF (all "\xC3" + byte) and
// what they become; 0 keeps the letter.
constexpr std::array<char, 32> kFoldedLatin1 = [] {
  std::array<char, 32> table{};
  constexpr std::string_view from =
      "\xA1\xA0\xA4\xA2\xA3\xA9\xA8\xAB\xAA\xAD\xAC\xAF\xAE\xB3\xB2\xB6\xB4\xB5\xBA\xB9\xBC\xBB\xB1\xA7";
  constexpr std::string_view to = "aaaaaeeeeiiiiooooouuuunc";
  for (std::size_t i = 0; i < from.size(); ++i) {
    table[static_cast<unsigned char>(from[i]) - 0xA0] = to[i];
  }
  return table;
}();

}  // namespace

std::string foldLabel(std::string_view text) {
  std::string lower = toLowerText(text);
  std::string out;
  out.reserve(lower.size());
  for (std::size_t i = 0; i < lower.size(); ++i) {
    const auto c = static_cast<unsigned char>(lower[i]);
    // The same accents written as a letter and a combining mark (U+0300
    // grave, U+0301 acute, U+0302 circumflex, U+0303 tilde, U+0308
    // diaeresis, U+0327 cedilla) fold the same way: the mark goes.
    if (c == 0xCC && i + 1 < lower.size() && !out.empty() &&
        std::string_view("aeiounc").find(out.back()) != std::string_view::npos) {
      const auto second = static_cast<unsigned char>(lower[i + 1]);
      if (second == 0x80 || second == 0x81 || second == 0x82 || second == 0x83 || second == 0x88 || second == 0xA7) {
        ++i;
        continue;
      }
    }
    if (c == 0xC3 && i + 1 < lower.size()) {
      const auto second = static_cast<unsigned char>(lower[i + 1]);
      if (second >= 0xA0 && second <= 0xBF && kFoldedLatin1[second - 0xA0] != 0) {
        out.push_back(kFoldedLatin1[second - 0xA0]);
        ++i;
        continue;
      }
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

bool isAdultLabel(std::optional<std::string_view> label) {
  if (!label) return false;
  const std::string folded = foldLabel(trimText(*label));
  if (folded.empty()) return false;
  if (folded.find("adult swim") != std::string::npos) return false;
  return Matcher{folded}.search();
}

}  // namespace tavero
