#pragma once

// The run's modes for every view: lite mode (fewer effects, no guide, no
// preview) and the TV flag. Start-up decides them once, before the views
// load (configure), and they never change while the process runs.

#include <QtQml/qqmlregistration.h>
#include <QObject>

class QQmlEngine;
class QJSEngine;

namespace tavero {

class AppMode : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool lite READ lite CONSTANT)
  Q_PROPERTY(bool television READ television CONSTANT)

 public:
  /// Sets the modes of this run; call it before the first view loads.
  static void configure(bool lite, bool television);
  /// The object QML's AppMode singleton is (owned by C++).
  static AppMode* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

  bool lite() const;
  bool television() const;
  /// The TV flag for C++ that runs below the views (TV navigation).
  static bool isTelevision();

 private:
  explicit AppMode(QObject* parent = nullptr) : QObject(parent) {}
};

}  // namespace tavero
