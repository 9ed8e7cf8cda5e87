/*
 * Turns stored strings into typed player settings and back, with no cached copies: getters ask the
 * store again and handle a missing value themselves. Setters go through write(), which stores and
 * then tells the listeners. The host list is the exception: setMpvFirst() loads it through
 * mpvFirstHosts(), edits that copy and stores the whole list again as comma-separated text.
 */
#include "player/player_preferences.h"

#include <algorithm>

namespace tavero {

// ownStore_ is declared before store_, so it is already built when store_ takes its pointer;
// swapping the two members would break this.
PlayerPreferences::PlayerPreferences(KeyValueStore* store)
    : ownStore_(store == nullptr ? std::make_unique<MemoryStore>() : nullptr),
      store_(store == nullptr ? ownStore_.get() : store) {}

// Stores before notifying, so a listener that reads the setting back gets the new value.
void PlayerPreferences::write(std::string_view key, std::string_view value) {
  store_->setString(key, value);
  listeners_.notify();
}

EnginePreference PlayerPreferences::enginePreference() const {
  // The named local keeps the string alive while the parser looks at it through a view.
  const auto text = store_->getString(kPlayerEngineKey);
  return parseEnginePreference(text ? std::optional<std::string_view>(*text) : std::nullopt);
}

VideoFit PlayerPreferences::fit() const {
  const auto text = store_->getString(kPlayerFitKey);
  return parseVideoFit(text ? std::optional<std::string_view>(*text) : std::nullopt);
}

void PlayerPreferences::setFit(VideoFit fit) { write(kPlayerFitKey, videoFitName(fit)); }

std::optional<std::string> PlayerPreferences::audioLanguage() const {
  return store_->getString(kPlayerAudioLanguageKey);
}

void PlayerPreferences::setAudioLanguage(std::string_view code) { write(kPlayerAudioLanguageKey, code); }

std::optional<std::string> PlayerPreferences::subtitleLanguage() const {
  return store_->getString(kPlayerSubtitleLanguageKey);
}

void PlayerPreferences::setSubtitleLanguage(std::string_view code) { write(kPlayerSubtitleLanguageKey, code); }

// An absent value compares unequal to "off", so a fresh store means on.
bool PlayerPreferences::autoplayNext() const { return store_->getString(kPlayerAutoplayNextKey) != "off"; }

void PlayerPreferences::setAutoplayNext(bool on) { write(kPlayerAutoplayNextKey, on ? "on" : "off"); }

std::vector<std::string> PlayerPreferences::mpvFirstHosts() const {
  std::vector<std::string> hosts;
  const auto text = store_->getString(kPlayerMpvHostsKey);
  if (!text) return hosts;
  std::string_view rest = *text;
  while (true) {
    // Without a comma, find gives npos and substr takes the whole rest, so the last part is
    // handled before the loop ends. "a,,b,a" gives a, b.
    const auto comma = rest.find(',');
    const std::string_view part = rest.substr(0, comma);
    if (!part.empty() && std::find(hosts.begin(), hosts.end(), part) == hosts.end()) hosts.emplace_back(part);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return hosts;
}

void PlayerPreferences::setMpvFirst(std::string_view host, bool on) {
  if (host.empty()) return;
  std::vector<std::string> hosts = mpvFirstHosts();
  const auto it = std::find(hosts.begin(), hosts.end(), host);
  // Already as wanted. Adding a known host again therefore doesn't move it to the newest end.
  if (on == (it != hosts.end())) return;
  if (on) {
    hosts.emplace_back(host);
    // New hosts join at the back, so the front is the oldest: a 21st host pushes out the first.
    if (hosts.size() > kMaxMpvFirstHosts) hosts.erase(hosts.begin());
  } else {
    hosts.erase(it);
  }
  std::string joined;
  for (const std::string& entry : hosts) {
    if (!joined.empty()) joined += ',';
    joined += entry;
  }
  store_->setString(kPlayerMpvHostsKey, joined);
}

std::optional<std::string> PlayerPreferences::appLocale() const {
  const auto text = store_->getString(storekeys::appLanguage);
  if (!text || text->empty() || *text == "system") return std::nullopt;
  const auto separator = text->find_first_of("-_");
  if (separator != std::string::npos) return std::nullopt;  // a country never matches a bare language
  for (std::string_view language : kSupportedAppLanguages) {
    if (language == *text) return std::string(language);
  }
  return std::nullopt;
}

void PlayerPreferences::setAppLocale(std::optional<std::string_view> languageTag) {
  // appLocale() reads "system" back as none.
  write(storekeys::appLanguage, languageTag ? *languageTag : std::string_view("system"));
}

}  // namespace tavero
