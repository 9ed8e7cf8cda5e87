#pragma once
// Memory pressure in lite mode: the desktop's low-memory warnings empty the
// picture caches of the views. Start-up installs the one guard of the
// process in lite mode only; without it a warning does nothing.

#include <functional>
#include <memory>

namespace tavero {

/// A source of the desktop's low-memory warnings.
class MemoryPressureSource {
 public:
  virtual ~MemoryPressureSource() = default;
  /// From now on calls onPressure, on the GUI thread, at each warning. Called
  /// once.
  virtual void start(std::function<void()> onPressure) = 0;
};

/// GIO's memory monitor (GMemoryMonitor), which follows the low-memory
/// monitor service and, inside a sandbox, the desktop portal. Where neither
/// answers it never fires. Its warnings arrive through GLib's main context,
/// which the toolkit's event loop runs on this desktop.
[[nodiscard]] std::unique_ptr<MemoryPressureSource> makeDesktopMemoryMonitor();

class MemoryPressureGuard {
 public:
  using SourceFactory = std::function<std::unique_ptr<MemoryPressureSource>()>;

  /// The one guard of the process.
  [[nodiscard]] static MemoryPressureGuard& instance();

  MemoryPressureGuard() = default;
  MemoryPressureGuard(const MemoryPressureGuard&) = delete;
  MemoryPressureGuard& operator=(const MemoryPressureGuard&) = delete;
  ~MemoryPressureGuard();

  /// Registers with a source made by makeSource, the first time only; later
  /// calls make and register nothing. Whether this call installed the guard.
  bool install(const SourceFactory& makeSource);
  [[nodiscard]] bool installed() const { return installed_; }

  /// One warning: empties the application's picture caches, and with them
  /// the pictures the views no longer show.
  void didHaveMemoryPressure();
  /// Warnings handled so far.
  [[nodiscard]] int pressureCount() const { return pressureCount_; }

 private:
  bool installed_ = false;
  int pressureCount_ = 0;
  std::unique_ptr<MemoryPressureSource> source_;
};

}  // namespace tavero
