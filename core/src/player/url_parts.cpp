/*
 * Extracts the host or the path of a trimmed URL, leaving the parsing to Url::parse except for
 * references without a scheme.
 */
#include "player/url_parts.h"

#include "util/ascii.h"
#include "util/text.h"
#include "util/url.h"

namespace tavero {
namespace {

// Requires a letter first, then letters, digits, "+", "-" or "." up to the first colon.
// "lists/a:b.ts" therefore has no scheme, as the slash comes before the colon.
bool hasScheme(std::string_view url) {
  const auto separator = url.find(':');
  if (separator == std::string_view::npos || separator == 0) return false;
  for (std::size_t i = 0; i < separator; ++i) {
    const char c = url[i];
    const bool letter = isAsciiAlpha(c);
    if (i == 0 ? !letter : !(letter || isAsciiDigit(c) || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

}  // namespace

std::string urlHost(std::string_view url) {
  const auto parsed = Url::parse(trimText(url));
  return parsed ? parsed->host : std::string();
}

std::string urlPath(std::string_view url) {
  url = trimText(url);
  if (!hasScheme(url)) {
    // A reference without a scheme is all path, up to its query or fragment.
    return std::string(url.substr(0, url.find_first_of("?#")));
  }
  const auto parsed = Url::parse(url);
  return parsed ? parsed->path : std::string();
}

}  // namespace tavero
