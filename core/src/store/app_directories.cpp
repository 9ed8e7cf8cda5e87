/*
 * Joins one fixed name from dirnames, or kSettingsFileName, to the base folder the caller passes.
 * The first four functions expect the cache folder, the next two the data folder and the last the
 * support folder; all are plain paths, so the compiler cannot catch a mix-up.
 */
#include "store/app_directories.h"

namespace tavero {

std::filesystem::path playlistSnapshotsDir(const std::filesystem::path& cacheDir) {
  return cacheDir / dirnames::playlists;
}

std::filesystem::path guideSnapshotsDir(const std::filesystem::path& cacheDir) { return cacheDir / dirnames::epg; }

std::filesystem::path panelCategoriesDir(const std::filesystem::path& cacheDir) {
  return cacheDir / dirnames::categories;
}

std::filesystem::path mediaInfoDir(const std::filesystem::path& cacheDir) { return cacheDir / dirnames::media; }

std::filesystem::path defaultDownloadsDir(const std::filesystem::path& dataDir) {
  return dataDir / dirnames::downloads;
}

std::filesystem::path conversionEngineDir(const std::filesystem::path& dataDir) { return dataDir / dirnames::engine; }

std::filesystem::path settingsFilePath(const std::filesystem::path& supportDir) {
  return supportDir / kSettingsFileName;
}

}  // namespace tavero
