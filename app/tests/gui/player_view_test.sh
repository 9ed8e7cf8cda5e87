# The player view in a pop-out window with the real engine: it plays a
# loopback stream, shows its controls on hover and the statistics panel on I,
# enters the desktop's full screen with F and leaves it with Escape, and the
# stream keeps playing throughout without being opened again.
# The desktop's full screen is the window manager's to grant: run one for
# this test (the display is shared with the other GUI tests, which run
# serially, and it goes when the test ends).
command -v openbox >/dev/null || { echo "openbox is needed for the full-screen test" >&2; exit 1; }
openbox --sm-disable >"$ARTIFACTS/openbox.log" 2>&1 &
wm_pid=$!

media="$ARTIFACTS/media"
# A film by its address (/movie/...), so the view shows its seek bar.
mkdir -p "$media/movie/u/p"
ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i testsrc=size=640x360:rate=25:duration=60 -f lavfi -i sine=frequency=440:duration=60 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 25 -c:a aac -shortest "$media/movie/u/p/film.mkv"

python3 -u -m http.server --bind 127.0.0.1 0 --directory "$media" >"$ARTIFACTS/http.log" 2>&1 &
server_pid=$!
trap 'stop_app; kill "$server_pid" "$wm_pid" 2>/dev/null || true' EXIT
port=""
for _ in $(seq 1 50); do
  port=$(sed -n 's/.*port \([0-9][0-9]*\).*/\1/p' "$ARTIFACTS/http.log" | head -n1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "test server did not start" >&2; exit 1; }

request_dir=$(mktemp -d "${TMPDIR:-/tmp}/taverotv_player_XXXXXX")
printf '{"name":"Player test","url":"http://127.0.0.1:%s/movie/u/p/film.mkv","locale":"en"}' "$port" \
  >"$request_dir/request.json"
start_app "--pop-out=$request_dir/request.json" "--window-title=Player test" "--window-pos=40,40"
wait_window "Player test"
# The window of that title that has the requested size (the toolkit keeps
# a small helper window of the same title).
window_id=""
for id in $(xdotool search --name '^Player test$'); do
  if xdotool getwindowgeometry "$id" | grep -q 'Geometry: 640x360'; then window_id=$id; break; fi
done
[ -n "$window_id" ] || { echo "no 640x360 player window" >&2; exit 1; }
# Where the window manager put the window's inside.
wx=$(xwininfo -id "$window_id" | sed -n 's/.*Absolute upper-left X: *\([0-9-]*\).*/\1/p')
wy=$(xwininfo -id "$window_id" | sed -n 's/.*Absolute upper-left Y: *\([0-9-]*\).*/\1/p')
echo "window at $wx,$wy"
at() { echo "$1x$2+$((wx + $3))+$((wy + $4))"; }

region() { convert "$ARTIFACTS/$1.png" -crop "$2" +repage -format '%[fx:standard_deviation] %[fx:mean]\n' info:; }
geometry() { xdotool getwindowgeometry "$window_id" | sed -n 's/.*Geometry: \([0-9]*x[0-9]*\).*/\1/p'; }
# Two screenshots of the picture taken a second apart differ while the
# stream plays (the test picture's colour band moves with every frame).
playing() {
  screenshot "$1-a"; sleep 1; screenshot "$1-b"
  local changed
  changed=$(compare -metric AE -crop "$2" "$ARTIFACTS/$1-a.png" "$ARTIFACTS/$1-b.png" null: 2>&1 || true)
  echo "$1: $changed pixels changed"
  awk -v c="$changed" 'BEGIN { exit !(c > 500) }'
}

# Real video pixels.
deviation=0
for _ in $(seq 1 40); do
  screenshot start
  read -r deviation _ < <(region start "$(at 640 360 0 0)")
  awk -v d="$deviation" 'BEGIN { exit !(d > 0.1) }' && break
  sleep 0.25
done
awk -v d="$deviation" 'BEGIN { exit !(d > 0.1) }' || { echo "no video in the window" >&2; cat "$ARTIFACTS/app.log" >&2; exit 1; }

# The controls while the pointer is over the picture.
xdotool mousemove --window "$window_id" 320 200
sleep 0.3
xdotool mousemove --window "$window_id" 330 210
sleep 0.5
screenshot controls
xdotool windowactivate --sync "$window_id"
# Keys go to the active window, as a user's would.
key() { xdotool key "$1"; }

# I opens the statistics panel in the top-left corner: a dark panel over
# the bright test picture.
read -r _ before < <(region controls "$(at 300 120 22 80)")
key i
sleep 1.5
screenshot stats
read -r _ after < <(region stats "$(at 300 120 22 80)")
echo "stats corner mean: $before -> $after"
awk -v b="$before" -v a="$after" 'BEGIN { exit !(a < b - 0.15) }' || { echo "no statistics panel" >&2; exit 1; }
key i

# F: the desktop's full screen; Escape: back to the window's own size.
[ "$(geometry)" = "640x360" ] || { echo "unexpected window size $(geometry)" >&2; exit 1; }
key f
for _ in $(seq 1 40); do [ "$(geometry)" = "1280x720" ] && break; sleep 0.1; done
echo "full screen geometry: $(geometry)"
[ "$(geometry)" = "1280x720" ] || { echo "window did not enter full screen" >&2; exit 1; }
sleep 0.5
screenshot fullscreen
playing fullscreen-playing 1200x50+40+550 || { echo "stopped playing in full screen" >&2; exit 1; }
key Escape
for _ in $(seq 1 40); do [ "$(geometry)" = "640x360" ] && break; sleep 0.1; done
echo "window geometry after Escape: $(geometry)"
[ "$(geometry)" = "640x360" ] || { echo "window did not leave full screen" >&2; exit 1; }
sleep 0.5
screenshot windowed
playing windowed-playing "$(at 600 25 20 278)" || { echo "stopped playing after full screen" >&2; exit 1; }

# The controller kept its stream: it was requested once.
requests=$(grep -c 'GET /movie/u/p/film.mkv' "$ARTIFACTS/http.log" || true)
echo "stream requests: $requests"
[ "$requests" = 1 ] || { echo "the stream was opened again" >&2; exit 1; }
stop_app
