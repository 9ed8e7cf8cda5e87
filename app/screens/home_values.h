#pragma once
// The values the home hands to QML: the current item and the guide lines of
// the current live channel. Plain value types (copied on every read); an
// empty value stands for "none".

#include <QtQml/qqmlregistration.h>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <string_view>

namespace tavero {

/// The item the home plays (or shows in a pop-out window).
struct HomeItem {
  Q_GADGET
  QML_VALUE_TYPE(homeItem)
  Q_PROPERTY(QString name MEMBER name)
  Q_PROPERTY(QString url MEMBER url)
  /// The group, or "".
  Q_PROPERTY(QString group MEMBER group)
  /// A picture URL the image provider can load, or "".
  Q_PROPERTY(QString logo MEMBER logo)
  /// "live", "movie" or "series".
  Q_PROPERTY(QString kind MEMBER kind)
  /// The series of an episode the index knows, or "".
  Q_PROPERTY(QString seriesTitle MEMBER seriesTitle)
  /// The entry's HTTP headers (name to value), for the download button.
  Q_PROPERTY(QVariantMap headers MEMBER headers)

 public:
  QString name;
  QString url;
  QString group;
  QString logo;
  QString kind;
  QString seriesTitle;
  QVariantMap headers;

  bool operator==(const HomeItem&) const = default;
};

/// The guide of the current live channel. The now and next parts are empty
/// (hasNow, hasNext false) when the guide does not know them.
struct HomeGuideLines {
  Q_GADGET
  QML_VALUE_TYPE(homeGuideLines)
  Q_PROPERTY(bool hasNow MEMBER hasNow)
  Q_PROPERTY(QString nowTitle MEMBER nowTitle)
  /// The time line: start and stop clock times, and the category when the
  /// programme has one (guideTimeRange / guideTimeRangeInCategory).
  Q_PROPERTY(QString nowTime MEMBER nowTime)
  Q_PROPERTY(QString nowDescription MEMBER nowDescription)
  /// The programme's picture, else the logo (covers the box only when it is
  /// the programme's own: nowImageCovers).
  Q_PROPERTY(QString nowImage MEMBER nowImage)
  Q_PROPERTY(bool nowImageCovers MEMBER nowImageCovers)
  /// homeEstimatedScheduleNote for a programme derived from the channel's
  /// name, else "".
  Q_PROPERTY(QString nowNote MEMBER nowNote)
  /// The muted line shown when nothing is on now, by the guide's phase.
  Q_PROPERTY(QString message MEMBER message)
  Q_PROPERTY(bool hasNext MEMBER hasNext)
  Q_PROPERTY(QString nextTitle MEMBER nextTitle)
  Q_PROPERTY(QString nextTime MEMBER nextTime)
  /// homeNextHeading of the next programme's start.
  Q_PROPERTY(QString nextHeading MEMBER nextHeading)
  /// How far the current programme is, 0 to 1; -1 when unknown.
  Q_PROPERTY(double progress MEMBER progress)
  /// The channel's logo, else the guide's icon of the channel, else "".
  Q_PROPERTY(QString logo MEMBER logo)

 public:
  bool hasNow = false;
  QString nowTitle;
  QString nowTime;
  QString nowDescription;
  QString nowImage;
  bool nowImageCovers = false;
  QString nowNote;
  QString message;
  bool hasNext = false;
  QString nextTitle;
  QString nextTime;
  QString nextHeading;
  double progress = -1.0;
  QString logo;

  bool operator==(const HomeGuideLines&) const = default;
};

/// The name and URL of an item QML hands back: a homeItem, or an object
/// with name and url (the player's own items, the up-next offers).
struct HomeItemRef {
  QString name;
  QString url;
};
[[nodiscard]] HomeItemRef homeItemRef(const QVariant& item);

}  // namespace tavero
