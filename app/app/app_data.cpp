/*
 * Turns Qt's per-user standard locations into filesystem paths; a missing support folder ends in
 * an exception, a missing cache folder in an empty result.
 */
#include "app/app_data.h"

#include <QStandardPaths>
#include <QString>

#include <stdexcept>

#include "store/app_directories.h"

namespace tavero {
namespace {

std::optional<std::filesystem::path> writableLocation(QStandardPaths::StandardLocation location) {
  const QString path = QStandardPaths::writableLocation(location);
  // Qt reports a location it cannot determine as an empty string, which would otherwise pass for a
  // valid relative path.
  if (path.isEmpty()) return std::nullopt;
  return std::filesystem::path(path.toStdString());
}

}  // namespace

AppData AppData::open() {
  const std::optional<std::filesystem::path> support = writableLocation(QStandardPaths::AppDataLocation);
  if (!support) throw std::runtime_error("the platform names no application-support folder");
  return AppData{*support, settingsFilePath(*support), *support};
}

std::optional<std::filesystem::path> applicationCacheDir() { return writableLocation(QStandardPaths::CacheLocation); }

}  // namespace tavero
