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
wait_log "shell: route welcome"
screenshot welcome

add_source "Loopback" "$LIST_URL"
wait_log "shell: route home" 30
# Three categories and their thirty channels are listed.
wait_log "home: lists ready: 30 live, 2 films, 0 series, 6 views" 30
sleep 1
screenshot home-listed
dev=$(region_deviation home-listed "$(item_region sidebar-list)")
echo "sidebar deviation: $dev"
awk -v d="$dev" 'BEGIN { exit !(d > 0.02) }'

# Search narrows the list to the matching channels.
click_item channel-search
xdotool type --delay 30 "Sports Channel 0"
wait_log "home: list search: 9 of 30" 10
sleep 0.5
screenshot home-search

# A live channel plays: the pane's picture frame (24 px in from its edges)
# shows varied pixels of the test picture.
click_item channel-row-0 1
player_region=$(item_region player-frame 24)
dev=0
for i in $(seq 1 60); do
  screenshot home-playing
  dev=$(region_deviation home-playing "$player_region")
  awk -v d="$dev" 'BEGIN { exit !(d > 0.1) }' && break
  sleep 0.5
done
echo "player pane deviation: $dev"
awk -v d="$dev" 'BEGIN { exit !(d > 0.1) }'

# The films tab: a film plays for a few seconds, then the other film takes
# its place, and the first one's progress goes to the library first.
click_item tab-movies
click_item movie-movie:101 6
screenshot home-film
click_item movie-movie:102 2
wait_log "progress handed to the library: movie:101 at [1-9]" 20
screenshot home-film-switched

# Below 900 px the sidebar moves into a drawer behind the menu button and
# the pane shows the video alone.
xdotool windowsize --sync "$window" 860 700 || true
sleep 1
screenshot home-narrow
stop_app
