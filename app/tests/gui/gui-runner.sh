#!/usr/bin/env bash
# Runs one GUI test script against the real executable.
#   gui-runner.sh <test script> <tavero executable> <artifact folder>
# The display and session bus come from scripts/test.sh (one Xvfb for the whole
# ctest run). The test script is sourced with these helpers available:
#   start_app [args...]   starts the executable in the background (APP_PID)
#   wait_window TITLE     waits until a window with that title is mapped
#   screenshot NAME       saves the screen to $ARTIFACTS/NAME.png
#   stop_app              ends the executable
set -euo pipefail
script=$1
export TAVERO_BIN=$2
export ARTIFACTS=$3
rm -rf "$ARTIFACTS"
mkdir -p "$ARTIFACTS"

if [ -z "${DISPLAY:-}" ]; then
  echo "GUI test needs a display (run it through scripts/test.sh)" >&2
  exit 1
fi
export QT_QPA_PLATFORM=xcb
unset QT_QUICK_BACKEND
# Every GUI test gets its own home (settings, data and caches), so nothing of
# the user or of another test leaks in.
export HOME="$ARTIFACTS/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"

APP_PID=""
start_app() {
  "$TAVERO_BIN" "$@" >"$ARTIFACTS/app.log" 2>&1 &
  APP_PID=$!
}
wait_window() {
  local title=$1 i
  for i in $(seq 1 100); do
    if xdotool search --name "^${title}\$" >/dev/null 2>&1; then
      sleep 0.5
      return 0
    fi
    if ! kill -0 "$APP_PID" 2>/dev/null; then
      echo "application exited before its window appeared:" >&2
      cat "$ARTIFACTS/app.log" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "no window titled '$title' after 10 s" >&2
  cat "$ARTIFACTS/app.log" >&2
  return 1
}
screenshot() {
  import -window root "$ARTIFACTS/$1.png"
}
stop_app() {
  if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then
    kill "$APP_PID" 2>/dev/null || true
    wait "$APP_PID" 2>/dev/null || true
  fi
  APP_PID=""
}
trap stop_app EXIT

# shellcheck source=/dev/null
source "$script"
