/*
 * Builds the names that downloads get on disk and judges responses by their content type.
 * downloadFileName strips addresses, rewrites episode titles, cleans the text, cuts it and only
 * then appends the extension. The cut leaves room for what is added later: the number from
 * uniqueFileName and the conversion's work suffix, so these lengths must change together.
 * uniqueFileName learns which names are in use only through the caller's callback. The content
 * type checks both compare the normalized form from mediaTypeOf.
 */
#include "downloads/download_names.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "models/episode.h"
#include "player/url_parts.h"
#include "util/ascii.h"
#include "util/redact.h"
#include "util/text.h"
#include "util/utf8.h"

namespace tavero {

namespace {

constexpr std::size_t kMaxBaseUtf16 = 120;
// " (" + four digits + ")": room for the first 9,998 variants of a name.
constexpr std::size_t kNumberRoom = 7;
constexpr std::size_t kLongestExtension = 5;  // ".webm"

// Controls below U+0020 count too, so a tab or line break in a title becomes a space that
// cleanName can merge with its neighbours.
bool isRefusedCharacter(char32_t cp) {
  switch (cp) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*':
      return true;
    default:
      return cp < 0x20;
  }
}

// Refused characters to spaces, white space runs to one space, trimmed, then
// leading dots (and spaces among them) and trailing dots and spaces removed.
std::string cleanName(std::string_view raw) {
  const std::string valid = decodeUtf8Lenient(std::string(raw));
  std::string replaced;
  replaced.reserve(valid.size());
  std::size_t pos = 0;
  char32_t cp = 0;
  while (pos < valid.size()) {
    const std::size_t start = pos;
    nextCodePoint(valid, pos, cp);
    if (isRefusedCharacter(cp)) {
      // A space instead of nothing keeps words apart. Collapsing has to come afterwards: "A: B"
      // first becomes "A", two spaces, "B", and ends as "A B".
      replaced.push_back(' ');
    } else {
      replaced.append(valid, start, pos - start);
    }
  }
  const std::string collapsed = collapseWhitespace(replaced);
  std::string cleaned(trimText(collapsed));
  // Dots and the spaces between them: ". .Film" would otherwise leave ".Film",
  // a hidden file, once the space before it is trimmed.
  const std::size_t first = cleaned.find_first_not_of(". ");
  // When only dots and spaces are left, nothing is found and the whole text is erased.
  cleaned.erase(0, first == std::string::npos ? cleaned.size() : first);
  while (!cleaned.empty() && (cleaned.back() == '.' || cleaned.back() == ' ')) cleaned.pop_back();
  return cleaned;
}

std::string twoDigits(int n) {
  // Sixteen bytes hold any 32-bit int. Two is the minimum width, not a limit: 2 gives "02" and 123
  // gives "123".
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

// The longest prefix of text, ending at a code point boundary, with at most
// maxUnits UTF-16 units and maxBytes bytes.
std::string_view cutText(std::string_view text, std::size_t maxUnits, std::size_t maxBytes) {
  std::size_t pos = 0;
  std::size_t units = 0;
  char32_t cp = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    nextCodePoint(text, next, cp);
    // A code point above U+FFFF takes a surrogate pair. Both limits are tested before pos moves
    // on, so a character that crosses one is left out whole: with 119 of 120 units used, an emoji
    // would make 121 and is dropped.
    units += cp > 0xFFFF ? 2 : 1;
    if (units > maxUnits || next > maxBytes) break;
    pos = next;
  }
  return text.substr(0, pos);
}

bool isDeviceName(std::string_view base) {
  static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
  std::string lower(base);
  std::transform(lower.begin(), lower.end(), lower.begin(), asciiLower);
  if (std::find(kPlain.begin(), kPlain.end(), lower) != kPlain.end()) return true;
  // The length test keeps names such as "com10" out, and the digit range leaves "com0" alone.
  return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '1' &&
         lower[3] <= '9';
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string downloadFileName(std::string_view displayName, std::string_view extension) {
  // An entry without a title is named after its stream address, which may
  // carry the panel's user name and password: addresses never reach a file
  // name.
  const std::string withoutUrls = stripUrls(displayName);
  // A view into withoutUrls, which must stay alive and unchanged as long as name is used.
  const std::string_view name = withoutUrls;
  std::string base;
  if (const auto episode = parseEpisodeTitle(name)) {
    base = cleanName(episode->title) + " - S" + twoDigits(episode->season) + "E" + twoDigits(episode->episode);
  } else {
    base = cleanName(name);
  }
  // For ".mp4" this is 7 + 5 + 13 = 25 bytes, which leaves 230 for the base.
  const std::size_t reserved =
      kNumberRoom + std::max(extension.size(), kLongestExtension) + kConversionWorkSuffix.size();
  // The sizes are unsigned, so a plain subtraction would wrap to a huge limit for a very long
  // extension.
  const std::size_t maxBytes = kMaxFileNameBytes > reserved ? kMaxFileNameBytes - reserved : 0;
  // Trimmed again because the cut can fall right after a space.
  base = std::string(trimText(cutText(base, kMaxBaseUtf16, maxBytes)));
  if (base.empty()) base = "video";
  // Checked on the final base, since cutting can change it. The extra byte does no harm to the
  // limit, as device names have at most four characters.
  if (isDeviceName(base)) base += '_';
  return base + std::string(extension);
}

std::string uniqueFileName(std::string_view name, const std::function<bool(std::string_view)>& taken) {
  if (!taken(name)) return std::string(name);
  const std::size_t dot = name.rfind('.');
  // A name like ".mp4" has no stem before its dot, so it is numbered at the end: ".mp4 (2)".
  const bool hasExtension = dot != std::string_view::npos && dot > 0;
  const std::string_view stem = hasExtension ? name.substr(0, dot) : name;
  const std::string_view extension = hasExtension ? name.substr(dot) : std::string_view();
  // The loop ends only when taken returns false, so the callback must reject some candidate sooner
  // or later.
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate;
    candidate.reserve(name.size() + 24);
    candidate.append(stem).append(" (").append(std::to_string(n)).append(")").append(extension);
    if (!taken(candidate)) return candidate;
  }
}

std::string mediaTypeOf(std::string_view contentType) {
  std::string type(trimText(contentType.substr(0, contentType.find(';'))));
  std::transform(type.begin(), type.end(), type.begin(), asciiLower);
  return type;
}

std::string downloadExtensionFor(std::string_view url, std::optional<std::string_view> contentType) {
  static constexpr std::array<std::string_view, 6> kEndings = {".mp4", ".m4v", ".mkv", ".mov", ".avi", ".webm"};
  const std::string path = toLowerText(urlPath(trimText(url)));
  for (std::string_view ending : kEndings) {
    // The ending comes from the table, so a path in capitals still gives a lower-case extension.
    if (endsWith(path, ending)) return std::string(ending);
  }
  if (contentType) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kTypes = {{
        {"video/mp4", ".mp4"},
        {"video/x-m4v", ".m4v"},
        {"video/x-matroska", ".mkv"},
        {"video/webm", ".webm"},
        {"video/quicktime", ".mov"},
        {"video/x-msvideo", ".avi"},
    }};
    const std::string type = mediaTypeOf(*contentType);
    for (const auto& [media, ending] : kTypes) {
      if (type == media) return std::string(ending);
    }
  }
  return ".mp4";
}

bool isNotVideoContentType(std::optional<std::string_view> contentType) {
  if (!contentType) return false;
  const std::string type = mediaTypeOf(*contentType);
  if (type.empty()) return false;
  // The search inside the type catches the playlist types whatever their prefix,
  // "application/x-mpegurl" as well as "application/vnd.apple.mpegurl".
  return type.starts_with("text/") || type.find("mpegurl") != std::string::npos || type == "application/json" ||
         type == "application/xml" || type == "application/xhtml+xml";
}

}  // namespace tavero
