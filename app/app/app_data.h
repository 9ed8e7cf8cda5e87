#pragma once
// The user folders of the player, as the platform (XDG) gives them:
// the application-support folder ($XDG_DATA_HOME/<organisation>/<application>),
// which also holds the user's data, and the application cache folder
// ($XDG_CACHE_HOME/<organisation>/<application>). The organisation and
// application names must be set on the application object first.

#include <filesystem>
#include <optional>

namespace tavero {

struct AppData {
  /// The application-support folder for the current user.
  std::filesystem::path supportDir;
  /// The sealed settings file inside supportDir, which openAppStore opens.
  std::filesystem::path store;
  /// The folder for the user's data: the same folder as supportDir.
  std::filesystem::path dataDir;

  /// Resolves the folders; creates nothing (each component creates its
  /// folder when it first writes). Throws std::runtime_error when the
  /// platform names no support folder.
  static AppData open();
};

/// The application cache folder, or nothing when the platform names none.
/// Not created here: each cache creates its sub-folder on first write and
/// falls back to no cache when it cannot.
std::optional<std::filesystem::path> applicationCacheDir();

}  // namespace tavero
