#pragma once
// The folders the player works in. The platform layer resolves the two user
// folders (the application-support folder, which is also the data folder, and
// the application cache folder); everything else is a fixed name below them.
// These functions only build paths: each component creates its folder when it
// first writes into it.

#include <filesystem>
#include <string_view>

namespace tavero {

namespace dirnames {
inline constexpr std::string_view playlists = "playlists";    // under the cache folder
inline constexpr std::string_view epg = "epg";                // under the cache folder
inline constexpr std::string_view categories = "categories";  // under the cache folder
inline constexpr std::string_view media = "media";            // under the cache folder
inline constexpr std::string_view downloads = "downloads";    // under the data folder
inline constexpr std::string_view engine = "engine";          // under the data folder
}  // namespace dirnames

/// Name of the sealed settings file inside the support folder.
inline constexpr std::string_view kSettingsFileName = "settings.sealed";

/// Playlist snapshots.
std::filesystem::path playlistSnapshotsDir(const std::filesystem::path& cacheDir);
/// Guide snapshots.
std::filesystem::path guideSnapshotsDir(const std::filesystem::path& cacheDir);
/// Panel category cache.
std::filesystem::path panelCategoriesDir(const std::filesystem::path& cacheDir);
/// Film and series details cache.
std::filesystem::path mediaInfoDir(const std::filesystem::path& cacheDir);
/// Default download folder.
std::filesystem::path defaultDownloadsDir(const std::filesystem::path& dataDir);
/// Folder of the conversion component.
std::filesystem::path conversionEngineDir(const std::filesystem::path& dataDir);
/// The sealed settings file.
std::filesystem::path settingsFilePath(const std::filesystem::path& supportDir);

}  // namespace tavero
