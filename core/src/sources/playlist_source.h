#pragma once
// The user's saved subscriptions: an M3U link or an Xtream Codes panel. Both
// are immutable values; a change (a new link, an answer to an offer) is a copy
// with the same id. The list of sources is kept as a JSON array under
// "sources" in the protected settings store, the only place where panel user
// names and passwords are kept.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/playlist.h"
#include "sources/playlist_source_exception.h"
#include "sources/source_validation.h"
#include "sources/xtream_api.h"
#include "util/json.h"
#include "util/url.h"

namespace tavero {

enum class SourceType { m3u, xtream };

class PlaylistSource {
 public:
  virtual ~PlaylistSource() = default;

  /// A fresh source id: 16 upper-case hexadecimal digits from the secure
  /// random source. An edited source keeps its id.
  [[nodiscard]] static std::string newId();

  [[nodiscard]] const std::string& id() const noexcept { return id_; }
  [[nodiscard]] const std::string& name() const noexcept { return name_; }
  [[nodiscard]] virtual SourceType type() const noexcept = 0;

  /// The list to download. Throws PlaylistSourceException (invalidUrl) when
  /// the stored address is not a usable http(s) address.
  [[nodiscard]] virtual Url playlistUri() const = 0;

  /// The guide addresses to load for the downloaded playlist (whose header
  /// may declare guide URLs). Throws as playlistUri() does.
  [[nodiscard]] virtual std::vector<Url> guideUris(const Playlist& playlist) const = 0;

  /// The saved form, keys in their fixed order.
  [[nodiscard]] virtual OrderedJson toJson() const = 0;
  [[nodiscard]] std::string toJsonText() const;

  /// Reads a saved form. Throws PlaylistSourceException: `wrongType` when the
  /// value is not an object, or a required value is missing or not of its
  /// type, or an optional value is of the wrong type (null counts as absent
  /// for optional values); `unknownType` with the message
  /// "Tipo de fuente desconocido: " + the type as text ("null" when absent).
  /// Unknown keys are ignored.
  [[nodiscard]] static std::shared_ptr<const PlaylistSource> fromJson(const OrderedJson& value);

  /// fromJson of a JSON text; text that is not JSON throws
  /// PlaylistSourceException (`malformedJson`).
  [[nodiscard]] static std::shared_ptr<const PlaylistSource> fromJsonText(std::string_view text);

 protected:
  PlaylistSource(std::string id, std::string name) : id_(std::move(id)), name_(std::move(name)) {}
  PlaylistSource(const PlaylistSource&) = default;
  PlaylistSource(PlaylistSource&&) = default;
  PlaylistSource& operator=(const PlaylistSource&) = default;
  PlaylistSource& operator=(PlaylistSource&&) = default;

 private:
  std::string id_;
  std::string name_;
};

/// An M3U or M3U8 link, with an optional guide link of the user's and the
/// answers to the two offers a panel link gets: the panel's complete list and
/// the panel's guide.
class M3uUrlSource final : public PlaylistSource {
 public:
  /// url and epgUrl are kept as given (the add-source form normalises them).
  /// panelGuide: nothing = not asked yet, true = accepted, false = declined.
  M3uUrlSource(std::string id, std::string name, std::string url, std::optional<std::string> epgUrl = std::nullopt,
               bool keepBasicList = false, std::optional<bool> panelGuide = std::nullopt);

  [[nodiscard]] const std::string& url() const noexcept { return url_; }
  [[nodiscard]] const std::optional<std::string>& epgUrl() const noexcept { return epgUrl_; }
  [[nodiscard]] bool keepBasicList() const noexcept { return keepBasicList_; }
  [[nodiscard]] std::optional<bool> panelGuide() const noexcept { return panelGuide_; }

  [[nodiscard]] SourceType type() const noexcept override { return SourceType::m3u; }

  /// normalizeUrl(url) parsed.
  [[nodiscard]] Url playlistUri() const override;

  /// The user's own guide link when it is valid (the playlist's guides are
  /// then not used); otherwise every valid guide URL the playlist declares,
  /// normalised. When that leaves none: the panel guide when the user
  /// accepted it and the link has one; else nothing.
  [[nodiscard]] std::vector<Url> guideUris(const Playlist& playlist) const override;

  /// The panel guide is accepted, exists, and the playlist declares no
  /// usable guide (so a failing guide means "unavailable", not "failed").
  [[nodiscard]] bool usesPanelGuide(const Playlist& playlist) const;

  /// SourceValidation::panelGuideUri of the link; nothing when the link is
  /// not a panel link or is not usable. Never throws.
  [[nodiscard]] std::optional<Url> panelGuideUri() const;
  /// SourceValidation::extendedM3uUri of the link; never throws.
  [[nodiscard]] std::optional<Url> completeListUri() const;

  /// The complete list can be offered: not declined and the link has one.
  [[nodiscard]] bool offersCompleteList() const;
  /// The panel guide can be offered: not answered, no valid guide link of
  /// the user's own, and the link has one.
  [[nodiscard]] bool offersPanelGuide() const;

  /// A copy that remembers that the complete list was declined.
  [[nodiscard]] M3uUrlSource keepingBasicList() const;
  /// A copy whose link is the complete list (and keepBasicList false); the
  /// same source when the link has no complete list.
  [[nodiscard]] M3uUrlSource withCompleteList() const;
  /// A copy with the answer to the panel-guide offer.
  [[nodiscard]] M3uUrlSource withPanelGuide(std::optional<bool> answer) const;

  [[nodiscard]] OrderedJson toJson() const override;

 private:
  [[nodiscard]] std::optional<Url> usablePlaylistUri() const;
  [[nodiscard]] std::vector<Url> declaredGuideUris(const std::vector<std::string>& playlistEpgUrls) const;
  [[nodiscard]] bool hasCustomGuide() const;

  std::string url_;
  std::optional<std::string> epgUrl_;
  bool keepBasicList_;
  std::optional<bool> panelGuide_;
};

/// An Xtream Codes panel: server address, user name and password.
class XtreamSource final : public PlaylistSource {
 public:
  /// serverUrl is kept as given (the add-source form normalises it). output
  /// is the stream container asked of the panel.
  XtreamSource(std::string id, std::string name, std::string serverUrl, std::string username, std::string password,
               std::string output = "ts");

  [[nodiscard]] const std::string& serverUrl() const noexcept { return serverUrl_; }
  [[nodiscard]] const std::string& username() const noexcept { return username_; }
  [[nodiscard]] const std::string& password() const noexcept { return password_; }
  [[nodiscard]] const std::string& output() const noexcept { return output_; }

  [[nodiscard]] SourceType type() const noexcept override { return SourceType::xtream; }

  /// normalizeUrl(serverUrl) parsed, with every trailing "/" of its path
  /// removed. Throws PlaylistSourceException (invalidUrl) when it is not a
  /// usable http(s) address.
  [[nodiscard]] Url serverUri() const;
  /// serverUri + "/get.php" ? username, password, type=m3u_plus, output.
  [[nodiscard]] Url playlistUri() const override;
  /// serverUri + "/xmltv.php" ? username, password.
  [[nodiscard]] Url xmltvUri() const;
  /// The panel's guide alone; the playlist's own guide URLs are not used.
  [[nodiscard]] std::vector<Url> guideUris(const Playlist& playlist) const override;
  /// The panel endpoint of this source (base = serverUri).
  [[nodiscard]] XtreamApi api() const;

  [[nodiscard]] OrderedJson toJson() const override;

 private:
  std::string serverUrl_;
  std::string username_;
  std::string password_;
  std::string output_;
};

}  // namespace tavero
