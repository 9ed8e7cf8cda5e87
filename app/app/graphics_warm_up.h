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
// use count goes up. The warm-up never changes which driver or configuration
// Qt chooses.
//
// Started for the application (startIfUseful), the worker then also asks Qt
// whether OpenGL may render on a thread of its own, the question Qt answers
// once per process, when the first Qt Quick window is made, by creating and
// dropping a throw-away context (tens of milliseconds with a software
// rasterizer): the answer is kept, and the window made later finds it. The
// GUI thread must not make a window or a context until wait() returned.

#include <QString>

#include <memory>
#include <thread>

namespace tavero {

/// Whether a warm-up can help a run on this Qt platform: only the X11
/// platform with its GLX integration (the default there) loads the driver
/// through GLX. `glIntegration` is QT_XCB_GL_INTEGRATION as set (empty when
/// unset).
[[nodiscard]] bool graphicsWarmUpApplies(const QString& platformName, const QString& glIntegration);

/// Whether Qt's question about threaded OpenGL can be asked off the GUI
/// thread for a GLX client library of this vendor: Qt answers it with an
/// off-screen pbuffer, except for the vendors for which it makes a hidden
/// window instead, which only the GUI thread may do.
[[nodiscard]] bool threadedGlCheckFitsAWorker(const char* glxClientVendor);

/// The GUI thread's own share of the first window's set-up that depends on
/// nothing the application decides, done ahead: the first engine of the
/// default font. Start-up runs it while it waits for the keyring's answer,
/// so the window made later finds it ready.
void prepareFirstWindowOnGuiThread();

class GraphicsDriverWarmUp {
 public:
  /// Starts the warm-up when graphicsWarmUpApplies() for the running
  /// application's platform; otherwise returns null. `displayName` is the
  /// X display to open (empty: $DISPLAY).
  /// The worker also asks Qt's threaded OpenGL question (see above).
  static std::unique_ptr<GraphicsDriverWarmUp> startIfUseful(const QString& displayName = {});
  /// Starts the warm-up over `displayName` whatever the platform; with
  /// `askQt`, the worker asks Qt's threaded OpenGL question as well (only
  /// on the X11 platform). When no thread can be started, nothing is warmed
  /// and wait() gives false.
  static std::unique_ptr<GraphicsDriverWarmUp> start(const QString& displayName, bool askQt = false);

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
  /// After wait(): whether the worker asked Qt's threaded OpenGL question.
  [[nodiscard]] bool askedQt() const noexcept { return askedQt_; }

 private:
  GraphicsDriverWarmUp(const QString& displayName, bool askQt);
  void run();

  std::string displayName_;
  bool askQt_ = false;
  bool askedQt_ = false;
  std::thread worker_;
  bool answered_ = false;
  bool joined_ = false;
  // The display connection is kept open until destruction: closing it may
  // let the GL library release the driver before Qt has taken it.
  void* display_ = nullptr;
  void* closeDisplay_ = nullptr;
};

}  // namespace tavero
