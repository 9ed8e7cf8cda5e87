# The library panels of the home against a loopback server: the films tab
# shows the film panel with its count; a film played past 15 s comes back
# as a continue-watching card once another film takes its place; the
# history view lists both; the series tab lists the series, which opens on
# its episode list with season chips; an empty favourites view shows its
# own text; in Arabic the panels mirror.
#
# The continue row needs a list area of 460 px, more than a 720 px screen
# leaves under the player pane: this test runs on its own taller display.
SRV="$ARTIFACTS/srv"
mkdir -p "$SRV/live/u/p" "$SRV/movie/u/p" "$SRV/series/u/p"
make_live_stream "$SRV/live/u/p/stream.ts" 60 320x180
make_film "$SRV/movie/u/p/film.mp4" 300 320x180
{
  echo "#EXTM3U"
  for n in 1 2 3; do
    echo "#EXTINF:-1 group-title=\"News\",News Channel $n"
    echo "http://127.0.0.1:PORT/live/u/p/$n.ts"
    ln -sf stream.ts "$SRV/live/u/p/$n.ts"
  done
  for f in 101 102 103; do
    echo "#EXTINF:-1 group-title=\"Action\",Test Film $f"
    echo "http://127.0.0.1:PORT/movie/u/p/$f.mp4"
    ln -sf film.mp4 "$SRV/movie/u/p/$f.mp4"
  done
  for e in "201 S01E01" "202 S01E02" "203 S02E01"; do
    set -- $e
    echo "#EXTINF:-1 group-title=\"Drama\",Harbour Lights $2"
    echo "http://127.0.0.1:PORT/series/u/p/$1.mp4"
    ln -sf ../../../movie/u/p/film.mp4 "$SRV/series/u/p/$1.mp4"
  done
} > "$SRV/list.tmpl"

serve_playlist "$SRV"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$ARTIFACTS/display" 2>"$ARTIFACTS/xvfb.log" &
XVFB_PID=$!
trap 'end_test; kill $XVFB_PID 2>/dev/null || true' EXIT
for i in $(seq 1 50); do [ -s "$ARTIFACTS/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$ARTIFACTS/display")"

CLICK_PAUSE=0.5
# The mean brightness of a region (to tell which side of a row holds text).
brightness() {
  convert "$ARTIFACTS/$1.png" -crop "$2" +repage -colorspace gray -format '%[fx:mean]' info:
}
# The window fills this test's taller display.
show_tall_window() {
  show_window
  xdotool windowsize --sync "$window" 1280 1024 || true
  sleep 0.3
}

start_app
show_tall_window
wait_log "shell: route welcome"
add_source "Loopback" "$LIST_URL"
wait_log "shell: route home" 30
wait_log "home: lists ready: 3 live, 3 films, 1 series" 30

# The films tab: the film panel with its three films, no continue row yet.
click_item tab-movies
wait_log "home: list panel: movies \(3 items, 0 continue cards\)"
sleep 1
screenshot films
dev=$(region_deviation films "$(item_region library-count)"); echo "count deviation: $dev"
awk -v d="$dev" 'BEGIN { exit !(d > 0.02) }'

# The first film plays past 15 s: the periodic save puts it in progress and
# the continue row appears above the list.
click_item movie-movie:101
wait_log "home: continue row shown: 1 cards" 90
sleep 1
screenshot films-continue
dev=$(region_deviation films-continue "$(item_region continue-row)"); echo "continue row deviation: $dev"
awk -v d="$dev" 'BEGIN { exit !(d > 0.05) }'
# Another film takes its place (its row now stands under the continue row):
# the first one's progress is saved and its card stays.
click_item movie-movie:102 2
wait_log "progress handed to the library: movie:101 at (1[5-9]|[2-9][0-9])" 20
screenshot films-switched

# The history view (third entry of the sidebar) lists both films.
click_item sidebar-row-2
wait_log "home: list panel: history \(2 items"
sleep 1
screenshot history

# The series tab: one series; it opens on its first season's episodes.
click_item tab-series
wait_log "home: list panel: series \(1 items"
sleep 1
screenshot series
click_item "series-show:harbour lights"
wait_log "home: episode list: 2 episodes, season 1"
sleep 1
screenshot episodes
# The second season chip lists season 2.
click_item season-2
wait_log "home: episode list: 1 episodes, season 2"
sleep 1
screenshot episodes-season2

# The favourites view of the films tab is empty: its own text.
click_item tab-movies
click_item sidebar-row-1
wait_log "home: list panel: empty \(0 items"
sleep 1
screenshot films-favorites-empty
stop_app

# Arabic: the same home mirrored; the continue card is still there.
export LANG=C.UTF-8
unset LC_ALL LC_MESSAGES
export LANGUAGE=ar
: > "$ARTIFACTS/app.log"
start_app
show_tall_window
wait_log "home: lists ready" 30
click_item tab-movies
wait_log "home: list panel: movies \(3 items, 1 continue cards\)"
sleep 1
screenshot films-ar
# The tabs are mirrored too: the series tab sits left of the films tab.
read -r series_x _ < <(item_geometry tab-series)
read -r films_x _ < <(item_geometry tab-movies)
echo "tabs: series at x $series_x, films at x $films_x"
[ "$series_x" -lt "$films_x" ] || { echo "the tabs are not mirrored" >&2; exit 1; }
click_item tab-series
wait_log "home: list panel: series"
sleep 1
screenshot series-ar
stop_app
