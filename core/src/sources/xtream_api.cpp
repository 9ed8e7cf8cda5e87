#include "sources/xtream_api.h"

#include "sources/playlist_source_exception.h"
#include "sources/source_validation.h"
#include "util/ascii.h"
#include "util/text.h"

namespace tavero {
namespace {

// A regular-expression "." stops at line terminators: "\n", "\r", U+2028 and
// U+2029. The query or fragment after a stream address must not hold one.
bool lineTerminatorAt(std::string_view text, std::size_t i) noexcept {
  const char c = text[i];
  if (c == '\n' || c == '\r') return true;
  return static_cast<unsigned char>(c) == 0xE2 && i + 2 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) == 0x80 &&
         (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9);
}

// Start of the last line terminator in text, or npos.
std::size_t lastLineTerminator(std::string_view text) noexcept {
  for (std::size_t i = text.size(); i > 0; --i) {
    if (lineTerminatorAt(text, i - 1)) return i - 1;
  }
  return std::string_view::npos;
}

// The last four path segments "/<kind>/<user>/<password>/<file>" of `path`
// (which holds no "?" or "#"). user, password and file must be non-empty.
struct StreamSegments {
  std::size_t kindSlash = 0;  // index of the "/" before the kind word
  std::string_view kind;
  std::string_view user;
  std::string_view password;
  std::string_view file;
};

std::optional<StreamSegments> streamSegments(std::string_view path) noexcept {
  std::size_t slashes[4];
  std::size_t end = path.size();
  for (std::size_t& slash : slashes) {
    if (end == 0) return std::nullopt;
    const std::size_t found = path.rfind('/', end - 1);
    if (found == std::string_view::npos) return std::nullopt;
    slash = found;
    end = found;
  }
  StreamSegments s;
  s.kindSlash = slashes[3];
  s.kind = path.substr(slashes[3] + 1, slashes[2] - slashes[3] - 1);
  s.user = path.substr(slashes[2] + 1, slashes[1] - slashes[2] - 1);
  s.password = path.substr(slashes[1] + 1, slashes[0] - slashes[1] - 1);
  s.file = path.substr(slashes[0] + 1);
  if (s.user.empty() || s.password.empty() || s.file.empty()) return std::nullopt;
  return s;
}

// Percent-decoding of one URI component ("+" is no space here). A segment
// that does not decode cleanly (a "%" without two hex digits, or bytes that
// do not form UTF-8) is used exactly as written.
std::string decodeComponentOrKeep(std::string_view segment) {
  return decodeUriComponent(segment).value_or(std::string(segment));
}

}  // namespace

XtreamApi::XtreamApi(std::string baseUrl, std::string username, std::string password)
    : baseUrl_(std::move(baseUrl)), username_(std::move(username)), password_(std::move(password)) {
  std::optional<Url> parsed = Url::parse(baseUrl_);
  if (!parsed || !parsed->isHttp() || parsed->host.empty()) {
    throw PlaylistSourceException(PlaylistSourceFailure::invalidUrl, "La dirección del panel no es válida.");
  }
  // The parser gives scheme and host in lower case and drops the scheme's
  // default port, which is what the key needs.
  base_ = std::move(*parsed);
  base_.query.clear();
  base_.fragment.clear();
  hostKey_ = base_.host.find(':') == std::string::npos ? base_.host : "[" + base_.host + "]";  // IPv6 literal
  if (base_.port) hostKey_ += ":" + std::to_string(*base_.port);
}

std::optional<XtreamApi> XtreamApi::fromPlaylistUri(const Url& uri) {
  if (!uri.isHttp() || uri.host.empty() || !isPanelListPath(uri.path)) return std::nullopt;
  const FormParams params = uniqueFormParams(uri.query);
  const std::string* username = findFormParam(params, "username");
  const std::string* password = findFormParam(params, "password");
  if (username == nullptr || username->empty() || password == nullptr) return std::nullopt;
  Url base = uri;
  base.path = uri.path.substr(0, uri.path.size() - 8);  // drop "/get.php", keep the prefix as written
  base.query.clear();
  base.fragment.clear();
  try {
    return XtreamApi(base.toString(), *username, *password);
  } catch (const PlaylistSourceException&) {
    return std::nullopt;
  }
}

std::optional<XtreamApi> XtreamApi::fromStreamUrl(std::string_view url) {
  const std::string text(trimText(url));
  std::size_t authorityStart = 0;
  if (asciiStartsWithLower(text, "http://")) {
    authorityStart = 7;
  } else if (asciiStartsWithLower(text, "https://")) {
    authorityStart = 8;
  } else {
    return std::nullopt;
  }
  const std::size_t authorityEnd = text.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string::npos || authorityEnd == authorityStart || text[authorityEnd] != '/') {
    return std::nullopt;
  }
  std::size_t pathEnd = text.find_first_of("?#", authorityEnd);
  if (pathEnd == std::string::npos) {
    pathEnd = text.size();
  } else {
    const std::size_t terminator = lastLineTerminator(text);
    if (terminator != std::string_view::npos && terminator > pathEnd) return std::nullopt;
  }
  const std::string_view path = std::string_view(text).substr(authorityEnd, pathEnd - authorityEnd);
  const std::optional<StreamSegments> segments = streamSegments(path);
  if (!segments || !(asciiEqualsLower(segments->kind, "live") || asciiEqualsLower(segments->kind, "movie") ||
                     asciiEqualsLower(segments->kind, "series"))) {
    return std::nullopt;
  }
  std::string base = text.substr(0, authorityEnd + segments->kindSlash);
  try {
    return XtreamApi(std::move(base), decodeComponentOrKeep(segments->user), decodeComponentOrKeep(segments->password));
  } catch (const PlaylistSourceException&) {
    return std::nullopt;  // an authority the address parser refuses
  }
}

Url XtreamApi::endpoint(FormParams params) const {
  Url url = base_;
  url.path += "/player_api.php";
  url.query = formQuery(params);
  return url;
}

Url XtreamApi::actionUri(std::string_view action, const FormParams& extra) const {
  FormParams params{{"username", username_}, {"password", password_}, {"action", std::string(action)}};
  params.insert(params.end(), extra.begin(), extra.end());
  return endpoint(std::move(params));
}

Url XtreamApi::loginUri() const { return endpoint({{"username", username_}, {"password", password_}}); }

Url XtreamApi::seriesListUri() const { return actionUri(XtreamAction::series); }

Url XtreamApi::vodInfoUri(std::string_view vodId) const {
  return actionUri(XtreamAction::vodInfo, {{"vod_id", std::string(vodId)}});
}

Url XtreamApi::seriesInfoUri(std::string_view seriesId) const {
  return actionUri(XtreamAction::seriesInfo, {{"series_id", std::string(seriesId)}});
}

std::optional<std::string> xtreamStreamId(std::string_view url) {
  const std::string text(trimText(url));
  const std::string_view view(text);
  // Try every place where the path may end (each "?" or "#", then the end of
  // the text) from left to right: the first fit is the leftmost match. The
  // segments hold no "?" or "#", so each try only looks at the text after
  // the previous place, which keeps the whole search linear.
  const std::size_t terminator = lastLineTerminator(view);
  std::size_t end = 0;
  while (true) {
    const std::size_t candidate = view.find_first_of("?#", end);
    const std::size_t pathEnd = candidate == std::string_view::npos ? view.size() : candidate;
    const bool tailOk = terminator == std::string_view::npos || terminator < pathEnd;
    if (tailOk) {
      const std::optional<StreamSegments> s = streamSegments(view.substr(end, pathEnd - end));
      if (s && (asciiEqualsLower(s->kind, "movie") || asciiEqualsLower(s->kind, "series")) && s->file.front() != '.') {
        return std::string(s->file.substr(0, s->file.find('.')));
      }
    }
    if (candidate == std::string_view::npos) return std::nullopt;
    end = candidate + 1;
  }
}

}  // namespace tavero
