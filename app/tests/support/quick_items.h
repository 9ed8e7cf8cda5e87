#pragma once

// Finding items of a view by their objectName, and keeping pictures of a
// window for a look by eye. The searches walk the visual item tree, not the
// object tree: the delegates of views and repeaters are visual children only.

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QQmlContext>
#include <QQmlExpression>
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
/// the window shows it: -1 the left end, 1 the right end, 0 when neither end
/// or both show the theme's accent colour, the one bars are filled with.
/// Reads the bar at a tenth of its length from each end.
inline int filledEndOf(QQuickWindow& window, QQuickItem& bar) {
  const QImage picture = window.grabWindow();
  QQmlContext* context = qmlContext(&bar);
  if (picture.isNull() || context == nullptr) return 0;
  const QColor fill = QQmlExpression(context, &bar, QStringLiteral("AppTheme.pink")).evaluate().value<QColor>();
  if (!fill.isValid()) return 0;
  const qreal scale = picture.devicePixelRatio();
  // Where the bar shows in the window, whatever transforms it has.
  const QRectF shown = bar.mapRectToScene(QRectF(0, 0, bar.width(), bar.height()));
  const auto showsFill = [&](qreal fraction) {
    const QPointF at(shown.left() + shown.width() * fraction, shown.center().y());
    const QColor seen = picture.pixelColor(QPoint(static_cast<int>(at.x() * scale), static_cast<int>(at.y() * scale)));
    return std::abs(seen.red() - fill.red()) + std::abs(seen.green() - fill.green()) +
               std::abs(seen.blue() - fill.blue()) <
           24;
  };
  const bool left = showsFill(0.1);
  const bool right = showsFill(0.9);
  if (left == right) return 0;
  return left ? -1 : 1;
}

}  // namespace tavero::test
