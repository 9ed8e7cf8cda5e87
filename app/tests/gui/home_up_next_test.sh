# Up next in the home's player pane: a film that reaches its end shows the
# card of the next film of its category, and when the 30 s countdown runs
# out the next film plays through the home's own selection.
SRV="$ARTIFACTS/srv"
mkdir -p "$SRV/movie/u/p"
# A short film, so its end comes quickly.
make_film "$SRV/movie/u/p/film.mp4" 8
{
  echo "#EXTM3U"
  echo "#EXTINF:-1 group-title=\"News\",News Channel 1"
  echo "http://127.0.0.1:PORT/live/u/p/1.ts"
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
add_source "Loopback" "$LIST_URL"
wait_log "shell: route home" 30
wait_log "home: lists ready: 1 live, 2 films, 0 series" 30
sleep 1

# The films tab; the first film plays in the pane (beside the sidebar) until
# its end.
click_item tab-movies 1
click_item movie-movie:101 1
wait_log "home: up next after movie:101: movie:102" 40
sleep 1.5
screenshot up-next-card
# The card stands over the picture: the pane's picture frame (24 px in from
# its edges) is not flat.
dev=$(region_deviation up-next-card "$(item_region player-frame 24)")
echo "pane with the card: $dev"
awk -v d="$dev" 'BEGIN { exit !(d > 0.05) }'
# The countdown ends and the next film plays as a selection of the home.
wait_log "home: the player picked movie:102" 50
stop_app
