#pragma once

// The scale of TvFit and TvFitWidth for QML (see fitScale).

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "tv/tv_focus_rules.h"

namespace tavero::tv {

class TvFitting : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit TvFitting(QObject* parent = nullptr) : QObject(parent) {}
  /// The uniform scale, never above 1, that fits content into the box.
  Q_INVOKABLE static qreal scale(qreal contentWidth, qreal contentHeight, qreal availableWidth, qreal availableHeight) {
    return fitScale(QSizeF(contentWidth, contentHeight), QSizeF(availableWidth, availableHeight));
  }
};

}  // namespace tavero::tv
