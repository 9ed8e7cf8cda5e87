#include "app/graphics_warm_up.h"

#include <dlfcn.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QOpenGLContext>

#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "util/log.h"

namespace tavero {

namespace {

// The few Xlib and GLX entry points the warm-up calls, looked up at run
// time: the program links neither library (Qt's platform plugin loads them
// when it needs them), and their headers' macros stay out of this program.
using XOpenDisplayFn = void* (*)(const char*);
using XCloseDisplayFn = int (*)(void*);
using XDefaultScreenFn = int (*)(void*);
using XFreeFn = int (*)(void*);
using GlxQueryExtensionFn = int (*)(void*, int*, int*);
using GlxChooseFbConfigFn = void** (*)(void*, int, const int*, int*);
using GlxGetClientStringFn = const char* (*)(void*, int);

// GLX_RENDER_TYPE, GLX_RGBA_BIT and the list's end (None), from glx.h.
constexpr int kGlxRenderType = 0x8011;
constexpr int kGlxRgbaBit = 0x1;
constexpr int kAttributeEnd = 0;
// GLX_VENDOR, from glx.h.
constexpr int kGlxVendor = 1;

template <typename Fn>
Fn symbol(void* library, const char* name) {
  return reinterpret_cast<Fn>(dlsym(library, name));
}

}  // namespace

bool graphicsWarmUpApplies(const QString& platformName, const QString& glIntegration) {
  return platformName == QLatin1String("xcb") && (glIntegration.isEmpty() || glIntegration == QLatin1String("xcb_glx"));
}

bool threadedGlCheckFitsAWorker(const char* glxClientVendor) {
  if (glxClientVendor == nullptr) return false;
  const std::string_view vendor(glxClientVendor);
  return vendor != "ATI" && vendor != "Chromium";
}

void prepareFirstWindowOnGuiThread() { (void)QFontMetricsF(QGuiApplication::font()).height(); }

std::unique_ptr<GraphicsDriverWarmUp> GraphicsDriverWarmUp::startIfUseful(const QString& displayName) {
  if (!graphicsWarmUpApplies(QGuiApplication::platformName(), qEnvironmentVariable("QT_XCB_GL_INTEGRATION"))) {
    return nullptr;
  }
  return start(displayName, true);
}

std::unique_ptr<GraphicsDriverWarmUp> GraphicsDriverWarmUp::start(const QString& displayName, bool askQt) {
  return std::unique_ptr<GraphicsDriverWarmUp>(new GraphicsDriverWarmUp(displayName, askQt));
}

GraphicsDriverWarmUp::GraphicsDriverWarmUp(const QString& displayName, bool askQt)
    : displayName_(displayName.toStdString()),
      askQt_(askQt && QGuiApplication::platformName() == QLatin1String("xcb")) {
  try {
    worker_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // Nothing is warmed: Qt loads the driver itself when it needs it.
  }
}

GraphicsDriverWarmUp::~GraphicsDriverWarmUp() {
  wait();
  if (display_ != nullptr && closeDisplay_ != nullptr) reinterpret_cast<XCloseDisplayFn>(closeDisplay_)(display_);
}

bool GraphicsDriverWarmUp::wait() {
  if (!joined_) {
    if (worker_.joinable()) worker_.join();
    joined_ = true;
  }
  return answered_;
}

void GraphicsDriverWarmUp::run() {
  // The handles stay open for the process's life: the libraries are the
  // ones Qt uses as well.
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  void* gl = x11 != nullptr ? dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (gl == nullptr) {
    debugLog("startup: no GL library to warm up");
    return;
  }
  const auto openDisplay = symbol<XOpenDisplayFn>(x11, "XOpenDisplay");
  const auto closeDisplay = symbol<XCloseDisplayFn>(x11, "XCloseDisplay");
  const auto defaultScreen = symbol<XDefaultScreenFn>(x11, "XDefaultScreen");
  const auto xFree = symbol<XFreeFn>(x11, "XFree");
  const auto queryExtension = symbol<GlxQueryExtensionFn>(gl, "glXQueryExtension");
  const auto chooseFbConfig = symbol<GlxChooseFbConfigFn>(gl, "glXChooseFBConfig");
  const auto clientString = symbol<GlxGetClientStringFn>(gl, "glXGetClientString");
  if (!openDisplay || !closeDisplay || !defaultScreen || !xFree || !queryExtension || !chooseFbConfig ||
      !clientString) {
    return;
  }

  void* display = openDisplay(displayName_.empty() ? nullptr : displayName_.c_str());
  if (display == nullptr) return;
  display_ = display;
  closeDisplay_ = reinterpret_cast<void*>(closeDisplay);
  int errorBase = 0;
  int eventBase = 0;
  // Without the extension a GLX call would raise an X error, which Xlib's
  // default handler answers by ending the process.
  if (!queryExtension(display, &errorBase, &eventBase)) return;
  const int attributes[] = {kGlxRenderType, kGlxRgbaBit, kAttributeEnd};
  int count = 0;
  void** configs = chooseFbConfig(display, defaultScreen(display), attributes, &count);
  if (configs != nullptr) xFree(configs);
  answered_ = configs != nullptr && count > 0;
  // Qt's threaded OpenGL check, with the driver now mapped; the GUI thread
  // makes no window or context before wait() returned, so the question is
  // asked once.
  if (answered_ && askQt_ && threadedGlCheckFitsAWorker(clientString(display, kGlxVendor))) {
    const bool threaded = QOpenGLContext::supportsThreadedOpenGL();
    askedQt_ = true;
    debugLog(std::string("startup: threaded OpenGL ") + (threaded ? "supported" : "not supported"));
  }
}

}  // namespace tavero
