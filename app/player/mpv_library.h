#pragma once
// libmpv, opened at run time instead of linked: with its FFmpeg, codec,
// audio and GPU libraries it is about two thirds of the shared libraries
// the program would otherwise map before main() runs, and only a player
// needs it. The start-up opens it on a worker thread once the first frame
// is on screen (preload()); the first player waits for that load or opens it
// itself.
//
// The build takes libmpv's headers only: every entry point below has the
// type its header declares, and the loader refuses a library whose client
// API is not the one of those headers (same major version, minor at least
// the header's).

#include <mpv/client.h>
#include <mpv/render.h>

#include <optional>
#include <string>

namespace tavero {

/// The libmpv entry points the program calls, each named after its function
/// without the "mpv_" prefix.
struct MpvFunctions {
  decltype(&::mpv_client_api_version) client_api_version = nullptr;
  decltype(&::mpv_error_string) error_string = nullptr;
  decltype(&::mpv_free) free = nullptr;
  decltype(&::mpv_create) create = nullptr;
  decltype(&::mpv_initialize) initialize = nullptr;
  decltype(&::mpv_terminate_destroy) terminate_destroy = nullptr;
  decltype(&::mpv_set_option_string) set_option_string = nullptr;
  decltype(&::mpv_set_wakeup_callback) set_wakeup_callback = nullptr;
  decltype(&::mpv_wait_event) wait_event = nullptr;
  decltype(&::mpv_request_log_messages) request_log_messages = nullptr;
  decltype(&::mpv_observe_property) observe_property = nullptr;
  decltype(&::mpv_command_async) command_async = nullptr;
  decltype(&::mpv_command_node_async) command_node_async = nullptr;
  decltype(&::mpv_set_property_async) set_property_async = nullptr;
  decltype(&::mpv_get_property_async) get_property_async = nullptr;
  decltype(&::mpv_get_property_string) get_property_string = nullptr;
  decltype(&::mpv_render_context_create) render_context_create = nullptr;
  decltype(&::mpv_render_context_free) render_context_free = nullptr;
  decltype(&::mpv_render_context_render) render_context_render = nullptr;
  decltype(&::mpv_render_context_set_update_callback) render_context_set_update_callback = nullptr;
};

/// The outcome of opening one library file: its functions, or why it cannot
/// serve (the file is missing, an entry point is missing, or its client API
/// does not match the headers of this build).
struct MpvLoad {
  std::optional<MpvFunctions> functions;
  std::string error;
};

/// Opens `fileName` (a soname or a path, as dlopen() takes it) and resolves
/// every entry point. The library stays open for the process's life when it
/// serves; it is closed again when it does not.
[[nodiscard]] MpvLoad openMpvLibrary(const char* fileName);

/// The libmpv of the program (the soname of the headers' major version),
/// opened once per process.
class MpvLibrary {
 public:
  /// The file name the program opens, e.g. "libmpv.so.2".
  static const char* fileName();
  /// Starts opening the library on a worker thread and returns at once.
  /// Calls after the first do nothing.
  static void preload();
  /// The functions, waiting for a load preload() started or opening the
  /// library on this thread when none did; nullptr when it cannot serve
  /// (error() says why). Safe from any thread.
  static const MpvFunctions* functions();
  /// Why functions() is nullptr; empty while it is not, or not yet known.
  static std::string error();
};

/// The functions of the opened library, for code that runs on a player:
/// a player exists only once MpvLibrary::functions() gave them.
const MpvFunctions& mpv();

}  // namespace tavero
