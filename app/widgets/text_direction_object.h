#pragma once
// The QML face of glue/text_direction.h, for OutsideText.qml: the alignment
// that puts a text from outside at its own start edge.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "glue/text_direction.h"

namespace tavero {

class TextDirectionObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(TextDirection)
  QML_SINGLETON

 public:
  using QObject::QObject;

  /// ownTextAlignment as the int a Text's horizontalAlignment takes.
  Q_INVOKABLE int alignment(const QString& text, bool mirrored) const {
    return static_cast<int>(ownTextAlignment(text, mirrored));
  }
  Q_INVOKABLE QString isolate(const QString& text) const { return isolateText(text); }
};

}  // namespace tavero
