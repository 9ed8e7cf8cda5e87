#pragma once
// The home layout the user chose, kept under "home_view" by its name.

#include <optional>
#include <string_view>

namespace tavero {

class KeyValueStore;

/// The home layouts, in this order: the gallery layout and the classic one.
enum class HomeViewStyle { enhanced, classic };

/// "enhanced" or "classic".
[[nodiscard]] std::string_view homeViewStyleName(HomeViewStyle style) noexcept;

/// The style whose name equals the text exactly ("Classic" is no style);
/// nothing for nothing or any other text.
[[nodiscard]] std::optional<HomeViewStyle> parseHomeViewStyle(std::optional<std::string_view> text) noexcept;

/// The stored choice, or nothing when none (or an unreadable one) is stored.
[[nodiscard]] std::optional<HomeViewStyle> readHomeViewStyle(const KeyValueStore& store);

/// Stores the style's name under "home_view".
void saveHomeViewStyle(KeyValueStore& store, HomeViewStyle style);

}  // namespace tavero
