# Lite mode against a loopback server: the home has no player pane (sidebar
# and list when wide, the list alone below 900 px); selecting a film plays it
# in the full-screen player with real video, Escape leaves it, the home shows
# its list again and the film's progress has gone to the library.
SRV="$ARTIFACTS/srv"
mkdir -p "$SRV/live/u/p" "$SRV/movie/u/p"
make_live_stream "$SRV/live/u/p/stream.ts" 60
make_film "$SRV/movie/u/p/film.mp4" 300
{
  echo "#EXTM3U"
  n=1
  for group in News Sports; do
    for i in $(seq -w 1 6); do
      echo "#EXTINF:-1 group-title=\"$group\",$group Channel $i"
      echo "http://127.0.0.1:PORT/live/u/p/$n.ts"
      ln -sf stream.ts "$SRV/live/u/p/$n.ts"
      n=$((n + 1))
    done
  done
  for f in 101 102 103; do
    echo "#EXTINF:-1 group-title=\"Action\",Test Film $f"
    echo "http://127.0.0.1:PORT/movie/u/p/$f.mp4"
    ln -sf film.mp4 "$SRV/movie/u/p/$f.mp4"
  done
} > "$SRV/list.tmpl"

serve_playlist "$SRV"

# Lite mode is a stored setting that applies from the next start.
"$TAVERO_STORE_SEED" lite_mode=on
start_app
show_window
wait_log "startup: lite mode on"
wait_log "shell: route welcome"
add_source "Loopback" "$LIST_URL"
wait_log "shell: route home" 30
wait_log "home: lists ready: 12 live, 3 films, 0 series" 30
sleep 1

# Wide: sidebar, divider and the list straight under the top bar; no pane.
screenshot lite-wide
# Where the pane would stand the list's rows are: the search field and rows
# show text, not a black video frame.
dev=$(region_deviation lite-wide "900x300+320+70")
echo "list area deviation: $dev"
awk -v d="$dev" 'BEGIN { exit !(d > 0.02) }'

click_item tab-movies 1
screenshot lite-films
click_item movie-movie:101 1
wait_log "home: full-screen player opened" 10
# The full-screen route shows the film's real pixels over the whole window.
dev=0
for i in $(seq 1 60); do
  screenshot lite-fullscreen
  dev=$(region_deviation lite-fullscreen "600x300+340+200")
  awk -v d="$dev" 'BEGIN { exit !(d > 0.1) }' && break
  sleep 0.5
done
echo "full-screen deviation: $dev"
awk -v d="$dev" 'BEGIN { exit !(d > 0.1) }'
sleep 4

# Escape leaves the route: the film's progress is saved with force and the
# home shows its list again.
xdotool key Escape
wait_log "home: full-screen player closed" 10
wait_log "progress handed to the library: movie:101 at [1-9]" 10
sleep 1
screenshot lite-back
dev=$(region_deviation lite-back "600x300+340+200")
echo "list after leaving: $dev"
awk -v d="$dev" 'BEGIN { exit !(d > 0.02) }'

# The route opens again for the next selection, and only once.
click_item movie-movie:101 2
for i in $(seq 1 100); do
  [ "$(grep -c "home: full-screen player opened" "$ARTIFACTS/app.log")" -ge 2 ] && break
  sleep 0.1
done
[ "$(grep -c "home: full-screen player opened" "$ARTIFACTS/app.log")" -eq 2 ]
xdotool key Escape
for i in $(seq 1 100); do
  [ "$(grep -c "home: full-screen player closed" "$ARTIFACTS/app.log")" -ge 2 ] && break
  sleep 0.1
done
[ "$(grep -c "home: full-screen player closed" "$ARTIFACTS/app.log")" -eq 2 ]
sleep 0.5

# Below 900 px only the list is shown; the categories are in the drawer.
xdotool windowsize --sync "$window" 860 700 || true
sleep 1
screenshot lite-narrow
stop_app
