#pragma once
// The player's persisted settings and the user-interface language, read and
// written as strings in a KeyValueStore. Every read goes to the store at the
// moment of use, so two objects over one store never disagree.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "player/engine_policy.h"
#include "player/stream_format.h"
#include "store/key_value_store.h"
#include "store/store_keys.h"
#include "util/listeners.h"

namespace tavero {

// The player's keys, from the one table of store keys.
inline constexpr std::string_view kPlayerEngineKey = storekeys::playerEngine;
inline constexpr std::string_view kPlayerFitKey = storekeys::playerFit;
inline constexpr std::string_view kPlayerAudioLanguageKey = storekeys::playerAudioLanguage;
inline constexpr std::string_view kPlayerSubtitleLanguageKey = storekeys::playerSubtitleLanguage;
inline constexpr std::string_view kPlayerAutoplayNextKey = storekeys::playerAutoplayNext;
inline constexpr std::string_view kPlayerMpvHostsKey = storekeys::playerMpvHosts;

/// The languages the user interface speaks (bare language codes).
inline constexpr std::string_view kSupportedAppLanguages[] = {"ar", "de", "en", "es", "fr", "it",
                                                              "nl", "pl", "pt", "ru", "tr"};

/// At most this many hosts are remembered for libmpv; the oldest goes first.
inline constexpr std::size_t kMaxMpvFirstHosts = 20;

class PlayerPreferences {
 public:
  /// Over the given store (not owned; it must outlive this object), or over
  /// an empty in-memory store of its own, so nothing outlives the process.
  explicit PlayerPreferences(KeyValueStore* store = nullptr);
  PlayerPreferences(const PlayerPreferences&) = delete;
  PlayerPreferences& operator=(const PlayerPreferences&) = delete;

  [[nodiscard]] KeyValueStore& store() { return *store_; }

  /// "player_engine" parsed; auto when absent or unknown.
  [[nodiscard]] EnginePreference enginePreference() const;

  /// "player_fit" parsed; original when absent or unknown.
  [[nodiscard]] VideoFit fit() const;
  void setFit(VideoFit fit);

  /// The preferred audio language (a normalised code), when one is stored.
  [[nodiscard]] std::optional<std::string> audioLanguage() const;
  void setAudioLanguage(std::string_view code);

  /// The preferred subtitle language, or "off" for no subtitles.
  [[nodiscard]] std::optional<std::string> subtitleLanguage() const;
  void setSubtitleLanguage(std::string_view code);

  /// On unless "player_autoplay_next" is exactly "off".
  [[nodiscard]] bool autoplayNext() const;
  void setAutoplayNext(bool on);

  /// The non-empty, distinct parts of "player_mpv_hosts_v2", in stored order.
  [[nodiscard]] std::vector<std::string> mpvFirstHosts() const;
  /// Adds (on) or removes a host. Writes only when membership changes; keeps
  /// the newest 20. Does not notify. An empty host changes nothing.
  void setMpvFirst(std::string_view host, bool on);

  /// The language the user picked for the interface: one of the supported
  /// bare codes, or none to follow the device. A tag with a country
  /// ("pt-BR", "pt_BR") matches no supported language and gives none.
  [[nodiscard]] std::optional<std::string> appLocale() const;
  /// Stores the language tag, or "system" for none.
  void setAppLocale(std::optional<std::string_view> languageTag);

  /// Called after each setter's write (setMpvFirst excepted).
  ListenerId addListener(std::function<void()> listener) { return listeners_.add(std::move(listener)); }
  void removeListener(ListenerId id) { listeners_.remove(id); }

 private:
  void write(std::string_view key, std::string_view value);

  std::unique_ptr<KeyValueStore> ownStore_;
  KeyValueStore* store_;
  ListenerList<> listeners_;
};

}  // namespace tavero
