/*
 * Turns address text into a checked http(s) Url, and derives a guide link and a fuller list link
 * from a panel's list link. Text is trimmed and given a scheme before parsing; urlError() and
 * usableUri() run the same tests, one giving the reason for refusal and the other the parsed
 * address, so they must change together. The panel functions start from a parsed Url and edit a
 * copy. No state is kept between calls.
 */
#include "sources/source_validation.h"

#include <algorithm>

#include "sources/query_params.h"
#include "util/ascii.h"
#include "util/text.h"

namespace tavero {
namespace {

constexpr std::string_view kListFile = "/get.php";

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
  // The four-iterator form also compares lengths, so a mere prefix is not equal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// Whether a typed text without "://" already begins with a scheme of its
// own ("file:/x", "http:/x", "magnet:?x"), which "http://" in front would turn
// into a host. A bare host may be followed by ":" and its port (digits, or
// nothing at the end), or carry "user:password@".
bool namesOwnScheme(std::string_view text) noexcept {
  if (text.empty() || !isAsciiAlpha(text[0]) || text.find("://") != std::string_view::npos) return false;
  std::size_t i = 1;
  while (i < text.size() &&
         (isAsciiAlpha(text[i]) || isAsciiDigit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.')) {
    ++i;
  }
  if (i >= text.size() || text[i] != ':') return false;
  // Only an "@" before the first "/", "?" or "#" marks credentials: "user:pw@host/x" is a host,
  // while "magnet:?x@y" still names a scheme.
  const std::string_view authority = text.substr(0, std::min(text.find_first_of("/?#"), text.size()));
  if (authority.find('@') != std::string_view::npos) return false;
  const std::string_view rest = text.substr(i + 1);
  if (rest.empty()) return false;
  const std::string_view port = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
  // "host:8080/a" leaves "8080", so it is a host; "file:/x" leaves nothing, so it is a scheme. The
  // empty case needs its own test because all_of is true for an empty range.
  return port.empty() || !std::all_of(port.begin(), port.end(), [](char c) { return isAsciiDigit(c); });
}

}  // namespace

bool isPanelListPath(std::string_view path) noexcept {
  // The length test must come first: a shorter path would wrap the unsigned subtraction, and
  // substr would throw out of a noexcept function.
  return path.size() >= kListFile.size() &&
         equalsIgnoringAsciiCase(path.substr(path.size() - kListFile.size()), kListFile);
}

std::string SourceValidation::normalizeUrl(std::string_view text) {
  std::string trimmed(trimText(text));
  if (!trimmed.empty() && trimmed.find("://") == std::string::npos) {
    trimmed.insert(0, "http://");
  }
  return trimmed;
}

std::optional<SourceError> SourceValidation::urlError(std::string_view text) {
  const std::string normalized = normalizeUrl(text);
  if (normalized.empty()) return SourceError::empty;
  // Tests the typed text, since the normalized one already holds "://" and would never count as
  // naming its own scheme.
  if (namesOwnScheme(trimText(text))) {
    const std::optional<Url> own = Url::parse(trimText(text));
    return own && own->isHttp() ? SourceError::invalidUrl : SourceError::unsupportedScheme;
  }
  const std::optional<Url> url = Url::parse(normalized);
  if (!url) return SourceError::invalidUrl;
  if (!url->isHttp()) return SourceError::unsupportedScheme;
  if (url->host.empty()) return SourceError::invalidUrl;
  return std::nullopt;
}

std::optional<SourceError> SourceValidation::requiredError(std::string_view text) {
  if (isBlank(text)) return SourceError::empty;
  return std::nullopt;
}

std::optional<Url> SourceValidation::usableUri(std::string_view text) {
  if (namesOwnScheme(trimText(text))) return std::nullopt;
  std::optional<Url> url = Url::parse(normalizeUrl(text));
  if (!url || !url->isHttp() || url->host.empty()) return std::nullopt;
  return url;
}

std::optional<Url> SourceValidation::panelGuideUri(const Url& uri) {
  if (!uri.isHttp() || !isPanelListPath(uri.path)) return std::nullopt;
  const FormParams params = uniqueFormParams(uri.query);
  const std::string* username = findFormParam(params, "username");
  const std::string* password = findFormParam(params, "password");
  if (username == nullptr || username->empty() || password == nullptr || password->empty()) {
    return std::nullopt;
  }
  Url guide = uri;
  // Keep the path's own letter case up to the file name ("get.php" is 7 bytes).
  guide.path = uri.path.substr(0, uri.path.size() - 7) + "xmltv.php";
  guide.query = formQuery({{"username", *username}, {"password", *password}});
  return guide;
}

std::optional<Url> SourceValidation::extendedM3uUri(const Url& uri) {
  if (!uri.isHttp() || !isPanelListPath(uri.path)) return std::nullopt;
  FormParams params = uniqueFormParams(uri.query);
  if (findFormParam(params, "username") == nullptr || findFormParam(params, "password") == nullptr) {
    return std::nullopt;
  }
  bool typeSet = false;
  for (auto& [key, value] : params) {
    if (key != "type") continue;
    // A list that is already "m3u_plus", or of another type, has nothing to complete.
    if (!equalsIgnoringAsciiCase(value, "m3u")) return std::nullopt;
    // Written through the reference so the parameter keeps its place:
    // "type=m3u&username=a&password=b" becomes "type=m3u_plus&username=a&password=b&output=ts".
    value = "m3u_plus";
    typeSet = true;
  }
  if (!typeSet) params.emplace_back("type", "m3u_plus");
  if (findFormParam(params, "output") == nullptr) params.emplace_back("output", "ts");
  Url complete = uri;
  complete.query = formQuery(params);
  return complete;
}

}  // namespace tavero
