#include "util/redact.h"

#include "util/ascii.h"
#include "util/text.h"
#include "util/url.h"
#include "util/utf8.h"

namespace tavero {
namespace {

constexpr bool isSchemeChar(char c) noexcept {
  return isAsciiAlpha(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.';
}
constexpr bool isStopChar(char c) noexcept {
  return c == '"' || c == '\'' || c == '<' || c == '>' || c == ')' || c == ']';
}

// Whether the character at pos is white space; next is set past it.
bool spaceAt(std::string_view text, std::size_t pos, std::size_t& next) noexcept {
  const auto c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) {
    next = pos + 1;
    return isUnicodeSpace(c);
  }
  next = pos;
  char32_t cp = 0;
  nextCodePoint(text, next, cp);
  return isUnicodeSpace(cp);
}

// End of the run of URL characters that starts at pos.
std::size_t urlBodyEnd(std::string_view text, std::size_t pos) noexcept {
  while (pos < text.size() && !isStopChar(text[pos])) {
    std::size_t next = pos;
    if (spaceAt(text, pos, next)) {
      break;
    }
    pos = next;
  }
  return pos;
}

// Where a match that ended on a stop character at `end` really goes on, or
// `end` when it does not. Two cases, both only while the match is still in
// the authority (bodyStart is just after "://"):
// - the "]" that closes an IPv6 literal ("http://[::1]:8080/x");
// - user information holding a stop character: the same word goes on to an
//   "@" before any "/", "?", "#", "<" or ">"; the match then runs on past
//   that "@".
// Past the authority, a ")", "'" or "]" followed by more of the same word
// (a password in the path: ".../live/juan/pa)ss/1.ts") goes on; one that
// closes prose ("(see http://h/x)." or "'http://h/x', then") or comes
// before markup ends the URL.
std::size_t pathContinuation(std::string_view text, std::size_t end) noexcept {
  const char stop = text[end];
  if (stop != ')' && stop != '\'' && stop != ']') {
    return end;
  }
  std::size_t pos = end + 1;
  if (pos >= text.size() || text[pos] == '"' || text[pos] == '<' || text[pos] == '>') {
    return end;
  }
  while (pos < text.size()) {
    std::size_t next = pos;
    if (spaceAt(text, pos, next)) {
      break;
    }
    const char c = text[pos];
    if (!isStopChar(c) && c != '.' && c != ',' && c != ';' && c != ':' && c != '!' && c != '?') {
      return end + 1;
    }
    pos = next;
  }
  return end;
}

std::size_t continuation(std::string_view text, std::size_t bodyStart, std::size_t end) noexcept {
  if (end >= text.size() || !isStopChar(text[end])) {
    return end;
  }
  const std::string_view authority = text.substr(bodyStart, end - bodyStart);
  if (authority.find_first_of("/?#") != std::string_view::npos) {
    return pathContinuation(text, end);
  }
  if (text[end] == ']') {
    const std::size_t at = authority.rfind('@');
    const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (!host.empty() && host[0] == '[' && host.find(']') == std::string_view::npos) {
      return end + 1;
    }
  }
  std::size_t pos = end;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '@') {
      return pos + 1;
    }
    if (c == '/' || c == '?' || c == '#' || c == '<' || c == '>') {
      return end;
    }
    std::size_t next = pos;
    if (spaceAt(text, pos, next)) {
      return end;
    }
    pos = next;
  }
  return end;
}

template <typename Replace>
std::string replaceUrls(std::string_view text, Replace replace) {
  std::string out;
  std::size_t copied = 0;  // text before this offset is in out already
  std::size_t from = 0;
  for (;;) {
    const std::size_t sep = text.find("://", from);
    if (sep == std::string_view::npos) {
      break;
    }
    // The scheme: the run of scheme characters before "://", from its first letter.
    std::size_t start = sep;
    while (start > copied && isSchemeChar(text[start - 1])) {
      --start;
    }
    while (start < sep && !isAsciiAlpha(text[start])) {
      ++start;
    }
    const std::size_t bodyStart = sep + 3;
    std::size_t end = urlBodyEnd(text, bodyStart);
    if (start == sep || end == bodyStart) {
      from = sep + 1;
      continue;
    }
    for (std::size_t more = continuation(text, bodyStart, end); more != end;
         more = continuation(text, bodyStart, end)) {
      end = urlBodyEnd(text, more);
    }
    out.append(text.substr(copied, start - copied));
    replace(out, text.substr(start, end - start));
    copied = end;
    from = end;
  }
  if (copied == 0) {
    return std::string(text);
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::string redactUrls(std::string_view text) {
  return replaceUrls(text, [](std::string& out, std::string_view url) {
    const std::optional<Url> parsed = Url::parse(url);
    // An "@" the parse did not take as the end of user information means a
    // password holding "/", "?" or "#": what it took for the host is then
    // the user name.
    const bool hostIsSure = parsed && (!parsed->userinfo.empty() || url.find('@') == std::string_view::npos);
    if (parsed && !parsed->host.empty() && hostIsSure) {
      out += "[enlace: ";
      out += parsed->host;
      out += ']';
    } else {
      out += "[enlace]";
    }
  });
}

std::string stripUrls(std::string_view text) {
  return replaceUrls(text, [](std::string& out, std::string_view) { out += ' '; });
}

}  // namespace tavero
