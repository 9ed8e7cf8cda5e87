/*
 * Turns the home layout into its stored name and back; saving and parsing both take the name from
 * homeViewStyleName, so the two cannot drift apart.
 */
#include "shell/home_view_style.h"

#include "store/key_value_store.h"
#include "store/store_keys.h"

namespace tavero {

std::string_view homeViewStyleName(HomeViewStyle style) noexcept {
  return style == HomeViewStyle::classic ? "classic" : "enhanced";
}

std::optional<HomeViewStyle> parseHomeViewStyle(std::optional<std::string_view> text) noexcept {
  if (!text) return std::nullopt;
  // A new style must be added to this list as well as to homeViewStyleName, which answers
  // "enhanced" for everything but classic.
  for (HomeViewStyle style : {HomeViewStyle::enhanced, HomeViewStyle::classic}) {
    if (*text == homeViewStyleName(style)) return style;
  }
  return std::nullopt;
}

std::optional<HomeViewStyle> readHomeViewStyle(const KeyValueStore& store) {
  const std::optional<std::string> stored = store.getString(storekeys::homeView);
  if (!stored) return std::nullopt;
  return parseHomeViewStyle(std::string_view(*stored));
}

void saveHomeViewStyle(KeyValueStore& store, HomeViewStyle style) {
  store.setString(storekeys::homeView, homeViewStyleName(style));
}

}  // namespace tavero
