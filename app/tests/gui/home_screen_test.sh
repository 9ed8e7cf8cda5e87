# The main road through the home screen against a loopback server: add a
# playlist source, the home lists its categories and channels, the search
# narrows the list, a live channel plays real video in the player pane, and
# switching to a film and away from it hands the film's progress to the
# library.
SRV="$ARTIFACTS/srv"
mkdir -p "$SRV/live/u/p" "$SRV/movie/u/p"
make_live_stream "$SRV/live/u/p/stream.ts" 120
make_film "$SRV/movie/u/p/film.mp4" 300

{
  echo "#EXTM3U"
  n=1
  for group in News Sports Kids; do
    for i in $(seq -w 1 10); do
      echo "#EXTINF:-1 tvg-id=\"ch$n\" group-title=\"$group\",$group Channel $i"
      echo "http://127.0.0.1:PORT/live/u/p/$n.ts"
      ln -sf stream.ts "$SRV/live/u/p/$n.ts"
      n=$((n + 1))
    done
  done
  for f in 101 102; do
    echo "#EXTINF:-1 group-title=\"Action\",Test Film $f"
    echo "http://127.0.0.1:PORT/movie/u/p/$f.mp4"
    ln -sf film.mp4 "$SRV/movie/u/p/$f.mp4"
  done
} > "$SRV/list.tmpl"

serve_playlist "$SRV"

start_app
show_window
wait_log "ruta: welcome"
screenshot welcome

add_source "Loopback" "$LIST_URL"
wait_log "ruta: home" 30
# The window's own layout at 1280x720: one-row top bar (64 px), sidebar
# (296 px), player pane (300 px high) over the channel list.
TAB_MOVIES="640 32"
SEARCH_FIELD="700 393"
FIRST_ROW="700 450"
SECOND_ROW="700 510"
# The film panel's rows are 76 px, under the search field and the count.
FILM_ROW1="700 474"
FILM_ROW2="700 550"
SIDEBAR_REGION="296x400+0+140"
PLAYER_REGION="440x230+335+100"

# Three categories and their thirty channels are listed.
wait_log "home: lists ready: 30 live, 2 films, 0 series, 6 views" 30
sleep 1
screenshot home-listed
dev=$(region_deviation home-listed "$SIDEBAR_REGION")
echo "sidebar deviation: $dev"
awk -v d="$dev" 'BEGIN { exit !(d > 0.02) }'

# Search narrows the list to the matching channels.
click $SEARCH_FIELD
xdotool type --delay 30 "Sports Channel 0"
wait_log "home: list search: 9 of 30" 10
sleep 0.5
screenshot home-search

# A live channel plays: the pane shows varied pixels of the test picture.
click $FIRST_ROW 1
dev=0
for i in $(seq 1 60); do
  screenshot home-playing
  dev=$(region_deviation home-playing "$PLAYER_REGION")
  awk -v d="$dev" 'BEGIN { exit !(d > 0.1) }' && break
  sleep 0.5
done
echo "player pane deviation: $dev"
awk -v d="$dev" 'BEGIN { exit !(d > 0.1) }'

# The films tab: a film plays for a few seconds, then the other film takes
# its place, and the first one's progress goes to the library first.
click $TAB_MOVIES
click $FILM_ROW1 6
screenshot home-film
click $FILM_ROW2 2
wait_log "progress handed to the library: movie:101 at [1-9]" 20
screenshot home-film-switched

# Below 900 px the sidebar moves into a drawer behind the menu button and
# the pane shows the video alone.
xdotool windowsize --sync "$window" 860 700 || true
sleep 1
screenshot home-narrow
stop_app
