#pragma once

// Finding items of a view by their objectName, and keeping pictures of a
// window for a look by eye. The searches walk the visual item tree, not the
// object tree: the delegates of views and repeaters are visual children only.

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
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

}  // namespace tavero::test
