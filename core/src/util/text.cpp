/*
 * Defines which characters count as white space, and builds trimming, the blank test, white space
 * collapsing and case mapping on UTF-8 text. The scanning loops handle bytes below 0x80 directly
 * and decode a whole code point only when they meet a higher byte. Case mapping likewise has a
 * byte-wise path for pure ASCII; other text is repaired if ill-formed, then converted to UTF-16
 * and back through ICU. No state is kept between calls.
 */
#include "util/text.h"

#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <climits>
#include <stdexcept>

#include "util/ascii.h"
#include "util/utf8.h"

namespace tavero {
namespace {

constexpr bool isAsciiSpace(unsigned char c) noexcept { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

bool isAscii(std::string_view text) noexcept {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

// Converts through ICU with the given in-place operation on the UTF-16 text.
template <typename Op>
std::string throughIcu(std::string_view text, Op op) {
  // Declared outside the if because text is pointed at it below and must stay readable until the
  // conversion is done.
  std::string valid;
  if (!isValidUtf8(text)) {
    valid = decodeUtf8Lenient(std::string(text));
    text = valid;
  }
  // Tested after the repair, which can lengthen the text: a lone bad byte becomes the three bytes
  // of U+FFFD. Beyond this limit the cast to int32_t would not keep the length.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
    throw std::length_error("text too long for case mapping");
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  op(u);
  std::string out;
  out.reserve(text.size());
  u.toUTF8String(out);
  return out;
}

}  // namespace

bool isUnicodeSpace(char32_t cp) noexcept {
  if (cp < 0x80) {
    return isAsciiSpace(static_cast<unsigned char>(cp));
  }
  switch (cp) {
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// collapseWhitespace uses the narrower isUnicodeSpace, so U+0085 is trimmed at the ends but kept
// inside a text.
bool isTrimSpace(char32_t cp) noexcept { return cp == 0x0085 || isUnicodeSpace(cp); }

std::string_view trimText(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto c = static_cast<unsigned char>(text[begin]);
    if (c < 0x80) {
      if (!isAsciiSpace(c)) {
        break;
      }
      ++begin;
      continue;
    }
    std::size_t next = begin;
    char32_t cp = 0;
    nextCodePoint(text, next, cp);
    // An ill-formed subsequence decodes as U+FFFD, which is no space.
    if (!isTrimSpace(cp)) {
      break;
    }
    begin = next;
  }
  std::size_t end = text.size();
  // Bounded by begin, so a text of nothing but white space ends as an empty view.
  while (end > begin) {
    const auto c = static_cast<unsigned char>(text[end - 1]);
    if (c < 0x80) {
      if (!isAsciiSpace(c)) {
        break;
      }
      --end;
      continue;
    }
    // Step back to the lead byte of the last sequence (at most 3 continuation
    // bytes), then require one well-formed space ending exactly at `end`.
    std::size_t start = end - 1;
    // For U+3000 (E3 80 80) start moves back from the last 80 to E3, three bytes before end.
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    std::size_t next = start;
    char32_t cp = 0;
    nextCodePoint(text, next, cp);
    // In C2 A0 80 the decoded U+00A0 stops one byte short of end, so the stray 80 ends the
    // trimming.
    if (next != end || !isTrimSpace(cp)) {
      break;
    }
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool isBlank(std::string_view text) noexcept { return trimText(text).empty(); }

std::string toLowerText(std::string_view text) {
  if (isAscii(text)) {
    return asciiLowerText(text);
  }
  return throughIcu(text, [](icu::UnicodeString& u) { u.toLower(icu::Locale::getRoot()); });
}

std::string foldCaseText(std::string_view text) {
  if (isAscii(text)) {
    return asciiLowerText(text);
  }
  return throughIcu(text, [](icu::UnicodeString& u) { u.foldCase(U_FOLD_CASE_DEFAULT); });
}

std::string collapseWhitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inSpace = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto c = static_cast<unsigned char>(text[pos]);
    std::size_t next = pos + 1;
    bool space = false;
    if (c < 0x80) {
      space = isAsciiSpace(c);
    } else {
      next = pos;
      char32_t cp = 0;
      nextCodePoint(text, next, cp);
      space = isUnicodeSpace(cp);
    }
    if (space) {
      // The flag spans ASCII and non-ASCII spaces alike: a tab followed by U+00A0 gives one space.
      if (!inSpace) {
        out.push_back(' ');
      }
      inSpace = true;
    } else {
      out.append(text.substr(pos, next - pos));
      inSpace = false;
    }
    pos = next;
  }
  return out;
}

}  // namespace tavero
