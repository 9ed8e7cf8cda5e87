/*
 * Keeps both mode flags in file-level atomics, so configure and isTelevision need no QML object.
 */
#include "app/app_mode.h"

#include <QJSEngine>

#include <atomic>

namespace tavero {
namespace {

std::atomic<bool> liteMode{false};
std::atomic<bool> televisionMode{false};

}  // namespace

void AppMode::configure(bool lite, bool television) {
  liteMode = lite;
  televisionMode = television;
}

AppMode* AppMode::create(QQmlEngine*, QJSEngine*) {
  static AppMode* instance = new AppMode();
  // Otherwise the QML engine would delete the static object with itself, and a later create would
  // return a dangling pointer.
  QJSEngine::setObjectOwnership(instance, QJSEngine::CppOwnership);
  return instance;
}

bool AppMode::lite() const { return liteMode; }
bool AppMode::television() const { return televisionMode; }
bool AppMode::isTelevision() { return televisionMode; }

}  // namespace tavero
