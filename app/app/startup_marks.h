#pragma once
// Time stamps of start-up, for tavero-bench's "startup": each mark is one log
// line "startup: mark <name> at <microseconds> us" read on the monotonic clock
// (std::chrono::steady_clock, the clock the bench reads when it starts the
// process), so the bench subtracts without any conversion.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavero {

/// The log line of a mark taken at `micros` on the monotonic clock.
[[nodiscard]] std::string startupMarkLine(std::string_view name, long long micros);

/// Logs the mark `name` now.
void logStartupMark(std::string_view name);

/// Marks the next frame a window presents: the route's first picture is on
/// screen when the frame that follows its creation has been swapped. That is
/// the first frame synchronised after the ask, not one the render thread was
/// already drawing when it came. Each name is marked once per process; asks
/// before the window is known wait for it.
class FirstFrameMarks : public QObject {
 public:
  explicit FirstFrameMarks(QObject* parent = nullptr);
  ~FirstFrameMarks() override;

  /// The window whose frames count; may be given once, after the views load.
  void setWindow(QQuickWindow* window);
  /// Marks `name` when the first frame synchronised after this call has been
  /// swapped (once per name).
  void markNextFrame(const QString& name);
  /// Runs `then` once, on the GUI thread, right after the first mark was
  /// logged (at once when one already was).
  void afterFirstMark(std::function<void()> then);

 private:
  void arm();
  void runAfterFirstMark();

  QPointer<QQuickWindow> window_;
  QMetaObject::Connection synchronising_;
  QMetaObject::Connection connection_;
  // Names waiting for a frame to take them in, names in the frame being
  // drawn, and every name asked for so far; the frame comes on the render
  // thread.
  std::mutex mutex_;
  std::vector<std::string> pending_;
  std::vector<std::string> drawn_;
  std::set<QString> asked_;
  std::function<void()> afterFirstMark_;
  bool marked_ = false;
};

}  // namespace tavero
