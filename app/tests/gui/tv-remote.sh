# Helpers of the GUI tests of the test-only TV build (tavero-tv-test) driven
# by remote keys (xdotool), sourced by the tv_*_test.sh scripts on top of
# gui-runner.sh's own:
#   tv_serve_list LIVE FILMS SECONDS
#                         serves a list of LIVE channels "News Channel N"
#                         (/live/u/p/N.ts) and FILMS films "Test Film 10N"
#                         (/movie/u/p/10N.mp4), all made SECONDS long, over
#                         loopback HTTP (sets LIST_URL)
#   tv_start              starts the TV build with lite mode stored, on the
#                         welcome screen's TV layout, with the keyboard focus
#   tv_add_source_by_keys NAME URL
#                         from the welcome screen, adds a list by keys alone
#                         and waits for the home
#   focus_window          gives the main window the keyboard focus
#   focus_now             the item that holds the focus, as the TV navigation
#                         logs it ("tv: focus NAME")
#   wait_focus NAME       waits up to 5 s until the focus is on NAME
#   centre_of NAME        "x y" of the item's centre in the latest dump
#   move_focus_to NAME    moves the focus to NAME with arrow keys only
#                         (MOVE_LEVEL: how far apart two centres may lie and
#                         still count as one row; 24 px unless set)
#   window_origin         "x y" of the main window on the screen
#   pixel SHOT X Y        the colour RRGGBB at window point X,Y of a screenshot

tv_serve_list() {
  local live=$1 films=$2 seconds=$3 i f
  SRV="$ARTIFACTS/srv"
  mkdir -p "$SRV/live/u/p" "$SRV/movie/u/p"
  make_live_stream "$SRV/live/u/p/stream.ts" "$seconds"
  [ "$films" -eq 0 ] || make_film "$SRV/movie/u/p/film.mp4" "$seconds"
  {
    echo "#EXTM3U"
    for i in $(seq 1 "$live"); do
      echo "#EXTINF:-1 group-title=\"News\",News Channel $i"
      echo "http://127.0.0.1:PORT/live/u/p/$i.ts"
      ln -sf stream.ts "$SRV/live/u/p/$i.ts"
    done
    for i in $(seq 1 "$films"); do
      f=$((100 + i))
      echo "#EXTINF:-1 group-title=\"Action\",Test Film $f"
      echo "http://127.0.0.1:PORT/movie/u/p/$f.mp4"
      ln -sf film.mp4 "$SRV/movie/u/p/$f.mp4"
    done
  } >"$SRV/list.tmpl"
  serve_playlist "$SRV"
}

# Without a window manager, activating the window is not enough for the
# keys to go to it.
focus_window() {
  main_window
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  sleep 0.3
}

tv_start() {
  "$TAVERO_STORE_SEED" lite_mode=on
  export TAVERO_BIN="$TAVERO_TV_BIN"
  : >"$ARTIFACTS/app.log"
  start_app "$@"
  show_window
  wait_log "shell: route welcome"
  wait_item welcome-tv-intro
  sleep 1
  focus_window
}

# The first arrow lands on the form's first control (the list kind); down
# to the name field, select opens the keyboard there, type; down to the
# address, select, type; the address field takes Return and sends the form.
tv_add_source_by_keys() {
  xdotool key Down
  wait_focus kind-m3u
  xdotool key Down
  sleep 0.4
  xdotool key Return
  sleep 0.6
  xdotool type --delay 20 "$1"
  xdotool key Down
  sleep 0.4
  xdotool key Return
  sleep 0.6
  xdotool type --delay 10 "$2"
  xdotool key Return
  wait_log "shell: route home" 30
}

focus_now() {
  grep -a "tv: focus " "$ARTIFACTS/app.log" | tail -1 | sed 's/.*tv: focus //'
}
wait_focus() {
  local name=$1 i
  for i in $(seq 1 50); do
    [ "$(focus_now)" = "$name" ] && return 0
    sleep 0.1
  done
  echo "the focus is not on '$name' but on '$(focus_now)'" >&2
  return 1
}
centre_of() {
  awk -F'\t' -v name="$1" '$1 == name { printf "%d %d\n", $2 + $4 / 2, $3 + $5 / 2; exit }' "$GEOMETRY"
}
# Each step presses the arrow towards the item: up or down until level with
# it, then left or right, until the focus is there.
move_focus_to() {
  local name=$1 level=${MOVE_LEVEL:-24} step now tx ty fx fy dx dy key
  # A dialog that has just opened may still be growing into place: its
  # rows come into the dump as it does, so wait for the target and for the
  # items to hold still before taking the first step.
  settled_geometry "$name" >/dev/null || { echo "no item '$name' to move the focus to" >&2; return 1; }
  for step in $(seq 1 20); do
    now=$(focus_now)
    [ "$now" = "$name" ] && return 0
    tx=""; ty=""; fx=""; fy=""
    read -r tx ty < <(centre_of "$name") || true
    [ -n "$ty" ] || { echo "no item '$name' to move the focus to" >&2; return 1; }
    read -r fx fy < <(centre_of "$now") || true
    if [ -z "$fy" ]; then
      key=Down
    else
      dx=$((tx - fx)); dy=$((ty - fy))
      if [ $((dy < 0 ? -dy : dy)) -le "$level" ]; then
        if [ "$dx" -gt 0 ]; then key=Right; else key=Left; fi
      else
        if [ "$dy" -gt 0 ]; then key=Down; else key=Up; fi
      fi
    fi
    xdotool key "$key"
    sleep 0.35
  done
  [ "$(focus_now)" = "$name" ] || { echo "the focus did not reach '$name' (on '$(focus_now)')" >&2; return 1; }
}

window_origin() {
  local wx wy
  main_window
  wx=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *\([0-9-]*\).*/\1/p')
  wy=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *\([0-9-]*\).*/\1/p')
  echo "$wx $wy"
}
pixel() {
  local wx wy
  read -r wx wy < <(window_origin)
  convert "$ARTIFACTS/$1.png" -format "%[hex:p{$((wx + $2)),$((wy + $3))}]" info: | cut -c1-6
}
