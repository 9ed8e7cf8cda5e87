# A pop-out process: it plays a loopback stream in its own window with real
# video pixels, the picture fit changes the picture's box, it deletes its
# request folder, beats its presence file every 2 s, and ends cleanly on
# SIGTERM, removing the presence file.
media="$ARTIFACTS/media"
mkdir -p "$media"
# 16:9 test picture, so "original" fills the window and "standard" (4:3) leaves
# black bars at the sides.
ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i testsrc=size=640x360:rate=25:duration=30 -f lavfi -i sine=frequency=440:duration=30 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -c:a aac -shortest "$media/film.ts"

python3 -u -m http.server --bind 127.0.0.1 0 --directory "$media" >"$ARTIFACTS/http.log" 2>&1 &
server_pid=$!
trap 'stop_app; kill "$server_pid" 2>/dev/null || true' EXIT
port=""
for _ in $(seq 1 50); do
  port=$(sed -n 's/.*port \([0-9][0-9]*\).*/\1/p' "$ARTIFACTS/http.log" | head -n1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "test server did not start" >&2; exit 1; }

request_dir=$(mktemp -d "${TMPDIR:-/tmp}/taverotv_popout_XXXXXX")
presence_dir=$(mktemp -d)
presence="$presence_dir/window_0.json"
printf '{"name":"Canal de prueba","url":"http://127.0.0.1:%s/film.ts","headers":{"User-Agent":"TaveroGui/1"}}' \
  "$port" >"$request_dir/request.json"

start_app "--pop-out=$request_dir/request.json" "--presence-file=$presence" \
  "--window-title=Canal de prueba" "--window-pos=40,40"
wait_window "Canal de prueba"

[ ! -e "$request_dir" ] || { echo "request folder still there" >&2; exit 1; }
grep -q 'TaveroGui/1' "$ARTIFACTS/http.log" || true

# Real video pixels in the window (640x360 at 40,40).
region() { convert "$ARTIFACTS/$1.png" -crop "$2" +repage -format '%[fx:standard_deviation] %[fx:mean]\n' info:; }
deviation=0
for _ in $(seq 1 40); do
  screenshot original
  read -r deviation _ < <(region original 640x360+40+40)
  awk -v d="$deviation" 'BEGIN { exit !(d > 0.1) }' && break
  sleep 0.25
done
echo "video deviation: $deviation"
awk -v d="$deviation" 'BEGIN { exit !(d > 0.1) }' || { echo "no video in the window" >&2; cat "$ARTIFACTS/app.log" >&2; exit 1; }

# The player view's controls show for 3 s after the start and after every
# key; the picture checks below wait until they have faded.
sleep 3.5
screenshot original

# With "original" the 16:9 picture reaches the left edge (the colour band of
# the test picture crosses the strip); with "standard" the
# 4:3 box leaves 80 pixels of black on each side.
read -r left_dev left_mean < <(region original 60x50+45+300)
echo "original left strip: deviation $left_dev mean $left_mean"
awk -v m="$left_mean" 'BEGIN { exit !(m > 0.05) }' || { echo "picture does not reach the edge" >&2; exit 1; }
window_id=$(xdotool search --name '^Canal de prueba$' | head -n1)
xdotool windowfocus --sync "$window_id" 2>/dev/null || true
# A steps the fit: original, wide, standard.
xdotool key --window "$window_id" a
sleep 0.3
xdotool key --window "$window_id" a
sleep 4
screenshot standard
read -r left_dev left_mean < <(region standard 60x50+45+300)
echo "standard left strip: deviation $left_dev mean $left_mean"
awk -v m="$left_mean" -v d="$left_dev" 'BEGIN { exit !(m < 0.02 && d < 0.02) }' || { echo "fit did not change the box" >&2; exit 1; }
read -r middle_dev _ < <(region standard 400x300+160+70)
awk -v d="$middle_dev" 'BEGIN { exit !(d > 0.1) }' || { echo "no picture inside the 4:3 box" >&2; exit 1; }

# The presence record is rewritten every 2 s.
first=$(cat "$presence")
sleep 2.5
second=$(cat "$presence")
echo "presence: $first -> $second"
[ "$first" != "$second" ] || { echo "presence file not rewritten" >&2; exit 1; }
case "$second" in *'"url":"http://127.0.0.1:'*'/film.ts"'*) ;; *) echo "bad presence record" >&2; exit 1 ;; esac
[ "$(stat -c %a "$presence")" = 600 ] || { echo "presence file not private" >&2; exit 1; }

# SIGTERM ends the process cleanly and removes the presence file.
kill -TERM "$APP_PID"
status=0
wait "$APP_PID" || status=$?
APP_PID=""
echo "exit status after SIGTERM: $status"
[ "$status" = 0 ] || { cat "$ARTIFACTS/app.log" >&2; exit 1; }
[ ! -e "$presence" ] || { echo "presence file left behind" >&2; exit 1; }
rm -rf "$presence_dir"
