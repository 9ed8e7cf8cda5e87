/*
 * Formats log lines and passes them to one process-wide sink, guarded by a mutex.
 */
#include "util/log.h"

#include <cstdio>
#include <mutex>

namespace tavero {
namespace {

std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

LogSink& currentSink() {
  // Built on first use, so logging also works during static initialization.
  static LogSink sink;
  return sink;
}

}  // namespace

std::string logLine(std::string_view message) {
  std::string line;
  line.reserve(9 + message.size());
  line.append("[Tavero] ");
  line.append(message);
  return line;
}

void debugLog(std::string_view message) {
  const std::string line = logLine(message);
  // Held while the sink runs, so lines from several threads reach it one at a time.
  std::lock_guard lock(sinkMutex());
  if (currentSink()) {
    currentSink()(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

LogSink setLogSink(LogSink sink) {
  std::lock_guard lock(sinkMutex());
  LogSink previous = std::move(currentSink());
  currentSink() = std::move(sink);
  return previous;
}

}  // namespace tavero
