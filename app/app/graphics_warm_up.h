#pragma once
// Loading the system's OpenGL driver is the largest single cost before the
// first frame: on X11 the first GLX call maps the vendor library and its
// driver (Mesa's, with LLVM behind it), whose relocations alone take longer
// than everything else the window needs. Qt makes that call on the GUI
// thread when the first Qt Quick window is created, after the store, the
// controllers and the views have been built one after the other.
//
// GraphicsDriverWarmUp makes the same first GLX call on a worker thread of
// its own, over a display connection of its own, as soon as the application
// object exists; the GUI thread meanwhile opens the store and loads the
// views. When Qt then asks for the driver, it is already mapped and only its
// use count goes up. Nothing is drawn and no context is made: the warm-up
// never changes which driver or configuration Qt chooses.

#include <QString>

#include <memory>
#include <thread>

namespace tavero {

/// Whether a warm-up can help a run on this Qt platform: only the X11
/// platform with its GLX integration (the default there) loads the driver
/// through GLX. `glIntegration` is QT_XCB_GL_INTEGRATION as set (empty when
/// unset).
[[nodiscard]] bool graphicsWarmUpApplies(const QString& platformName, const QString& glIntegration);

/// The GUI thread's own share of the first window's set-up that depends on
/// nothing the application decides, done ahead: Qt's check whether OpenGL
/// may render on a thread of its own (on X11 it makes and drops a
/// throw-away context to read the driver's name, and keeps the answer for
/// the process) and the first engine of the default font. Start-up runs it
/// while it waits for the keyring's answer, so the window made later finds
/// both ready. The check is made only where graphicsWarmUpApplies().
void prepareFirstWindowOnGuiThread();

class GraphicsDriverWarmUp {
 public:
  /// Starts the warm-up when graphicsWarmUpApplies() for the running
  /// application's platform; otherwise returns null. `displayName` is the
  /// X display to open (empty: $DISPLAY).
  static std::unique_ptr<GraphicsDriverWarmUp> startIfUseful(const QString& displayName = {});
  /// Starts the warm-up over `displayName` whatever the platform.
  static std::unique_ptr<GraphicsDriverWarmUp> start(const QString& displayName);

  /// Waits for the worker (a GLX call that cannot complete ends with its
  /// display connection) and closes its connection. Qt's own use of the
  /// driver keeps it loaded.
  ~GraphicsDriverWarmUp();

  GraphicsDriverWarmUp(const GraphicsDriverWarmUp&) = delete;
  GraphicsDriverWarmUp& operator=(const GraphicsDriverWarmUp&) = delete;

  /// Blocks until the worker is done; gives whether the driver answered
  /// (the X11 and GL libraries were found, the display opened and GLX
  /// offered at least one configuration).
  bool wait();

 private:
  explicit GraphicsDriverWarmUp(const QString& displayName);
  void run();

  std::string displayName_;
  std::thread worker_;
  bool answered_ = false;
  bool joined_ = false;
  // The display connection is kept open until destruction: closing it may
  // let the GL library release the driver before Qt has taken it.
  void* display_ = nullptr;
  void* closeDisplay_ = nullptr;
};

}  // namespace tavero
