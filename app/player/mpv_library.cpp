/*
 * Opens libmpv with dlopen once per process and hands out its table of entry points. preload()
 * does the work on a detached thread and functions() does it on the caller's thread if nobody has
 * begun; both claim the load by moving the shared state from notStarted to loading under the
 * mutex. loadNow() then opens the file without the lock, stores the outcome, publishes the ready
 * pointer and wakes the waiting threads. A failed load is final: later calls get nullptr and the
 * stored reason.
 */
#include "player/mpv_library.h"

#include <dlfcn.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app/startup_marks.h"
#include "util/log.h"

#ifndef TAVERO_MPV_SONAME
#error "TAVERO_MPV_SONAME names the libmpv file the build's headers belong to"
#endif

// The players use the render API and the asynchronous calls of client API 2.
static_assert(MPV_CLIENT_API_VERSION >= MPV_MAKE_VERSION(2, 0), "libmpv's client API 2 or later is needed");

namespace tavero {

namespace {

// A client API version holds the major number in the upper 16 bits and the minor number in the
// lower 16.
constexpr unsigned long kMajorMask = 0xffff0000UL;
constexpr unsigned long kMinorMask = 0x0000ffffUL;

// For example, 0x00020003 becomes "2.3".
std::string versionText(unsigned long version) {
  return std::to_string(version >> 16) + "." + std::to_string(version & kMinorMask);
}

// Keeps the first missing name and goes on, so one later check covers the whole list of lookups.
template <typename Fn>
bool resolve(void* library, const char* name, Fn& out, std::string& missing) {
  out = reinterpret_cast<Fn>(dlsym(library, name));
  if (out == nullptr && missing.empty()) missing = name;
  return out != nullptr;
}

enum class LoadState { notStarted, loading, done };

// The mutex guards state, functions and error. ready points into functions, so functions must not
// be changed or reset once ready is set.
struct ProcessLibrary {
  std::mutex mutex;
  std::condition_variable loaded;
  LoadState state = LoadState::notStarted;
  std::optional<MpvFunctions> functions;
  std::string error;
  // The functions once loaded, read without the lock on every call.
  std::atomic<const MpvFunctions*> ready{nullptr};
};

ProcessLibrary& processLibrary() {
  // Never destroyed: a player's destruction thread may still call into the
  // library while the process ends.
  static auto* library = new ProcessLibrary;
  return *library;
}

// Opens the library on the calling thread and publishes the outcome.
void loadNow(ProcessLibrary& library) {
  // Done without the lock, since opening the library can take long and preload() must be able to
  // return at once meanwhile.
  MpvLoad load = openMpvLibrary(MpvLibrary::fileName());
  if (load.functions) {
    logStartupMark("mpv_library");
  } else {
    debugLog("mpv: " + load.error);
  }
  std::lock_guard lock(library.mutex);
  library.functions = std::move(load.functions);
  library.error = std::move(load.error);
  library.state = LoadState::done;
  // The release store pairs with the acquire load in functions(): a thread that sees the pointer
  // also sees the filled table behind it.
  if (library.functions) library.ready.store(&*library.functions, std::memory_order_release);
  library.loaded.notify_all();
}

}  // namespace

MpvLoad openMpvLibrary(const char* fileName) {
  MpvLoad out;
  // RTLD_NOW binds the library's symbols here, so an unresolved dependency fails this call instead
  // of a later one during playback. RTLD_LOCAL keeps its symbols out of the lookup of other
  // libraries.
  void* library = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    out.error =
        std::string("libmpv (") + fileName + ") cannot be opened: " + (reason != nullptr ? reason : "not found");
    return out;
  }
  MpvFunctions f;
  std::string missing;
  resolve(library, "mpv_client_api_version", f.client_api_version, missing);
  resolve(library, "mpv_error_string", f.error_string, missing);
  resolve(library, "mpv_free", f.free, missing);
  resolve(library, "mpv_create", f.create, missing);
  resolve(library, "mpv_initialize", f.initialize, missing);
  resolve(library, "mpv_terminate_destroy", f.terminate_destroy, missing);
  resolve(library, "mpv_set_option_string", f.set_option_string, missing);
  resolve(library, "mpv_set_wakeup_callback", f.set_wakeup_callback, missing);
  resolve(library, "mpv_wait_event", f.wait_event, missing);
  resolve(library, "mpv_request_log_messages", f.request_log_messages, missing);
  resolve(library, "mpv_observe_property", f.observe_property, missing);
  resolve(library, "mpv_command_async", f.command_async, missing);
  resolve(library, "mpv_command_node_async", f.command_node_async, missing);
  resolve(library, "mpv_set_property_async", f.set_property_async, missing);
  resolve(library, "mpv_get_property_async", f.get_property_async, missing);
  resolve(library, "mpv_get_property_string", f.get_property_string, missing);
  resolve(library, "mpv_render_context_create", f.render_context_create, missing);
  resolve(library, "mpv_render_context_free", f.render_context_free, missing);
  resolve(library, "mpv_render_context_render", f.render_context_render, missing);
  resolve(library, "mpv_render_context_set_update_callback", f.render_context_set_update_callback, missing);
  // The version is judged before missing names, so an older library is reported by its version and
  // not by some entry point it lacks. With headers of 2.3, a library of 2.5 passes, while 2.1 and
  // 3.0 are refused.
  if (f.client_api_version == nullptr) {
    // Without its version function the file is not libmpv at all.
    out.error = std::string("libmpv (") + fileName + ") is not usable: it has no mpv_client_api_version";
  } else if (const unsigned long version = f.client_api_version();
             (version & kMajorMask) != (MPV_CLIENT_API_VERSION & kMajorMask) ||
             (version & kMinorMask) < (MPV_CLIENT_API_VERSION & kMinorMask)) {
    out.error = std::string("libmpv (") + fileName + ") has client API " + versionText(version) +
                "; this program needs API " + std::to_string(MPV_CLIENT_API_VERSION >> 16) + ", at least " +
                versionText(MPV_CLIENT_API_VERSION);
  } else if (!missing.empty()) {
    out.error = std::string("libmpv (") + fileName + ") is not usable: it has no " + missing;
  } else {
    // Success returns before dlclose(), because the copied function pointers stay valid only while
    // the library is open.
    out.functions = f;
    return out;
  }
  dlclose(library);
  return out;
}

const char* MpvLibrary::fileName() { return TAVERO_MPV_SONAME; }

void MpvLibrary::preload() {
  ProcessLibrary& library = processLibrary();
  {
    std::lock_guard lock(library.mutex);
    if (library.state != LoadState::notStarted) return;
    library.state = LoadState::loading;
  }
  // Detached: the process may end during the load, which then simply stops.
  std::thread([&library] { loadNow(library); }).detach();
}

// The fast path takes no lock once a load has succeeded. Otherwise the caller loads the library
// itself or blocks until the thread that claimed the load is done.
const MpvFunctions* MpvLibrary::functions() {
  ProcessLibrary& library = processLibrary();
  if (const MpvFunctions* ready = library.ready.load(std::memory_order_acquire)) return ready;
  std::unique_lock lock(library.mutex);
  if (library.state == LoadState::notStarted) {
    library.state = LoadState::loading;
    // loadNow() takes the same mutex, which is not recursive, so it must be released first.
    lock.unlock();
    loadNow(library);
    lock.lock();
  }
  // The predicate also covers a load that finished before this wait began, as well as spurious
  // wake-ups.
  library.loaded.wait(lock, [&library] { return library.state == LoadState::done; });
  return library.functions ? &*library.functions : nullptr;
}

std::string MpvLibrary::error() {
  ProcessLibrary& library = processLibrary();
  std::lock_guard lock(library.mutex);
  return library.error;
}

const MpvFunctions& mpv() {
  if (const MpvFunctions* functions = MpvLibrary::functions()) return *functions;
  // Unreachable: every caller works on a player, and a player is only made
  // once the functions were there.
  std::fprintf(stderr, "[Tavero] libmpv was used without being loaded: %s\n", MpvLibrary::error().c_str());
  std::abort();
}

}  // namespace tavero
