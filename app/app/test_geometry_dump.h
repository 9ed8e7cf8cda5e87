#pragma once

// Test-only: where the named items of the windows are, for GUI tests that
// click items by objectName instead of fixed screen positions.
//
// Only when the environment variable TAVERO_TEST_GEOMETRY names a file (GUI
// tests set it; a user's start never does) the application rewrites that
// file every 250 ms whenever the picture of named items changed. Each line
// is one visible item with an objectName:
//   name <TAB> x <TAB> y <TAB> width <TAB> height
// in window coordinates, rounded to whole pixels, for the part of the item
// that can be seen: inside the window and inside every clipping ancestor.
// Items that are hidden, fully transparent or clipped away are left out. The
// file is replaced whole (written beside it, then renamed), so a reader never
// sees half of it.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QGuiApplication;
class QQuickWindow;

namespace tavero {

/// The lines described above for one window, in the order of its item tree.
QByteArray namedItemGeometry(QQuickWindow& window);

/// Writes the lines of every visible Qt Quick window of the application into
/// `path` now and then every `periodMs`, whenever they changed.
class TestGeometryDump : public QObject {
 public:
  TestGeometryDump(QString path, int periodMs, QObject* parent = nullptr);
  /// Writes the file now if its contents changed; gives whether it did.
  bool write();

 private:
  QString path_;
  QByteArray last_;
  bool written_ = false;
  QTimer timer_;
};

/// Starts the dump when TAVERO_TEST_GEOMETRY is set; otherwise does nothing.
/// A pop-out window's process inherits the variable: it writes to the named
/// file plus ".pop-out-<pid>", so it never overwrites the main window's dump.
void startTestGeometryDumpIfAsked(QGuiApplication& app, bool popOut);

}  // namespace tavero
