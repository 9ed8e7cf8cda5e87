#include "util/channel_name.h"

#include <unicode/uchar.h>

#include <array>
#include <cstddef>
#include <vector>

#include "util/utf8.h"

namespace tavero {

namespace {

// The accented lower-case Latin letters that fold to their base letter;
// indexed by code point - 0xE0 (U+00E0..U+00FF), 0 for "no folding".
constexpr std::array<char, 32> kAccentFold = {
    'a', 'a', 'a', 0,   'a', 0,   0,   'c',  // à á â ã ä å æ ç
    'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',  // è é ê ë ì í î ï
    0,   'n', 'o', 'o', 'o', 0,   'o', 0,    // ð ñ ò ó ô õ ö ÷
    0,   'u', 'u', 'u', 'u', 0,   0,   0,    // ø ù ú û ü ý þ ÿ
};

bool isKeyChar(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Quality words dropped from the end of a normalised name.
bool isQualitySuffix(std::string_view piece) {
  return piece == "hd" || piece == "sd" || piece == "fhd" || piece == "uhd" || piece == "4k" || piece == "hevc" ||
         piece == "h265";
}

}  // namespace

std::string normalizeChannelName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  // Where each kept piece starts in out; pieces are joined with nothing.
  std::vector<std::size_t> pieceStarts;
  bool inPiece = false;
  std::size_t pos = 0;
  while (pos < name.size()) {
    char32_t c = static_cast<unsigned char>(name[pos]);
    if (c < 0x80) {
      ++pos;
      if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    } else {
      nextCodePoint(name, pos, c);  // ill-formed bytes come out as U+FFFD, a separator
      // Simple per-character lower-casing gives the same key as the full
      // mapping: the extra characters of a full mapping are never a-z/0-9.
      c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
      if (c >= 0xE0 && c <= 0xFF && kAccentFold[c - 0xE0] != 0) c = static_cast<char32_t>(kAccentFold[c - 0xE0]);
    }
    if (isKeyChar(c)) {
      if (!inPiece) {
        pieceStarts.push_back(out.size());
        inPiece = true;
      }
      out.push_back(static_cast<char>(c));
    } else {
      inPiece = false;
    }
  }
  while (pieceStarts.size() >= 2 && isQualitySuffix(std::string_view(out).substr(pieceStarts.back()))) {
    out.resize(pieceStarts.back());
    pieceStarts.pop_back();
  }
  return out;
}

}  // namespace tavero
