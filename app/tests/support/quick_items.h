#pragma once

// Finding items of a view by their objectName, and keeping pictures of a
// window for a look by eye. The searches walk the visual item tree, not the
// object tree: the delegates of views and repeaters are visual children only.

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <cstdlib>
#include <functional>

namespace tavero::test {

/// The first item, depth first from `root` itself, that `match` accepts;
/// null when none does or `root` is null.
inline QQuickItem* findItemIf(QQuickItem* root, const std::function<bool(QQuickItem*)>& match) {
  if (root == nullptr) return nullptr;
  if (match(root)) return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* found = findItemIf(child, match)) return found;
  }
  return nullptr;
}

/// The first item under `root` (itself included) called `name`, shown or not.
inline QQuickItem* findItem(QQuickItem* root, const QString& name) {
  return findItemIf(root, [&name](QQuickItem* item) { return item->objectName() == name; });
}

/// The first item under `root` called `name` that is itself visible (its
/// hidden namesakes are passed over, their children are not).
inline QQuickItem* findVisibleItem(QQuickItem* root, const QString& name) {
  return findItemIf(root, [&name](QQuickItem* item) { return item->objectName() == name && item->isVisible(); });
}

/// Grabs the window as shown and saves it at `path` (a PNG), making its
/// folder first; gives whether a picture was saved.
inline bool saveShot(QQuickWindow& window, const QString& path) {
  const QImage picture = window.grabWindow();
  if (picture.isNull()) return false;
  QDir().mkpath(QFileInfo(path).absolutePath());
  return picture.save(path);
}

/// The end of a horizontal progress bar that its filled part starts from, as
/// the window shows it: -1 the left end, 1 the right end, 0 when the two ends
/// look the same. The filled part is drawn in the bar's palette "dark" colour.
inline int filledEndOf(QQuickWindow& window, QQuickItem& bar) {
  const QImage picture = window.grabWindow();
  const QObject* palette = bar.property("palette").value<QObject*>();
  if (picture.isNull() || palette == nullptr) return 0;
  const QColor fill = palette->property("dark").value<QColor>();
  const qreal scale = picture.devicePixelRatio();
  // Where the bar shows in the window, whatever transforms it has.
  const QRectF shown = bar.mapRectToScene(QRectF(0, 0, bar.width(), bar.height()));
  const auto distanceToFill = [&](qreal fraction) {
    const QPointF at(shown.left() + shown.width() * fraction, shown.center().y());
    const QColor seen = picture.pixelColor(QPoint(static_cast<int>(at.x() * scale), static_cast<int>(at.y() * scale)));
    return std::abs(seen.red() - fill.red()) + std::abs(seen.green() - fill.green()) +
           std::abs(seen.blue() - fill.blue());
  };
  const int left = distanceToFill(0.1);
  const int right = distanceToFill(0.9);
  if (left == right) return 0;
  return left < right ? -1 : 1;
}

}  // namespace tavero::test
