#!/usr/bin/env bash
# Runs one GUI test script against the real executable.
#   gui-runner.sh <test script> <tavero executable> <artifact folder>
# The display and session bus come from scripts/test.sh (one Xvfb for the whole
# ctest run). The test script is sourced with these helpers available:
#   start_app [args...]   starts the executable in the background (APP_PID)
#   wait_window TITLE     waits until a window with that title is mapped
#   screenshot NAME       saves the screen to $ARTIFACTS/NAME.png
#   stop_app              ends the executable
#   serve_folder DIR      serves DIR over loopback HTTP; sets PORT (the server
#                         stops with the test)
#   serve_playlist DIR    serve_folder, then DIR/list.m3u from DIR/list.tmpl
#                         with PORT filled in; sets LIST_URL
#   make_live_stream FILE SECONDS [WxH], make_film FILE SECONDS [WxH]
#                         test media made with ffmpeg
#   show_window           waits for the main window, moves it to 0,0 and
#                         focuses it (sets window)
#   add_source NAME URL   fills and sends the welcome screen's add-source form
#   wait_log PATTERN [S]  waits up to S seconds (20) for an app log line that
#                         matches the extended regular expression PATTERN
#   click X Y [PAUSE]     clicks at X,Y and waits PAUSE seconds (CLICK_PAUSE,
#                         else 0.4)
#   wait_item NAME [S]    waits up to S seconds (20) until the app shows an item
#                         of that objectName
#   click_item NAME [PAUSE]
#                         waits for the item, then clicks its centre inside the
#                         window `window` (else the main window) and waits PAUSE
#   item_region NAME [INSET]
#                         the item's screen region as WxH+X+Y (for the region
#                         checks below), INSET pixels in from each side
#   server_port FILE LOG NAME
#                         the port a background server wrote to FILE
#   serve_silent          a loopback server that takes connections and never
#                         answers; sets SILENT_PORT (stops with the test)
#   close_window ID       asks the window to close the way a window manager's
#                         close button does (WM_DELETE_WINDOW)
#   wait_exit S           waits up to S seconds for the application to end;
#                         fails when it is still running, else sets APP_STATUS
#   region_deviation NAME GEOMETRY
#                         standard deviation of a region of a screenshot
#                         (0 for a flat colour)
set -euo pipefail
# A step that stops the script without a message of its own (a `read` at the
# end of its input, a bare `[ ... ]`) still says where it stopped. Only the
# script's own shell reports: a failing command inside $( ) is often meant.
set -E
trap 'status=$?; [ "$BASH_SUBSHELL" -eq 0 ] && echo "stopped at ${BASH_SOURCE[0]##*/}:$LINENO: $BASH_COMMAND (status $status)" >&2' ERR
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
# The update checks never reach the real site: unless a script serves its own
# manifest, they go to a loopback port where nothing listens.
export TAVERO_TEST_SITE_URL="${TAVERO_TEST_SITE_URL:-http://127.0.0.1:9/}"

APP_PID=""
# Where the application started by start_app lists its named items (see
# app/app/test_geometry_dump.h): name, x, y, width, height in window
# coordinates, tab-separated, rewritten every 250 ms while they change.
GEOMETRY="$ARTIFACTS/geometry.tsv"
start_app() {
  rm -f "$GEOMETRY"
  # A new profile is asked once which home layout it wants, after its first
  # list. Scripts about other things answer before it comes with the classic
  # layout (HOME_VIEW=enhanced for the gallery); LAYOUT_OFFER=ask leaves it
  # to come.
  if [ "${LAYOUT_OFFER:-answer}" = answer ]; then
    if [ -z "${TAVERO_TEST_COMMANDS:-}" ]; then
      TAVERO_TEST_COMMANDS="$ARTIFACTS/start-commands.$RANDOM$RANDOM"
      : >"$TAVERO_TEST_COMMANDS"
      export TAVERO_TEST_COMMANDS
    fi
    echo "home-view ${HOME_VIEW:-classic}" >>"$TAVERO_TEST_COMMANDS"
  fi
  TAVERO_TEST_GEOMETRY="$GEOMETRY" "$TAVERO_BIN" "$@" >"$ARTIFACTS/app.log" 2>&1 &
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
SERVER_PID=""
serve_folder() {
  rm -f "$ARTIFACTS/port"
  python3 - "$1" "$ARTIFACTS/port" <<'PY' >"$ARTIFACTS/server.log" 2>&1 &
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2] + ".part", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.replace(sys.argv[2] + ".part", sys.argv[2])
server.serve_forever()
PY
  SERVER_PID=$!
  PORT=$(server_port "$ARTIFACTS/port" "$ARTIFACTS/server.log" "the test's HTTP server") || return 1
}
# The port a server started in the background wrote to FILE (waiting up to
# 10 s for it); else its LOG on stderr and a failure. Arguments: FILE LOG NAME.
server_port() {
  local i
  for i in $(seq 1 100); do [ -s "$1" ] && break; sleep 0.1; done
  if [ ! -s "$1" ]; then
    echo "$3 did not start:" >&2
    cat "$2" >&2
    return 1
  fi
  cat "$1"
}
SILENT_PID=""
serve_silent() {
  rm -f "$ARTIFACTS/silent-port"
  python3 - "$ARTIFACTS/silent-port" <<'PY' >"$ARTIFACTS/silent.log" 2>&1 &
import os, socket, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(64)
with open(sys.argv[1] + ".part", "w") as f:
    f.write(str(server.getsockname()[1]))
os.replace(sys.argv[1] + ".part", sys.argv[1])
held = []  # kept open, never answered
while True:
    connection, _ = server.accept()
    held.append(connection)
    print("connection", flush=True)
PY
  SILENT_PID=$!
  SILENT_PORT=$(server_port "$ARTIFACTS/silent-port" "$ARTIFACTS/silent.log" "the test's silent server") || return 1
}
close_window() {
  python3 - "$1" <<'PY'
import ctypes, sys
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
x11.XFlush.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no display")
event = Event()
event.xclient.type = 33  # ClientMessage
event.xclient.window = int(sys.argv[1])
event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
x11.XSendEvent(display, int(sys.argv[1]), 0, 0, ctypes.byref(event))
x11.XFlush(display)
PY
}
wait_exit() {
  local tenths=$(($1 * 10)) i
  for i in $(seq 1 "$tenths"); do
    if ! kill -0 "$APP_PID" 2>/dev/null; then
      APP_STATUS=0
      wait "$APP_PID" || APP_STATUS=$?
      APP_PID=""
      return 0
    fi
    sleep 0.1
  done
  echo "the application still runs $1 s after it was asked to end" >&2
  return 1
}
wait_log() {
  local pattern=$1 seconds=${2:-20} i
  for i in $(seq 1 $((seconds * 10))); do
    grep -qE -- "$pattern" "$ARTIFACTS/app.log" && return 0
    sleep 0.1
  done
  echo "no '$pattern' in the log after ${seconds} s" >&2
  cat "$ARTIFACTS/app.log" >&2
  return 1
}
# The main window at the screen's top left, with the keyboard focus; its id
# is left in `window`.
show_window() {
  wait_window "Tavero.TV" || return 1
  window=$(xdotool search --name "^Tavero.TV\$" | head -1)
  xdotool windowmove --sync "$window" 0 0 || true
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  sleep 0.5
}
# Fills the welcome screen's add-source form (typing starts in the name
# field, Tab moves to the link) and sends it with Return.
add_source() {
  xdotool type --delay 20 "$1"
  xdotool key Tab
  xdotool type --delay 10 "$2"
  xdotool key Return
}
# Media for the loopback servers, made at test time: a live stream
# (MPEG-TS) and a film (MP4 with its index first, so it plays without range
# requests). Arguments: FILE SECONDS [WIDTHxHEIGHT].
make_live_stream() {
  ffmpeg -loglevel error -y -f lavfi -i "testsrc=size=${3:-640x360}:rate=25" -f lavfi -i "sine=frequency=440" \
    -t "$2" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -f mpegts "$1"
}
make_film() {
  ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=${3:-640x360}:rate=25" -f lavfi -i "sine=frequency=660" \
    -t "$2" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -movflags +faststart "$1"
}
# Serves DIR and writes DIR/list.m3u from DIR/list.tmpl, its PORT replaced by
# the server's port; LIST_URL is the list's address.
serve_playlist() {
  serve_folder "$1" || return 1
  sed "s/PORT/$PORT/g" "$1/list.tmpl" >"$1/list.m3u"
  LIST_URL="http://127.0.0.1:$PORT/list.m3u"
}
click() { xdotool mousemove --sync "$1" "$2" click 1; sleep "${3:-${CLICK_PAUSE:-0.4}}"; }
# "x y width height" of the item named $1 in the latest dump, or nothing.
item_geometry() {
  [ -f "$GEOMETRY" ] || return 0
  awk -F'\t' -v name="$1" '$1 == name { print $2, $3, $4, $5; exit }' "$GEOMETRY"
}
wait_item() {
  local name=$1 seconds=${2:-20} i
  for i in $(seq 1 $((seconds * 10))); do
    [ -n "$(item_geometry "$name")" ] && return 0
    if [ -n "$APP_PID" ] && ! kill -0 "$APP_PID" 2>/dev/null; then
      echo "the application ended while waiting for item '$name':" >&2
      cat "$ARTIFACTS/app.log" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "no item '$name' after ${seconds} s; the items shown:" >&2
  cat "$GEOMETRY" >&2 2>/dev/null || true
  return 1
}
# Waits up to 5 s for an item to leave the window.
gone() {
  local name=$1 i
  for i in $(seq 1 50); do [ -z "$(item_geometry "$name")" ] && return 0; sleep 0.1; done
  echo "item '$name' is still shown" >&2
  return 1
}
# The item's geometry once the items hold still (an item that slides or fades
# in is clicked where it stops): the application rewrites the dump within
# 250 ms of any change, so a dump 0.3 s old shows the items as they are. Waits
# up to 6 s for that.
settled_geometry() {
  local name=$1 now i
  wait_item "$name" || return 1
  for i in $(seq 1 60); do
    awk -v m="$(stat -c %.3Y "$GEOMETRY")" -v n="$(date +%s.%3N)" 'BEGIN { exit !(n - m >= 0.3) }' && break
    sleep 0.1
  done
  now=$(item_geometry "$name")
  [ -n "$now" ] || { echo "item '$name' went away" >&2; return 1; }
  echo "$now"
}
# The main window's id, for scripts that did not set `window`.
main_window() {
  [ -n "${window:-}" ] || window=$(xdotool search --onlyvisible --name "^Tavero.TV\$" | head -1)
}
click_item() {
  local name=$1 x y w h
  read -r x y w h < <(settled_geometry "$name") || return 1
  [ -n "${h:-}" ] || return 1
  main_window
  xdotool mousemove --window "$window" --sync $((x + w / 2)) $((y + h / 2)) click 1
  sleep "${2:-${CLICK_PAUSE:-0.4}}"
}
item_region() {
  local name=$1 inset=${2:-0} x y w h wx wy
  read -r x y w h < <(settled_geometry "$name") || return 1
  [ -n "${h:-}" ] || return 1
  main_window
  wx=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *\([0-9-]*\).*/\1/p')
  wy=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *\([0-9-]*\).*/\1/p')
  echo "$((w - 2 * inset))x$((h - 2 * inset))+$((wx + x + inset))+$((wy + y + inset))"
}
region_deviation() {
  convert "$ARTIFACTS/$1.png" -crop "$2" +repage -colorspace gray -format '%[fx:standard_deviation]' info:
}
# Which way the chevron drawn light on dark in region $2 of screenshot $1
# points: "right" when its tip (the first ink of its middle row) lies right
# of the start of its top stroke, "left" when left of it, "none" without one.
chevron_direction() {
  convert "$ARTIFACTS/$1.png" -crop "$2" +repage -colorspace gray -threshold 50% txt:- |
    awk -F'[,: ]+' '
      NR > 1 && /#FFFFFF/ {
        if (top == "" || $2 < top) top = $2
        if (bottom == "" || $2 > bottom) bottom = $2
        if (!($2 in first) || $1 < first[$2]) first[$2] = $1
      }
      END {
        if (top == "" || bottom - top < 4) { print "none"; exit }
        middle = int((top + bottom) / 2)
        while (!(middle in first)) ++middle
        print (first[middle] > first[top] ? "right" : "left")
      }'
}
end_test() {
  stop_app
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; fi
  if [ -n "$SILENT_PID" ]; then kill "$SILENT_PID" 2>/dev/null || true; fi
}
trap end_test EXIT

# shellcheck source=/dev/null
source "$script"
