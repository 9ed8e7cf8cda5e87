#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#  1. the core tests and fuzz targets built with clang, ASan and UBSan (build-asan/),
#     the picture-decoding fuzz target (app/fuzz, Qt Gui only) among them;
#  2. all tests of the normal build (build/): core, app, GUI and bench smoke tests.
# Both ctest runs happen inside one Xvfb display and one D-Bus session with an
# unlocked throw-away gnome-keyring, in a home folder of their own.
# Extra arguments go to the second ctest run (for example -L core or -R Url).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
"$root/scripts/install-deps.sh"

jobs=$(nproc)
# A compiler cache, when one is installed, makes rebuilds of unchanged files free.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build build -j"$jobs"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTAVERO_SANITIZE=ON -DTAVERO_FUZZ=ON -DTAVERO_BUILD_APP=OFF -DTAVERO_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build-asan -j"$jobs"

home="$root/build/test-home"
rm -rf "$home"
mkdir -p "$home/.local/share" "$home/.config" "$home/.cache" "$home/run"
chmod 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run"
export QT_QPA_PLATFORM=xcb
unset QT_QUICK_BACKEND WAYLAND_DISPLAY
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The display must not reset between GUI tests: an X server that resets once
# its last client leaves refuses connections for a moment, and a test starting
# then fails to open its window.
# The keyring password below only protects this throw-away test keyring.
exec xvfb-run -a -s '-screen 0 1280x720x24 -noreset' dbus-run-session -- bash -c '
  set -e
  eval "$(printf %s tavero-test-keyring | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
  export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
  ctest --test-dir build-asan --output-on-failure -j"$0" --timeout 300
  ctest --test-dir build --output-on-failure -j"$0" --timeout 300 "$@"
' "$jobs" "$@"
