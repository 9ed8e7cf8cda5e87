/*
 * Turns the desktop's low-memory warnings into a purge of the image caches.
 * MemoryPressureGuard::install() obtains a source from the factory and starts it with a callback
 * to didHaveMemoryPressure(), which counts the warning and purges. The source built here listens
 * to GLib's memory monitor.
 */
#include "app/memory_pressure.h"

#include <gio/gio.h>

#include "app/net_image_provider.h"
#include "util/log.h"

namespace tavero {

namespace {

class GioMemoryMonitor final : public MemoryPressureSource {
 public:
  // Disconnects before giving up the reference: GLib shares the default monitor, so it may outlive
  // this object, and a handler left on it would be called with a dangling pointer.
  ~GioMemoryMonitor() override {
    if (monitor_ == nullptr) return;
    if (handler_ != 0) g_signal_handler_disconnect(monitor_, handler_);
    g_object_unref(monitor_);
  }

  void start(std::function<void()> onPressure) override {
    // A second start keeps the first callback. If no monitor was found, monitor_ is still null and
    // a later start tries again.
    if (monitor_ != nullptr) return;
    onPressure_ = std::move(onPressure);
    monitor_ = g_memory_monitor_dup_default();
    if (monitor_ == nullptr) {
      debugLog("memoria: el escritorio no avisa de la falta de memoria");
      return;
    }
    handler_ = g_signal_connect(monitor_, "low-memory-warning", G_CALLBACK(&GioMemoryMonitor::onWarning), this);
  }

 private:
  // GLib calls a plain function pointer, so the object comes back through the last argument given
  // when connecting. The level is only logged; the reaction is the same for each.
  static void onWarning(GMemoryMonitor*, GMemoryMonitorWarningLevel level, gpointer self) {
    debugLog("memoria: aviso de poca memoria (nivel " + std::to_string(static_cast<int>(level)) + ")");
    auto* monitor = static_cast<GioMemoryMonitor*>(self);
    if (monitor->onPressure_) monitor->onPressure_();
  }

  GMemoryMonitor* monitor_ = nullptr;
  gulong handler_ = 0;
  std::function<void()> onPressure_;
};

}  // namespace

std::unique_ptr<MemoryPressureSource> makeDesktopMemoryMonitor() { return std::make_unique<GioMemoryMonitor>(); }

MemoryPressureGuard& MemoryPressureGuard::instance() {
  // Never destroyed: a warning may come while the process ends.
  static auto* guard = new MemoryPressureGuard();
  return *guard;
}

MemoryPressureGuard::~MemoryPressureGuard() = default;

bool MemoryPressureGuard::install(const SourceFactory& makeSource) {
  if (installed_) return false;
  // Set before the factory runs, so the one installation is used up even if the factory is empty
  // or returns null; the guard then has no source, and the call still returns true.
  installed_ = true;
  source_ = makeSource ? makeSource() : nullptr;
  if (source_) source_->start([this] { didHaveMemoryPressure(); });
  return true;
}

void MemoryPressureGuard::didHaveMemoryPressure() {
  ++pressureCount_;
  purgeApplicationImageCaches();
}

}  // namespace tavero
