# Up next in the home's player pane: a film that reaches its end shows the
# card of the next film of its category, and when the 30 s countdown runs
# out the next film plays through the home's own selection.
SRV="$ARTIFACTS/srv"
mkdir -p "$SRV/movie/u/p"
# A short film, so its end comes quickly.
ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=640x360:rate=25" -f lavfi -i "sine=frequency=660" -t 8 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -movflags +faststart "$SRV/movie/u/p/film.mp4"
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

python3 - "$SRV" "$ARTIFACTS/port" <<'PY' >"$ARTIFACTS/server.log" 2>&1 &
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2], "w") as f:
    f.write(str(server.server_address[1]))
server.serve_forever()
PY
SERVER_PID=$!
trap 'kill $SERVER_PID 2>/dev/null || true; stop_app' EXIT
for i in $(seq 1 50); do [ -s "$ARTIFACTS/port" ] && break; sleep 0.1; done
PORT=$(cat "$ARTIFACTS/port")
sed "s/PORT/$PORT/g" "$SRV/list.tmpl" > "$SRV/list.m3u"
LIST_URL="http://127.0.0.1:$PORT/list.m3u"

wait_log() {
  local pattern=$1 seconds=${2:-20} i
  for i in $(seq 1 $((seconds * 10))); do
    grep -q -- "$pattern" "$ARTIFACTS/app.log" && return 0
    sleep 0.1
  done
  echo "no '$pattern' in the log after ${seconds} s" >&2
  cat "$ARTIFACTS/app.log" >&2
  return 1
}
click() { xdotool mousemove --sync "$1" "$2" click 1; sleep "${3:-0.4}"; }
region_deviation() {
  convert "$ARTIFACTS/$1.png" -crop "$2" +repage -colorspace gray -format '%[fx:standard_deviation]' info:
}

start_app
wait_window "Tavero.TV"
wait_log "ruta: welcome"
window=$(xdotool search --name "^Tavero.TV\$" | head -1)
xdotool windowmove --sync "$window" 0 0 || true
xdotool windowactivate --sync "$window" 2>/dev/null || true
sleep 0.5
xdotool type --delay 20 "Loopback"
xdotool key Tab
xdotool type --delay 10 "$LIST_URL"
xdotool key Return
wait_log "ruta: home" 30
wait_log "home: lists ready: 1 live, 2 films, 0 series" 30
sleep 1

# The films tab; the first film plays in the pane (300 px high, beside the
# sidebar) until its end.
TAB_MOVIES="640 32"
FIRST_ROW="700 450"
PLAYER_REGION="440x230+335+100"
click $TAB_MOVIES 1
click $FIRST_ROW 1
wait_log "home: up next after movie:101: movie:102" 40
sleep 1.5
screenshot up-next-card
# The card stands over the picture: the pane is not flat.
dev=$(region_deviation up-next-card "$PLAYER_REGION")
echo "pane with the card: $dev"
awk -v d="$dev" 'BEGIN { exit !(d > 0.05) }'
# The countdown ends and the next film plays as a selection of the home.
wait_log "home: the player picked movie:102" 50
stop_app
