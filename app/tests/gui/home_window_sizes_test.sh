# The home at window widths of 1280, 800 and 360 px, in English and Arabic,
# against a loopback server:
# - at 360 px the tabs and the reload and settings buttons lie whole inside
#   the window (the top bar wraps onto two lines and stretches the tabs);
# - at 800 px the information beside the video has a size and shows text;
# - a larger window gives a larger video.
# Pictures of each width and language are kept for review, and one of a
# film's panel at 1000 px, where it puts its details under the poster.
#
# The window grows past a 1280 x 720 screen here: this test runs on its own
# larger display.
SRV="$ARTIFACTS/srv"
mkdir -p "$SRV/live/u/p" "$SRV/movie/u/p"
make_live_stream "$SRV/live/u/p/stream.ts" 60 320x180
make_film "$SRV/movie/u/p/film.mp4" 60 320x180
{
  echo "#EXTM3U"
  for n in 1 2 3 4; do
    echo "#EXTINF:-1 group-title=\"News\",News Channel $n"
    echo "http://127.0.0.1:PORT/live/u/p/$n.ts"
    ln -sf stream.ts "$SRV/live/u/p/$n.ts"
  done
  echo "#EXTINF:-1 group-title=\"Action\",Test Film 101"
  echo "http://127.0.0.1:PORT/movie/u/p/101.mp4"
  ln -sf film.mp4 "$SRV/movie/u/p/101.mp4"
} > "$SRV/list.tmpl"
serve_playlist "$SRV"

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$ARTIFACTS/display" 2>"$ARTIFACTS/xvfb.log" &
XVFB_PID=$!
trap 'end_test; kill $XVFB_PID 2>/dev/null || true' EXIT
for i in $(seq 1 50); do [ -s "$ARTIFACTS/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$ARTIFACTS/display")"
export LANG=C.UTF-8
unset LC_ALL LC_MESSAGES

# Resizes the main window and waits until the dump shows the new layout.
size_window() {
  xdotool windowsize --sync "$window" "$1" "$2" || true
  sleep 1.5
  settled_geometry home-top-bar >/dev/null
}
# A picture of the window alone.
snap() { import -window "$window" "$ARTIFACTS/$1.png"; }
# Fails unless the item lies whole inside a window of W x H and is at least
# FULL_W x FULL_H. The dump gives only the part of an item that shows, so an
# item cut by the window's edge ends on that edge: a whole one keeps clear.
inside() {
  local name=$1 w=$2 h=$3 full_w=$4 full_h=$5 x y iw ih
  read -r x y iw ih < <(settled_geometry "$name")
  echo "$name at ${w}x$h: $x $y $iw $ih (at least $full_w x $full_h)"
  [ "$x" -ge 1 ] && [ "$y" -ge 1 ] && [ $((x + iw)) -le $((w - 1)) ] && [ $((y + ih)) -le $((h - 1)) ] &&
    [ "$iw" -ge "$full_w" ] && [ "$ih" -ge "$full_h" ]
}
frame_width() { settled_geometry player-frame | awk '{ print $3 }'; }

check_sizes() {
  local lang=$1 sw sh rw rh fw_small fw_large dev
  size_window 1280 720
  snap "home-1280-$lang"
  read -r _ _ sw sh < <(settled_geometry settings-button)
  read -r _ _ rw rh < <(settled_geometry reload-button)
  fw_small=$(frame_width)

  # The video grows with the window.
  size_window 1600 900
  fw_large=$(frame_width)
  echo "$lang: video $fw_small px wide at 1280 px, $fw_large px at 1600 px"
  [ "$fw_large" -gt $((fw_small + 100)) ]

  # 800 px: the information beside the video has a size and shows text.
  size_window 800 600
  snap "home-800-$lang"
  read -r _ _ iw ih < <(settled_geometry channel-info)
  echo "$lang: information at 800 px: ${iw}x$ih"
  [ "$iw" -gt 200 ] && [ "$ih" -gt 100 ]
  dev=$(region_deviation "home-800-$lang" "$(item_region channel-info)")
  echo "$lang: information deviation at 800 px: $dev"
  awk -v d="$dev" 'BEGIN { exit !(d > 0.02) }'

  # 360 px: the tabs, reload and settings lie whole inside the window.
  size_window 360 640
  snap "home-360-$lang"
  inside settings-button 360 640 "$sw" "$sh"
  inside reload-button 360 640 "$rw" "$rh"
  for tab in tab-live tab-movies tab-series; do inside "$tab" 360 640 90 30; done
}

export LANGUAGE=en
start_app
show_window
wait_log "shell: route welcome"
add_source "Loopback" "$LIST_URL"
wait_log "shell: route home" 30
wait_log "home: lists ready: 4 live, 1 films, 0 series" 30
size_window 1280 720
click_item channel-row-0 2
check_sizes en

# A film's panel where it is narrower than 380 px: details under the poster.
size_window 1000 600
click_item tab-movies 1
click_item movie-movie:101 3
snap home-film-1000-en
stop_app

export LANGUAGE=ar
start_app
show_window
wait_log "shell: route home" 30
wait_log "home: lists ready: 4 live, 1 films, 0 series" 30
size_window 1280 720
click_item channel-row-0 2
check_sizes ar
