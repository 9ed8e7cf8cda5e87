/*
 * Validates, repairs and writes UTF-8, with one decoder, decodeAt, deciding what counts as well
 * formed. validUtf8Prefix skips ASCII in blocks and asks decodeAt about the rest, and the strict
 * and lenient decoders both build on the offset it returns. nextCodePoint calls decodeAt directly,
 * so it steps over bad bytes in the same units that the lenient decoder replaces.
 */
#include "util/utf8.h"

#include <cstdint>
#include <cstring>

namespace tavero {
namespace {

// The top bit of each of eight bytes; a word with none of them set is pure ASCII.
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

struct Decoded {
  char32_t cp;
  unsigned length;  // bytes consumed: the sequence, or the maximal ill-formed subpart
  bool valid;
};

// Decodes one sequence at p (n > 0 bytes available). The accepted ranges are
// those of the Unicode table of well-formed byte sequences, so overlongs,
// surrogates and values above U+10FFFF are rejected at the earliest byte
// that rules them out; that byte then starts the next subsequence.
inline Decoded decodeAt(const unsigned char* p, std::size_t n) noexcept {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) {
    return {b0, 1, true};
  }
  unsigned need = 0;
  char32_t cp = 0;
  // Range allowed for the second byte. Only E0, ED, F0 and F4 narrow it.
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0Fu;
    if (b0 == 0xE0) {
      lo = 0xA0;  // below: overlong
    } else if (b0 == 0xED) {
      hi = 0x9F;  // above: surrogates
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07u;
    if (b0 == 0xF0) {
      lo = 0x90;  // below: overlong
    } else if (b0 == 0xF4) {
      hi = 0x8F;  // above: beyond U+10FFFF
    }
  } else {
    // Stray continuation byte, C0/C1 (always overlong) or F5..FF.
    return {0xFFFD, 1, false};
  }
  for (unsigned i = 1; i <= need; ++i) {
    // The length test must come first, since p[i] may lie past the end. The failing byte is not
    // consumed: E2 82 41 stops at i = 2, and 41 is decoded afresh.
    if (i >= n || p[i] < lo || p[i] > hi) {
      return {0xFFFD, i, false};
    }
    // For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (p[i] & 0x3Fu);
    lo = 0x80;
    hi = 0xBF;
  }
  return {cp, need + 1, true};
}

inline bool asciiWord(const unsigned char* p) noexcept {
  std::uint64_t w;
  // memcpy because p may be unaligned; byte order does not matter to the mask.
  std::memcpy(&w, p, sizeof w);
  return (w & kHighBits) == 0;
}

}  // namespace

std::size_t validUtf8Prefix(std::string_view bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    while (i + 16 <= n && asciiWord(p + i) && asciiWord(p + i + 8)) {
      i += 16;
    }
    while (i + 8 <= n && asciiWord(p + i)) {
      i += 8;
    }
    // The block loops may have used up the input, and p[i] would then be out of bounds.
    if (i >= n) {
      break;
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const Decoded d = decodeAt(p + i, n - i);
    if (!d.valid) {
      return i;
    }
    i += d.length;
  }
  return n;
}

bool isValidUtf8(std::string_view bytes) noexcept { return validUtf8Prefix(bytes) == bytes.size(); }

std::string decodeUtf8Lenient(std::string bytes) {
  const std::string_view in(bytes);
  std::size_t i = validUtf8Prefix(in);
  if (i == in.size()) {
    return bytes;
  }
  std::string out;
  // One bad byte becomes three, so the output can outgrow the input; the spare 16 bytes cover a
  // few replacements before a reallocation.
  out.reserve(in.size() + 16);
  out.append(in.substr(0, i));
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  while (i < in.size()) {
    // i sits on an ill-formed subsequence here.
    out.append(kReplacementCharacter);
    // The length is at least 1, so the loop advances even when no good bytes follow.
    i += decodeAt(p + i, in.size() - i).length;
    const std::size_t good = validUtf8Prefix(in.substr(i));
    out.append(in.substr(i, good));
    i += good;
  }
  return out;
}

Utf8Error::Utf8Error(std::size_t offset)
    : std::runtime_error("invalid UTF-8 at byte " + std::to_string(offset)), offset_(offset) {}

std::string decodeUtf8Strict(std::string bytes) {
  const std::size_t good = validUtf8Prefix(bytes);
  if (good != bytes.size()) {
    throw Utf8Error(good);
  }
  return bytes;
}

bool nextCodePoint(std::string_view s, std::size_t& pos, char32_t& cp) noexcept {
  if (pos >= s.size()) {
    return false;
  }
  const Decoded d = decodeAt(reinterpret_cast<const unsigned char*>(s.data()) + pos, s.size() - pos);
  cp = d.cp;
  pos += d.length;
  return true;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // Surrogates lie inside the three-byte range, so they need a test of their own.
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      out.append(kReplacementCharacter);
      return;
    }
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp <= 0x10FFFF) {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.append(kReplacementCharacter);
  }
}

}  // namespace tavero
