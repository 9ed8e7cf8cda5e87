#include "app/test_geometry_dump.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QSaveFile>

#include <cmath>

namespace tavero {
namespace {

constexpr char kVariable[] = "TAVERO_TEST_GEOMETRY";

void addLine(const QString& name, const QRectF& seen, QByteArray& out) {
  if (name.isEmpty() || seen.width() < 1 || seen.height() < 1) return;
  out += name.toUtf8();
  for (const double value : {seen.x(), seen.y(), seen.width(), seen.height()}) {
    out += '\t';
    out += QByteArray::number(static_cast<long long>(std::lround(value)));
  }
  out += '\n';
}

// An open popup (a dialog) declared in `item`: its name is on the popup,
// not on the item it shows in the window's overlay, so it is listed here,
// where it is declared, with the box it has in the window.
void collectPopups(const QQuickItem& item, const QRectF& window, QByteArray& out) {
  for (const QObject* child : item.children()) {
    if (!child->inherits("QQuickPopup") || child->objectName().isEmpty()) continue;
    if (!child->property("visible").toBool() || child->property("opacity").toDouble() <= 0.0) continue;
    const QRectF box(child->property("x").toDouble(), child->property("y").toDouble(),
                     child->property("width").toDouble(), child->property("height").toDouble());
    const auto* anchor = qvariant_cast<QQuickItem*>(child->property("parent"));
    addLine(child->objectName(), (anchor != nullptr ? anchor->mapRectToScene(box) : box).intersected(window), out);
  }
}

// Depth-first over the item tree; `visible` is the window's area still seen
// through the clipping ancestors of `item`.
void collect(const QQuickItem& item, QRectF visible, const QRectF& window, QByteArray& out) {
  if (!item.isVisible() || item.opacity() <= 0.0) return;
  const QRectF box = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
  const QRectF seen = box.intersected(visible);
  addLine(item.objectName(), seen, out);
  collectPopups(item, window, out);
  if (item.clip()) visible = seen;
  for (const QQuickItem* child : item.childItems()) collect(*child, visible, window, out);
}

}  // namespace

QByteArray namedItemGeometry(QQuickWindow& window) {
  QByteArray out;
  if (const QQuickItem* root = window.contentItem()) {
    const QRectF area(0, 0, window.width(), window.height());
    collect(*root, area, area, out);
  }
  return out;
}

TestGeometryDump::TestGeometryDump(QString path, int periodMs, QObject* parent)
    : QObject(parent), path_(std::move(path)) {
  timer_.setInterval(periodMs);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { write(); });
  timer_.start();
}

bool TestGeometryDump::write() {
  QByteArray lines;
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    auto* quick = qobject_cast<QQuickWindow*>(window);
    if (quick != nullptr && quick->isVisible()) lines += namedItemGeometry(*quick);
  }
  if (written_ && lines == last_) return false;
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly) || file.write(lines) != lines.size() || !file.commit()) return false;
  last_ = lines;
  written_ = true;
  return true;
}

void startTestGeometryDumpIfAsked(QGuiApplication& app, bool popOut) {
  QString path = qEnvironmentVariable(kVariable);
  if (path.isEmpty()) return;
  if (popOut) path += QStringLiteral(".pop-out-%1").arg(QCoreApplication::applicationPid());
  new TestGeometryDump(path, 250, &app);
}

}  // namespace tavero
