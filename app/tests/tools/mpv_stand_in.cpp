// A shared library that calls itself libmpv without being a usable one, for
// the loader's tests: its client API version is STAND_IN_MAJOR.STAND_IN_MINOR
// and it has only two of the entry points the program needs.

extern "C" {

__attribute__((visibility("default"))) unsigned long mpv_client_api_version() {
  return (static_cast<unsigned long>(STAND_IN_MAJOR) << 16) | static_cast<unsigned long>(STAND_IN_MINOR);
}

__attribute__((visibility("default"))) void* mpv_create() { return nullptr; }

}  // extern "C"
