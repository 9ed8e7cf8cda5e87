/*
 * Splits URL text into normalised components, writes them back as canonical text, and encodes and
 * decodes query strings. Url::parse takes the scheme and the authority off the front, then cuts
 * off the fragment and the query, and what remains is the path. Components other than the scheme,
 * the port and an IPv6 literal go through normalizePart, with a Part choosing which bytes need
 * escaping. Url::toString applies the same step again, which leaves parsed components unchanged
 * and brings hand-set ones into line. The form functions work without a Url and share the escape
 * helpers with it.
 */
#include "util/url.h"

#include <algorithm>
#include <cstring>

#include "util/ascii.h"
#include "util/hex.h"
#include "util/utf8.h"

namespace tavero {
namespace {

constexpr bool isSchemeChar(char c) noexcept {
  return isAsciiAlpha(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.';
}
constexpr bool isUnreserved(char c) noexcept {
  return isAsciiAlpha(c) || isAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// The escape at text[i] ("%XX"), or -1 when text[i] starts none.
int escapeAt(std::string_view text, std::size_t i) noexcept {
  // Both digits must lie inside the text, so a "%4" at the end is no escape. "%2F" gives 2 * 16 +
  // 15 = 47.
  if (i + 2 >= text.size() || text[i] != '%') {
    return -1;
  }
  const int hi = hexDigitValue(text[i + 1]);
  const int lo = hexDigitValue(text[i + 2]);
  return (hi < 0 || lo < 0) ? -1 : hi * 16 + lo;
}

// strchr also finds the terminating zero of the set, so without the first test a zero byte would
// count as a member of every set.
bool inSet(const char* set, unsigned char c) noexcept { return c != 0 && std::strchr(set, c) != nullptr; }

void appendEscape(std::string& out, unsigned char c) {
  out.push_back('%');
  appendHexByte(out, c, HexCase::upper);
}

enum class Part { userinfo, host, path, query, fragment };

bool mustEncode(unsigned char c, Part part) noexcept {
  // "%" is not listed because normalizePart handles it before asking here.
  if (c <= 0x20 || c >= 0x7F || inSet("\"<>\\^`{|}", c)) {
    return true;
  }
  switch (part) {
    case Part::userinfo:
      return c == '@' || c == '[' || c == ']' || c == '/' || c == '?' || c == '#';
    case Part::host:
      return c == '@' || c == '[' || c == ']' || c == '/' || c == '?' || c == '#' || c == ':';
    case Part::path:
      return c == '?' || c == '#';
    case Part::query:
    case Part::fragment:
      return c == '#';
  }
  return false;
}

// Percent-encoding normalisation of one component: bytes that may not stand
// there are encoded, escapes get upper-case hex, escapes of unreserved
// characters are decoded, and a "%" that starts no escape becomes "%25".
// Idempotent. The host is also lower-cased (outside its escapes).
std::string normalizePart(std::string_view in, Part part) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '%') {
      const int value = escapeAt(in, i);
      // Only the "%" is consumed; the characters after it are then judged on their own.
      if (value < 0) {
        out += "%25";
        continue;
      }
      const char decoded = static_cast<char>(value);
      // "%7e" becomes "~", but "%2f" only becomes "%2F": decoding it would turn data into a path
      // separator. "%2541" stays as it is, since the "%" it encodes is not unreserved, so nothing
      // is decoded twice.
      if (isUnreserved(decoded)) {
        out.push_back(part == Part::host ? asciiLower(decoded) : decoded);
      } else {
        appendEscape(out, static_cast<unsigned char>(value));
      }
      // Skips the two hex digits; the loop's own step skips the "%".
      i += 2;
      continue;
    }
    if (mustEncode(static_cast<unsigned char>(c), part)) {
      appendEscape(out, static_cast<unsigned char>(c));
    } else {
      out.push_back(part == Part::host ? asciiLower(c) : c);
    }
  }
  return out;
}

// A host (reg-name) may hold unreserved characters, sub-delimiters, escapes
// and, leniently, non-ASCII bytes (encoded later); nothing else.
bool validRegName(std::string_view host) noexcept {
  // An empty host passes. A raw ":", "@" or bracket fails, so a host that is not an IPv6 literal
  // never holds a plain colon.
  for (std::size_t i = 0; i < host.size(); ++i) {
    const auto c = static_cast<unsigned char>(host[i]);
    if (c >= 0x80 || isUnreserved(static_cast<char>(c)) || inSet("!$&'()*+,;=", c)) {
      continue;
    }
    if (c == '%' && escapeAt(host, i) >= 0) {
      i += 2;
      continue;
    }
    return false;
  }
  return true;
}

// Accepts exactly four decimal numbers from 0 to 255 separated by dots. Leading zeros are refused
// ("01"), and so is a fourth digit, because the inner loop stops after three and then expects a
// dot or the end.
bool validIpv4(std::string_view s) noexcept {
  int parts = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t j = i;
    int value = 0;
    while (j < s.size() && isAsciiDigit(s[j]) && j - i < 3) {
      value = value * 10 + (s[j] - '0');
      ++j;
    }
    if (j == i || value > 255 || (j - i > 1 && s[i] == '0')) {
      return false;
    }
    ++parts;
    if (j == s.size()) {
      return parts == 4;
    }
    if (s[j] != '.' || parts == 4) {
      return false;
    }
    i = j + 1;
  }
}

// IPv6 address text as RFC 3986 allows it in brackets (no zone, no IPvFuture).
bool validIpv6(std::string_view s) noexcept {
  // Counts 16-bit groups. "::" may occur once and stands for the missing ones, so with it at most
  // 7 may be written out, and without it exactly 8.
  int groups = 0;
  bool compressed = false;
  std::size_t i = 0;
  if (s.substr(0, 2) == "::") {
    compressed = true;
    i = 2;
  } else if (!s.empty() && s[0] == ':') {
    return false;
  }
  while (i < s.size()) {
    std::size_t j = i;
    while (j < s.size() && hexDigitValue(s[j]) >= 0) {
      ++j;
    }
    if (j < s.size() && s[j] == '.') {
      if (!validIpv4(s.substr(i))) {
        return false;
      }
      groups += 2;
      break;
    }
    if (j == i || j - i > 4) {
      return false;
    }
    ++groups;
    i = j;
    if (i == s.size()) {
      break;
    }
    if (s[i] != ':') {
      return false;
    }
    ++i;
    // A second colon here is the "::" inside or at the end of the address; a second such gap would
    // make the group count ambiguous.
    if (i < s.size() && s[i] == ':') {
      if (compressed) {
        return false;
      }
      compressed = true;
      ++i;
    } else if (i == s.size()) {
      return false;  // a single trailing ":"
    }
  }
  return compressed ? groups <= 7 : groups == 8;
}

// Removes "." and ".." segments from an absolute path (RFC 3986, 5.2.4).
std::string removeDotSegments(std::string_view in) {
  // Segments move from in to out with their leading slash, and ".." takes the last one back.
  // "/a/b/../c" collects "/a" and "/b", drops "/b", then adds "/c", giving "/a/c".
  std::string out;
  out.reserve(in.size());
  auto dropLastSegment = [&out] {
    const std::size_t slash = out.rfind('/');
    // With nothing left to drop, out stays empty, so ".." cannot climb above the root: "/../x"
    // gives "/x".
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!in.empty()) {
    if (in.substr(0, 3) == "../") {
      in.remove_prefix(3);
    } else if (in.substr(0, 2) == "./") {
      in.remove_prefix(2);
    } else if (in.substr(0, 3) == "/./") {
      // Keeps the second slash, which begins the next segment.
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.substr(0, 4) == "/../") {
      in.remove_prefix(3);
      dropLastSegment();
    } else if (in == "/..") {
      in = "/";
      dropLastSegment();
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      const std::size_t next = in.find('/', 1);
      const std::size_t take = next == std::string_view::npos ? in.size() : next;
      out.append(in.substr(0, take));
      in.remove_prefix(take);
    }
  }
  return out;
}

int defaultPort(std::string_view scheme) noexcept {
  if (scheme == "http") {
    return 80;
  }
  if (scheme == "https") {
    return 443;
  }
  // No valid port equals -1, so under any other scheme an explicit port is kept.
  return -1;
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    c = asciiLower(c);
  }
  return out;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  if (text.empty() || !isAsciiAlpha(text[0])) {
    return std::nullopt;
  }
  std::size_t i = 1;
  while (i < text.size() && isSchemeChar(text[i])) {
    ++i;
  }
  if (i >= text.size() || text[i] != ':') {
    return std::nullopt;
  }
  Url url;
  // Lower-cased before the port is read, because defaultPort compares with lower-case names.
  url.scheme = lowerAscii(text.substr(0, i));
  std::string_view rest = text.substr(i + 1);

  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
    const std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(end);

    // The last "@" ends the user information, so a password holding "@"
    // never leaks into the host.
    std::string_view hostPort = authority;
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      // "u:p@ss@host" gives the user information "u:p%40ss" and the host "host".
      url.userinfo = normalizePart(authority.substr(0, at), Part::userinfo);
      hostPort = authority.substr(at + 1);
    }

    std::string_view portText;
    bool hasPort = false;
    // Brackets are handled first, since the colons of an IPv6 literal would otherwise be taken for
    // the start of the port.
    if (!hostPort.empty() && hostPort[0] == '[') {
      const std::size_t close = hostPort.find(']');
      if (close == std::string_view::npos) {
        return std::nullopt;
      }
      const std::string_view literal = hostPort.substr(1, close - 1);
      if (!validIpv6(literal)) {
        return std::nullopt;
      }
      url.host = lowerAscii(literal);
      const std::string_view after = hostPort.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') {
          return std::nullopt;
        }
        hasPort = true;
        portText = after.substr(1);
      }
    } else {
      const std::size_t colon = hostPort.find(':');
      const std::string_view host = hostPort.substr(0, colon);
      if (!validRegName(host)) {
        return std::nullopt;
      }
      url.host = normalizePart(host, Part::host);
      if (colon != std::string_view::npos) {
        hasPort = true;
        portText = hostPort.substr(colon + 1);
      }
    }
    // "host:" with no digits means no port.
    if (hasPort && !portText.empty()) {
      long value = 0;
      for (char c : portText) {
        if (!isAsciiDigit(c)) {
          return std::nullopt;
        }
        value = value * 10 + (c - '0');
        // Tested after each digit, so a long run of digits is refused before value can overflow.
        // Leading zeros are harmless: "00080" is 80.
        if (value > 65535) {
          return std::nullopt;
        }
      }
      if (value != defaultPort(url.scheme)) {
        url.port = static_cast<int>(value);
      }
    }
  } else {
    url.hasAuthority = false;
  }

  // The fragment goes first because it may hold a "?": in "/a#b?c" the fragment is "b?c" and there
  // is no query.
  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = normalizePart(rest.substr(hash + 1), Part::fragment);
    rest = rest.substr(0, hash);
  }
  const std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query = normalizePart(rest.substr(question + 1), Part::query);
    rest = rest.substr(0, question);
  }
  url.path = normalizePart(rest, Part::path);
  // Runs after normalizePart, so encoded dots count too: "/a/%2e%2e/b" becomes "/a/../b" and then
  // "/b". A path without a leading slash, as in "mailto:x", is left alone.
  if (!url.path.empty() && url.path[0] == '/') {
    url.path = removeDotSegments(url.path);
  }
  return url;
}

std::string Url::toString() const {
  std::string out = lowerAscii(scheme);
  out += ':';
  const std::string encodedPath = normalizePart(path, Part::path);
  if (hasAuthority) {
    out += "//";
    if (!userinfo.empty()) {
      out += normalizePart(userinfo, Part::userinfo);
      out += '@';
    }
    // A colon marks an IPv6 literal, as parse() stores those without brackets and lets no other
    // host keep a plain colon.
    if (host.find(':') != std::string::npos) {
      out += '[';
      out += lowerAscii(host);
      out += ']';
    } else {
      out += normalizePart(host, Part::host);
    }
    // A scheme set by hand may be in upper case, so it is lowered before its default port is
    // looked up.
    if (port && *port != defaultPort(lowerAscii(scheme))) {
      out += ':';
      out += std::to_string(*port);
    }
    // A hand-set path "x" would otherwise run into the host or port. An empty path gets no slash.
    if (!encodedPath.empty() && encodedPath[0] != '/') {
      out += '/';
    }
  } else if (encodedPath.substr(0, 2) == "//") {
    // Without this the path would read back as an authority.
    out += "/.";
  }
  out += encodedPath;
  if (!query.empty()) {
    out += '?';
    out += normalizePart(query, Part::query);
  }
  if (!fragment.empty()) {
    out += '#';
    out += normalizePart(fragment, Part::fragment);
  }
  return out;
}

// Compares exactly, so a scheme set by hand must already be lower-case.
bool Url::isHttp() const { return scheme == "http" || scheme == "https"; }

bool isServiceUrl(std::string_view url) {
  const auto parsed = Url::parse(url);
  if (!parsed || !parsed->hasAuthority) return false;
  if (parsed->scheme == "https") return !parsed->host.empty();
  return parsed->scheme == "http" && parsed->host == "127.0.0.1";
}

int Url::effectivePort() const { return port ? *port : defaultPort(scheme); }

std::string formEncode(std::string_view value) {
  std::string out;
  out.reserve(value.size() + value.size() / 2);
  for (char c : value) {
    if (isUnreserved(c)) {
      out.push_back(c);
    } else if (c == ' ') {
      // A literal "+" goes out as "%2B" through the last branch, so formDecode can tell it from a
      // space.
      out.push_back('+');
    } else {
      appendEscape(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::string formQuery(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    // Asks whether anything has been written yet, not whether this is the first pair. The pairs
    // a=1 and b with an empty value give "a=1&b".
    if (!out.empty()) {
      out.push_back('&');
    }
    out += formEncode(key);
    if (!value.empty()) {
      out.push_back('=');
      out += formEncode(value);
    }
  }
  return out;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Decodes in a single pass: "%2541" gives "%41", not "A".
    const int value = text[i] == '%' ? escapeAt(text, i) : -1;
    if (value >= 0) {
      out.push_back(static_cast<char>(value));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string formDecode(std::string_view text) {
  std::string plus(text);
  // Must come before the percent decoding; afterwards a "+" that came from "%2B" would turn into a
  // space too.
  for (char& c : plus) {
    if (c == '+') {
      c = ' ';
    }
  }
  return percentDecode(plus);
}

std::optional<std::string> decodeUriComponent(std::string_view text) {
  // Checks every escape up front, because percentDecode would let a malformed one through as plain
  // text.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      if (escapeAt(text, i) < 0) {
        return std::nullopt;
      }
      i += 2;
    }
  }
  std::string out = percentDecode(text);
  // Well-formed escapes can still spell bad text: "%FF" passes the loop and fails here.
  if (!isValidUtf8(out)) {
    return std::nullopt;
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> parseFormQuery(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const std::size_t amp = std::min(query.find('&'), query.size());
    const std::string_view piece = query.substr(0, amp);
    // Skips the "&" as well, except on the last piece, where one more byte would run past the end
    // of the view.
    query.remove_prefix(amp == query.size() ? amp : amp + 1);
    if (piece.empty()) {
      continue;
    }
    // Splitting comes before decoding so that encoded separators stay data: "a%3Db=c" gives the
    // key "a=b" and the value "c".
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      pairs.emplace_back(formDecode(piece), std::string());
    } else {
      pairs.emplace_back(formDecode(piece.substr(0, eq)), formDecode(piece.substr(eq + 1)));
    }
  }
  return pairs;
}

}  // namespace tavero
