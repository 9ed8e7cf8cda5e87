#pragma once
// The gallery's header and its reload button as decisions: what the header
// shows at a width, with or without a back button, and whether the reload
// button is busy and enabled. The header's QML reads them through the
// GalleryChrome singleton.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantMap>

namespace tavero {

struct GalleryHeaderLayout {
  double height = 52;
  double logoSize = 36;
  /// The display name beside the logo.
  bool displayName = true;
  /// The "·" between the logo and the title.
  bool dot = true;
  bool title = true;
  /// The playlist picker shows its icon only.
  bool compactPicker = false;
  bool operator==(const GalleryHeaderLayout&) const = default;
};

/// narrow: the window is narrower than 720 (no rail); back: a back button
/// stands where the logo would.
[[nodiscard]] GalleryHeaderLayout galleryHeaderLayout(bool narrow, bool back);

struct GalleryReloadState {
  bool busy = false;
  bool enabled = false;
  bool operator==(const GalleryReloadState&) const = default;
};

/// Busy while the playlist loads; enabled only with a selected source and
/// not busy.
[[nodiscard]] GalleryReloadState galleryReloadState(bool sourceSelected, bool loading);

class GalleryChrome : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit GalleryChrome(QObject* parent = nullptr) : QObject(parent) {}
  /// {height, logoSize, displayName, dot, title, compactPicker}.
  Q_INVOKABLE QVariantMap header(bool narrow, bool back) const;
  /// {busy, enabled}.
  Q_INVOKABLE QVariantMap reload(bool sourceSelected, bool loading) const;
};

}  // namespace tavero
