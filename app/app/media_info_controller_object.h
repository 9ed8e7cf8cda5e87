#pragma once
// Film and series details as the views see them: a QObject over the core
// MediaInfoController. Views call ensure() when they start showing an item,
// read lookup() in their bindings, and re-read it on changed().
//
// lookup() gives a map with the keys: "status" ("loading", "ready",
// "unavailable", "unsupported"), and with "ready" the details that are
// present: "seriesId", "image", "plot", "genres" (list of texts), "rating"
// (0..10), "year", "cast", "director", "runtimeMinutes", "country".

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

#include "sources/media_info_controller.h"

namespace tavero {

class MediaInfoControllerObject : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(MediaInfoController)
  QML_UNCREATABLE("Made once at start-up")

 public:
  /// Loads and cache work runs on the global thread pool; its results come
  /// back on this object's thread.
  MediaInfoControllerObject(std::shared_ptr<const MediaInfoLoader> loader, std::shared_ptr<const MediaInfoCache> cache,
                            QObject* parent = nullptr);
  ~MediaInfoControllerObject() override;

  /// seriesTitle: the title of the series an episode belongs to; empty for
  /// films and live channels.
  Q_INVOKABLE void ensure(const QString& url, const QString& seriesTitle = QString());
  Q_INVOKABLE QVariantMap lookup(const QString& url, const QString& seriesTitle = QString()) const;

  /// The core controller, for C++ callers that hold Channel and Series values.
  MediaInfoController& core() { return *controller_; }
  const MediaInfoController& core() const { return *controller_; }

  /// The map lookup() gives for a result.
  static QVariantMap toVariantMap(const MediaInfoResult& result);

 Q_SIGNALS:
  /// A load started or ended: lookups may give something else now.
  void changed();

 private:
  std::unique_ptr<MediaInfoController> controller_;
};

}  // namespace tavero
