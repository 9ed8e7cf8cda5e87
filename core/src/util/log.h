#pragma once
// Debug log lines of the player. Every line is "[Tavero] " followed by the
// message. Lines go to a sink the application may replace (standard error by
// default). Messages must never carry a password, a token or a stream URL with
// credentials: pass URLs through redactUrls() first.

#include <functional>
#include <string>
#include <string_view>

namespace tavero {

using LogSink = std::function<void(std::string_view line)>;

/// Writes "[Tavero] " + message to the current sink. Thread-safe.
void debugLog(std::string_view message);

/// Replaces the sink; an empty function restores the default (standard
/// error). Returns the previous sink. Thread-safe.
LogSink setLogSink(LogSink sink);

/// The full line debugLog() emits for a message.
std::string logLine(std::string_view message);

}  // namespace tavero
