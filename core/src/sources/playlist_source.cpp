/*
 * Reads saved JSON into one of two kinds of source, writes it back, and derives from a source the
 * addresses to fetch. fromJsonText parses and hands over to fromJson, which checks the fields
 * through small typed readers and builds the matching class. Addresses are stored as given and
 * tested only when one is asked for, so a source with a bad link still loads and fails later, in
 * playlistUri or serverUri. Methods that change a source work on a copy and leave the original as
 * it was.
 */
#include "sources/playlist_source.h"

#include "util/random.h"
#include "util/text.h"

namespace tavero {
namespace {

constexpr std::string_view kTypeM3u = "m3u";
constexpr std::string_view kTypeXtream = "xtream";

// Only the key and the expected type go into the message, because the value found could be a
// password or a link with credentials.
[[noreturn]] void throwWrongType(std::string_view key, std::string_view expected) {
  throw PlaylistSourceException(PlaylistSourceFailure::wrongType, "La fuente guardada no tiene \"" + std::string(key) +
                                                                      "\" como " + std::string(expected) + ".");
}

// The pointer aims into object, so it holds only while object lives unchanged. Null means the key
// is absent; a stored JSON null gives a non-null pointer, which callers must test for themselves.
const OrderedJson* member(const OrderedJson& object, std::string_view key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string requiredText(const OrderedJson& object, std::string_view key) {
  const OrderedJson* value = member(object, key);
  // JSON null fails here like a missing key, while an empty string passes: only presence and type
  // are tested.
  if (value == nullptr || !value->is_string()) throwWrongType(key, "texto");
  return value->get<std::string>();
}

// Absent and null read as nothing; any other non-text is a type error.
std::optional<std::string> optionalText(const OrderedJson& object, std::string_view key) {
  const OrderedJson* value = member(object, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) throwWrongType(key, "texto");
  return value->get<std::string>();
}

std::optional<bool> optionalFlag(const OrderedJson& object, std::string_view key) {
  const OrderedJson* value = member(object, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  // Nothing is coerced: 1 or "true" throws instead of reading as a flag.
  if (!value->is_boolean()) throwWrongType(key, "valor lógico");
  return value->get<bool>();
}

// The type value as text for the error message: a string as it is, anything
// else in its JSON form, "null" when absent.
std::string typeText(const OrderedJson* type) {
  if (type == nullptr) return "null";
  if (type->is_string()) return type->get<std::string>();
  return dumpJson(*type);
}

// Callers append paths that begin with "/", so a path "/panel//" becomes "/panel" and a lone "/"
// becomes empty, which avoids doubled slashes.
Url withoutTrailingSlashes(Url uri) {
  while (!uri.path.empty() && uri.path.back() == '/') uri.path.pop_back();
  return uri;
}

}  // namespace

std::string PlaylistSource::newId() { return randomHex(8); }

std::string PlaylistSource::toJsonText() const { return dumpJson(toJson()); }

std::shared_ptr<const PlaylistSource> PlaylistSource::fromJson(const OrderedJson& value) {
  if (!value.is_object()) {
    throw PlaylistSourceException(PlaylistSourceFailure::wrongType, "La fuente guardada no es un objeto JSON.");
  }
  // id and name are read before the type, so an object that lacks one of them reports wrongType
  // even if its type is unknown too.
  std::string id = requiredText(value, "id");
  std::string name = requiredText(value, "name");
  const OrderedJson* type = member(value, "type");
  if (type != nullptr && type->is_string()) {
    const std::string& kind = type->get_ref<const std::string&>();
    if (kind == kTypeM3u) {
      std::string url = requiredText(value, "url");
      std::optional<std::string> epgUrl = optionalText(value, "epgUrl");
      const bool keepBasicList = optionalFlag(value, "keepBasicList").value_or(false);
      // Kept optional, unlike keepBasicList: absent means the user has not been asked, which must
      // stay distinct from false.
      const std::optional<bool> panelGuide = optionalFlag(value, "panelGuide");
      return std::make_shared<const M3uUrlSource>(std::move(id), std::move(name), std::move(url), std::move(epgUrl),
                                                  keepBasicList, panelGuide);
    }
    if (kind == kTypeXtream) {
      std::string serverUrl = requiredText(value, "serverUrl");
      std::string username = requiredText(value, "username");
      std::string password = requiredText(value, "password");
      // No output is read from the JSON, so the constructor's default "ts" applies.
      return std::make_shared<const XtreamSource>(std::move(id), std::move(name), std::move(serverUrl),
                                                  std::move(username), std::move(password));
    }
  }
  // Reached when the type is absent, is not text, or is text that matches neither kind.
  throw PlaylistSourceException(PlaylistSourceFailure::unknownType, "Tipo de fuente desconocido: " + typeText(type));
}

std::shared_ptr<const PlaylistSource> PlaylistSource::fromJsonText(std::string_view text) {
  // The parser's own message may quote the text (and with it a password), so
  // it is not passed on.
  const std::optional<OrderedJson> value = parseJson(text);
  if (!value) {
    throw PlaylistSourceException(PlaylistSourceFailure::malformedJson, "La fuente guardada no es JSON válido.");
  }
  return fromJson(*value);
}

// ---------------------------------------------------------------------------
// M3uUrlSource

M3uUrlSource::M3uUrlSource(std::string id, std::string name, std::string url, std::optional<std::string> epgUrl,
                           bool keepBasicList, std::optional<bool> panelGuide)
    : PlaylistSource(std::move(id), std::move(name)),
      url_(std::move(url)),
      epgUrl_(std::move(epgUrl)),
      keepBasicList_(keepBasicList),
      panelGuide_(panelGuide) {}

// Parsed anew from url_ on each call, so a copy with a changed link has no stored result to
// refresh.
std::optional<Url> M3uUrlSource::usablePlaylistUri() const { return SourceValidation::usableUri(url_); }

Url M3uUrlSource::playlistUri() const {
  std::optional<Url> uri = usablePlaylistUri();
  if (!uri) {
    throw PlaylistSourceException(PlaylistSourceFailure::invalidUrl, "La dirección de la lista no es válida.");
  }
  return std::move(*uri);
}

// A stored guide link that is not usable counts as none, so offersPanelGuide may still make its
// offer.
bool M3uUrlSource::hasCustomGuide() const { return epgUrl_ && SourceValidation::usableUri(*epgUrl_).has_value(); }

// A usable link of the user's own replaces the playlist's guides instead of joining them. An
// unusable one falls through to the playlist's, where bad entries are dropped and the order is
// kept: three texts with the second invalid give the first and third.
std::vector<Url> M3uUrlSource::declaredGuideUris(const std::vector<std::string>& playlistEpgUrls) const {
  if (epgUrl_) {
    if (std::optional<Url> own = SourceValidation::usableUri(*epgUrl_)) return {std::move(*own)};
  }
  std::vector<Url> declared;
  for (const std::string& text : playlistEpgUrls) {
    if (std::optional<Url> uri = SourceValidation::usableUri(text)) declared.push_back(std::move(*uri));
  }
  return declared;
}

std::vector<Url> M3uUrlSource::guideUris(const Playlist& playlist) const {
  std::vector<Url> declared = declaredGuideUris(playlist.epgUrls());
  if (!declared.empty()) return declared;
  // An empty optional never equals true, so an unanswered offer is treated like a declined one
  // here.
  if (panelGuide_ == true) {
    if (std::optional<Url> panel = panelGuideUri()) return {std::move(*panel)};
  }
  return {};
}

// Holds exactly when guideUris would fall through to the panel address, so a change to the order
// of choice there must be made here too.
bool M3uUrlSource::usesPanelGuide(const Playlist& playlist) const {
  return panelGuide_ == true && panelGuideUri().has_value() && declaredGuideUris(playlist.epgUrls()).empty();
}

std::optional<Url> M3uUrlSource::panelGuideUri() const {
  const std::optional<Url> uri = usablePlaylistUri();
  if (!uri) return std::nullopt;
  return SourceValidation::panelGuideUri(*uri);
}

std::optional<Url> M3uUrlSource::completeListUri() const {
  const std::optional<Url> uri = usablePlaylistUri();
  if (!uri) return std::nullopt;
  return SourceValidation::extendedM3uUri(*uri);
}

bool M3uUrlSource::offersCompleteList() const { return !keepBasicList_ && completeListUri().has_value(); }

bool M3uUrlSource::offersPanelGuide() const {
  // Tests whether there is an answer, not what it is: a stored false ends the offer just as true
  // does.
  return !panelGuide_.has_value() && !hasCustomGuide() && panelGuideUri().has_value();
}

M3uUrlSource M3uUrlSource::keepingBasicList() const {
  M3uUrlSource copy = *this;
  copy.keepBasicList_ = true;
  return copy;
}

M3uUrlSource M3uUrlSource::withCompleteList() const {
  const std::optional<Url> complete = completeListUri();
  // Without a complete list the copy keeps everything, including a keepBasicList_ that is already
  // true.
  if (!complete) return *this;
  M3uUrlSource copy = *this;
  copy.url_ = complete->toString();
  copy.keepBasicList_ = false;
  return copy;
}

// Passing nothing clears the answer, so offersPanelGuide can hold again.
M3uUrlSource M3uUrlSource::withPanelGuide(std::optional<bool> answer) const {
  M3uUrlSource copy = *this;
  copy.panelGuide_ = answer;
  return copy;
}

OrderedJson M3uUrlSource::toJson() const {
  OrderedJson json = OrderedJson::object();
  json["type"] = kTypeM3u;
  json["id"] = id();
  json["name"] = name();
  json["url"] = url_;
  // A blank guide link is left out and reads back as absent.
  if (epgUrl_ && !isBlank(*epgUrl_)) json["epgUrl"] = *epgUrl_;
  if (keepBasicList_) json["keepBasicList"] = true;
  // The condition tests presence, so a declined offer is written as false; leaving it out would
  // make it read back as not asked.
  if (panelGuide_) json["panelGuide"] = *panelGuide_;
  return json;
}

// ---------------------------------------------------------------------------
// XtreamSource

XtreamSource::XtreamSource(std::string id, std::string name, std::string serverUrl, std::string username,
                           std::string password, std::string output)
    : PlaylistSource(std::move(id), std::move(name)),
      serverUrl_(std::move(serverUrl)),
      username_(std::move(username)),
      password_(std::move(password)),
      output_(std::move(output)) {}

Url XtreamSource::serverUri() const {
  std::optional<Url> uri = SourceValidation::usableUri(serverUrl_);
  if (!uri) {
    throw PlaylistSourceException(PlaylistSourceFailure::invalidUrl, "La dirección del panel no es válida.");
  }
  return withoutTrailingSlashes(std::move(*uri));
}

Url XtreamSource::playlistUri() const {
  Url uri = serverUri();
  uri.path += "/get.php";
  // The query is assigned, not appended, so one in the stored server address is dropped. With a
  // server path of "/panel/" the result's path is "/panel/get.php".
  uri.query = formQuery({{"username", username_}, {"password", password_}, {"type", "m3u_plus"}, {"output", output_}});
  return uri;
}

Url XtreamSource::xmltvUri() const {
  Url uri = serverUri();
  uri.path += "/xmltv.php";
  uri.query = formQuery({{"username", username_}, {"password", password_}});
  return uri;
}

// Building the address goes through serverUri, so an unusable server address throws invalidUrl
// here instead of giving an empty list.
std::vector<Url> XtreamSource::guideUris(const Playlist& /*playlist*/) const { return {xmltvUri()}; }

XtreamApi XtreamSource::api() const { return XtreamApi(serverUri().toString(), username_, password_); }

// The result carries the password as stored, so it belongs in the settings store and not in
// messages.
OrderedJson XtreamSource::toJson() const {
  OrderedJson json = OrderedJson::object();
  json["type"] = kTypeXtream;
  json["id"] = id();
  json["name"] = name();
  json["serverUrl"] = serverUrl_;
  json["username"] = username_;
  json["password"] = password_;
  return json;
}

}  // namespace tavero
