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

// Depth-first over the item tree; `visible` is the window's area still seen
// through the clipping ancestors of `item`.
void collect(const QQuickItem& item, QRectF visible, QByteArray& out) {
  if (!item.isVisible() || item.opacity() <= 0.0) return;
  const QRectF box = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
  const QRectF seen = box.intersected(visible);
  if (!item.objectName().isEmpty() && seen.width() >= 1 && seen.height() >= 1) {
    out += item.objectName().toUtf8();
    for (const double value : {seen.x(), seen.y(), seen.width(), seen.height()}) {
      out += '\t';
      out += QByteArray::number(static_cast<long long>(std::lround(value)));
    }
    out += '\n';
  }
  if (item.clip()) visible = seen;
  for (const QQuickItem* child : item.childItems()) collect(*child, visible, out);
}

}  // namespace

QByteArray namedItemGeometry(QQuickWindow& window) {
  QByteArray out;
  if (const QQuickItem* root = window.contentItem()) {
    collect(*root, QRectF(0, 0, window.width(), window.height()), out);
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
