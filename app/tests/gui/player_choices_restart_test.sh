# The player's choices outlive a restart of the real player: while a film
# plays in the home's pane the user picks the zoom fit and the second audio
# track (German); after quitting and starting again, another film opens with
# the zoom fit and its German track. The desktop's setting that turns
# animations off is read at start (the welcome animation's log line).
SRV="$ARTIFACTS/srv"
mkdir -p "$SRV/movie/u/p"
# Two films, each with an English and a German audio track (the English one
# first, so it plays unless a choice says otherwise).
two_track_film() {
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=640x360:rate=25" \
    -f lavfi -i "sine=frequency=$2" -f lavfi -i "sine=frequency=$3" -t 120 \
    -map 0:v -map 1:a -map 2:a -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -c:a aac \
    -metadata:s:a:0 language=eng -metadata:s:a:1 language=ger "$1"
}
two_track_film "$SRV/movie/u/p/101.mkv" 440 660
two_track_film "$SRV/movie/u/p/102.mkv" 550 770
{
  echo "#EXTM3U"
  for f in 101 102; do
    echo "#EXTINF:-1 group-title=\"Action\",Test Film $f"
    echo "http://127.0.0.1:PORT/movie/u/p/$f.mkv"
  done
} > "$SRV/list.tmpl"
serve_playlist "$SRV"

# The desktop asks for no animations (GSettings in a key file of this test).
export GSETTINGS_BACKEND=keyfile
mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
printf '[org/gnome/desktop/interface]\nenable-animations=false\n' >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"

# Moves the pointer over the player's picture, which shows its controls.
show_controls() {
  local x y w h
  read -r x y w h < <(settled_geometry player-frame)
  xdotool mousemove --window "$window" $((x + w / 2)) $((y + h / 2))
  sleep 0.2
  xdotool mousemove --window "$window" $((x + w / 2 + 10)) $((y + h / 2 + 10))
  sleep 0.3
}
# Picks an entry of one of the player's menus (full screen has room for
# them). The controls hide again after a while without pointer movement, so
# a click that found them gone is tried once more.
choose() {
  local attempt i
  for attempt in 1 2 3; do
    show_controls
    click_item "$1" 0.8
    for i in $(seq 1 30); do
      [ -n "$(item_geometry "$2")" ] && break
      sleep 0.1
    done
    if [ -n "$(item_geometry "$2")" ]; then
      click_item "$2" 0.8
      return 0
    fi
    echo "menu $1 did not open (attempt $attempt)"
    screenshot "menu-$1-attempt-$attempt"
  done
  echo "no entry '$2' in menu $1" >&2
  return 1
}

start_app
show_window
wait_log "Animación de la bienvenida: reduceMotion" 10
wait_log "shell: route welcome"
add_source "Loopback" "$LIST_URL"
wait_log "shell: route home" 30
wait_log "home: lists ready: 0 live, 2 films, 0 series" 30
sleep 1
click_item tab-movies 1
click_item movie-movie:101 1
wait_log "player: state: fit original, audio en of 2 tracks" 30
# The pane is too narrow for the menus: the full-screen player has them.
show_controls
click_item player-fullscreen-toggle 1.5
choose fit-menu fit-zoom
wait_log "player: state: fit zoom, audio en of 2 tracks" 10
# The second audio track is the German one (mpv numbers tracks from 1).
choose tracks-menu audio-2
wait_log "player: state: fit zoom, audio de of 2 tracks" 10
screenshot first-run
# Time for the store to write the last choice before the player ends.
sleep 2
stop_app
mv "$ARTIFACTS/app.log" "$ARTIFACTS/first-run.log"

start_app
show_window
wait_log "shell: route home" 30
wait_log "home: lists ready: 0 live, 2 films, 0 series" 30
sleep 1
click_item tab-movies 1
click_item movie-movie:102 1
# The other film opens with the zoom fit and its German track.
wait_log "player: state: fit zoom, audio de of 2 tracks" 30
if grep -q "player: state: fit original" "$ARTIFACTS/app.log"; then
  echo "the second run showed the original fit first" >&2
  exit 1
fi
sleep 2
screenshot second-run
stop_app
