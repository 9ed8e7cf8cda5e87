/*
 * Carries detail requests from the views to the core controller and its results back as maps.
 * ensure() and lookup() convert the texts and forward them; toVariantMap() flattens a result,
 * leaving out what is absent. Work the core hands out goes to runInBackground(), and what that
 * work returns is itself a function, run when the result is delivered. The core's notifications
 * become changed(), upon which views call lookup() again.
 */
#include "app/media_info_controller_object.h"

#include <QStringList>

#include <exception>
#include <string>
#include <utility>

#include "glue/background.h"
#include "glue/qt_text.h"
#include "util/log.h"

namespace tavero {

namespace {

// Without a default case a compiler can warn when a status is added and not named here. A value
// outside the enumeration ends as "unavailable".
QString statusName(MediaInfoStatus status) {
  switch (status) {
    case MediaInfoStatus::loading:
      return QStringLiteral("loading");
    case MediaInfoStatus::ready:
      return QStringLiteral("ready");
    case MediaInfoStatus::unavailable:
      return QStringLiteral("unavailable");
    case MediaInfoStatus::unsupported:
      return QStringLiteral("unsupported");
  }
  return QStringLiteral("unavailable");
}

// The returned view points into storage, so the caller must keep that string alive and unchanged
// while the view is in use; ensure() and lookup() each hold one on their stack for the call. An
// empty title becomes no title at all, not an empty view.
std::optional<std::string_view> titleOf(const QString& seriesTitle, std::string& storage) {
  if (seriesTitle.isEmpty()) return std::nullopt;
  storage = seriesTitle.toStdString();
  return std::string_view(storage);
}

}  // namespace

MediaInfoControllerObject::MediaInfoControllerObject(std::shared_ptr<const MediaInfoLoader> loader,
                                                     std::shared_ptr<const MediaInfoCache> cache, QObject* parent)
    : QObject(parent) {
  controller_ = std::make_unique<MediaInfoController>(std::move(loader), std::move(cache),
                                                      [this](MediaInfoController::Work work) {
                                                        // Passing this as the context ties the delivery to
                                                        // this object and its thread, so the continuation
                                                        // does not run on the pool.
                                                        runInBackground(
                                                            this, std::move(work),
                                                            [](std::function<void()> continuation) {
                                                              // Work may return an empty function when nothing is
                                                              // left to do; calling that would throw
                                                              // std::bad_function_call.
                                                              if (continuation) continuation();
                                                            },
                                                            [](std::exception_ptr) {
                                                              // The controller's work catches its own failures; nothing
                                                              // else can arrive here but allocation failures.
                                                              debugLog("Detalles: el trabajo en segundo plano falló");
                                                            });
                                                      });
  // changed() does not say which item it concerns, so each listening view has to re-read its own.
  controller_->listen([this] { Q_EMIT changed(); });
}

MediaInfoControllerObject::~MediaInfoControllerObject() = default;

void MediaInfoControllerObject::ensure(const QString& url, const QString& seriesTitle) {
  std::string title;
  controller_->ensure(url.toStdString(), titleOf(seriesTitle, title));
}

QVariantMap MediaInfoControllerObject::lookup(const QString& url, const QString& seriesTitle) const {
  std::string title;
  return toVariantMap(controller_->lookup(url.toStdString(), titleOf(seriesTitle, title)));
}

QVariantMap MediaInfoControllerObject::toVariantMap(const MediaInfoResult& result) {
  QVariantMap map;
  map.insert(QStringLiteral("status"), statusName(result.status));
  // The status is already in the map, so it is there for every result. A ready result without info
  // gives the status alone, and readers must cope with "ready" and no details.
  if (result.status != MediaInfoStatus::ready || !result.info) return map;
  const MediaInfo& info = *result.info;
  // Absent details get no key, instead of an empty value, so a view can tell "not known" from a
  // text that is present but empty.
  if (info.seriesId) map.insert(QStringLiteral("seriesId"), toQString(*info.seriesId));
  if (info.image) map.insert(QStringLiteral("image"), toQString(*info.image));
  if (info.plot) map.insert(QStringLiteral("plot"), toQString(*info.plot));
  // An empty list counts as absent too: the key, when there, holds at least one genre.
  if (!info.genres.empty()) {
    QStringList genres;
    for (const std::string& genre : info.genres) genres.append(toQString(genre));
    map.insert(QStringLiteral("genres"), genres);
  }
  if (info.rating) map.insert(QStringLiteral("rating"), *info.rating);
  // The cast fixes the integer type the QVariant holds, whatever type the year has in the core.
  if (info.year) map.insert(QStringLiteral("year"), static_cast<qlonglong>(*info.year));
  if (info.cast) map.insert(QStringLiteral("cast"), toQString(*info.cast));
  if (info.director) map.insert(QStringLiteral("director"), toQString(*info.director));
  // Whole minutes, the rest dropped: a count of 5430 gives 90, and one of 59 gives 0.
  if (info.runtime) map.insert(QStringLiteral("runtimeMinutes"), static_cast<qlonglong>(info.runtime->count() / 60));
  if (info.country) map.insert(QStringLiteral("country"), toQString(*info.country));
  return map;
}

}  // namespace tavero
