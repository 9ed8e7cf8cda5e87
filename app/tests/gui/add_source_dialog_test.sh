# The add-source dialog of the home, as a user meets it: every "Add
# playlist…" opens an empty form (after a dismissed one and after a saved
# one); against a slow loopback server the form locks and shows the load's
# progress under its button within 300 ms, the bar growing as bytes arrive;
# a failed load returns to an editable form with its message and keeps
# nothing; editing the selected source (the controller's entry point, the one
# the settings' playlists section calls) renames it in place. Then the same
# dialog in Arabic, for the screenshots.
SRV="$ARTIFACTS/srv"
mkdir -p "$SRV"
{
  echo "#EXTM3U"
  for i in $(seq 1 6); do
    echo "#EXTINF:-1 group-title=\"News\",First $i"
    echo "http://127.0.0.1:9/first/$i.ts"
  done
} >"$SRV/list.m3u"
{
  echo "#EXTM3U"
  for i in $(seq 1 4); do
    echo "#EXTINF:-1 group-title=\"Kids\",Second $i"
    echo "http://127.0.0.1:9/second/$i.ts"
  done
} >"$SRV/second.m3u"

# Files as they are; /slow.m3u announces its length, then trickles a list
# without a single entry over about 9 s (so it ends as an empty list).
rm -f "$ARTIFACTS/port"
python3 - "$SRV" "$ARTIFACTS/port" <<'PY' >"$ARTIFACTS/server.log" 2>&1 &
import functools, http.server, os, sys, time
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path != "/slow.m3u":
            return super().do_GET()
        body = b"#EXTM3U\n" + b"".join(b"# padding line %04d of a list that never lists a channel\n" % i
                                       for i in range(600))
        self.send_response(200)
        self.send_header("Content-Type", "audio/x-mpegurl")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        step = len(body) // 45 + 1
        for start in range(0, len(body), step):
            self.wfile.write(body[start:start + step])
            self.wfile.flush()
            time.sleep(0.2)
handler = functools.partial(Handler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2] + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(sys.argv[2] + ".part", sys.argv[2])
server.serve_forever()
PY
SERVER_PID=$!
PORT=$(server_port "$ARTIFACTS/port" "$ARTIFACTS/server.log" "the test's HTTP server")
BASE="http://127.0.0.1:$PORT"

export TAVERO_TEST_COMMANDS="$ARTIFACTS/commands"
: >"$TAVERO_TEST_COMMANDS"
export LANG=C.UTF-8
unset LC_ALL LC_MESSAGES
export LANGUAGE=en

# Pixels of a screenshot region that differ from another's (a little fuzz
# for anti-aliasing; a blinking text cursor is a handful of pixels).
differing() {
  convert "$ARTIFACTS/$1.png" -crop "$3" +repage "$ARTIFACTS/diff-a.png"
  convert "$ARTIFACTS/$2.png" -crop "$3" +repage "$ARTIFACTS/diff-b.png"
  compare -metric AE -fuzz 8% "$ARTIFACTS/diff-a.png" "$ARTIFACTS/diff-b.png" null: 2>&1 | sed 's/ .*//' || true
}
# An item's screen region now, from the latest dump (see item_region).
region_now() {
  local x y w h wx wy inset=${2:-0}
  read -r x y w h < <(item_geometry "$1") || true
  [ -n "${h:-}" ] || { echo "no item '$1' now" >&2; return 1; }
  main_window
  wx=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *\([0-9-]*\).*/\1/p')
  wy=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *\([0-9-]*\).*/\1/p')
  echo "$((w - 2 * inset))x$((h - 2 * inset))+$((wx + x + inset))+$((wy + y + inset))"
}
crop() { convert "$ARTIFACTS/$1.png" -crop "$2" +repage "$ARTIFACTS/$3.png"; }
same_picture() {
  local n
  n=$(compare -metric AE -fuzz 8% "$ARTIFACTS/$1.png" "$ARTIFACTS/$2.png" null: 2>&1 | sed 's/ .*//' || true)
  echo "$1 vs $2: $n differing pixels"
  awk -v n="$n" 'BEGIN { exit !(n + 0 < 60) }'
}
open_add_dialog() {
  click_item source-picker 0.6
  click_item source-add 0.8
  wait_item source-name
  sleep 0.8
}
sources_listed() {
  click_item source-picker 0.8
  local n
  n=$(grep -c '^source-item-' "$GEOMETRY" || true)
  xdotool key Escape
  sleep 0.4
  echo "$n"
}

start_app
show_window
wait_log "shell: route welcome"
add_source "First" "$BASE/list.m3u"
wait_log "shell: route home" 30
wait_log "home: lists ready" 30
sleep 0.5

# The first "Add playlist…": a form nobody typed into.
open_add_dialog
form=$(item_region add-source-form)
screenshot form-empty-en
crop form-empty-en "$form" form-reference
# Typed into and dismissed: the next one is empty again.
click_item source-name
xdotool type --delay 10 "Not kept"
click_item kind-xtream
click_item xtream-server
xdotool type --delay 10 "panel.invalid:8080"
click_item xtream-user
xdotool type --delay 10 "someone"
click_item xtream-pass
xdotool type --delay 10 "secret"
click_item kind-m3u
screenshot form-typed
crop form-typed "$form" form-typed-crop
if same_picture form-typed-crop form-reference; then echo "typing did not show in the form" >&2; exit 1; fi
xdotool key Escape
sleep 0.6
open_add_dialog
screenshot form-reopened
crop form-reopened "$(item_region add-source-form)" form-reopened-crop
same_picture form-reopened-crop form-reference || { echo "a dismissed form's text came back" >&2; exit 1; }
click_item kind-xtream
screenshot form-reopened-xtream
click_item kind-m3u

# A slow server: the form locks and shows the progress under its button.
click_item source-name
xdotool type --delay 10 "Slow list"
click_item m3u-url
xdotool type --delay 10 "$BASE/slow.m3u"
xdotool key Return
sleep 0.3
screenshot progress-300ms
wait_item add-source-progress 5
# Regions from the latest dump as it is (the moving bar keeps it from ever
# holding still while the load runs).
sleep 0.5
title=$(region_now add-source-progress | awk -F'[x+]' '{ printf "%dx30+%d+%d", $1, $3, $4 }')
bar=$(region_now list-progress)
button=$(region_now add-source-submit 8)
screenshot form-progress-en
screenshot bar-1
# At 300 ms the block already stood where it stands now (its title row), and
# the button showed its spinner instead of a blank.
early=$(differing progress-300ms form-progress-en "$title")
echo "progress title at 300 ms: $early differing pixels"
awk -v n="$early" 'BEGIN { exit !(n + 0 < 60) }' || { echo "no progress block at 300 ms" >&2; exit 1; }
dev=$(region_deviation progress-300ms "$title")
echo "progress title at 300 ms: deviation $dev"
awk -v d="$dev" 'BEGIN { exit !(d > 0.02) }' || { echo "the progress title is blank" >&2; exit 1; }
spin=$(region_deviation progress-300ms "$button")
echo "submit button at 300 ms: deviation $spin"
awk -v d="$spin" 'BEGIN { exit !(d > 0.01) }' || { echo "blank submit button while busy" >&2; exit 1; }
# The bar fills as the bytes come in.
sleep 1.6
screenshot bar-2
m1=$(convert "$ARTIFACTS/bar-1.png" -crop "$bar" +repage -colorspace gray -format '%[fx:mean]' info:)
m2=$(convert "$ARTIFACTS/bar-2.png" -crop "$bar" +repage -colorspace gray -format '%[fx:mean]' info:)
echo "progress bar mean: $m1 -> $m2"
awk -v a="$m1" -v b="$m2" 'BEGIN { d = b - a; if (d < 0) d = -d; exit !(d > 0.01) }' \
  || { echo "the bar did not move with the bytes" >&2; exit 1; }
# The empty list fails: the message shows in the form, which is editable
# again, and nothing was kept.
wait_log "sources: the list could not be saved" 20
wait_item form-error 5
sleep 0.5
screenshot form-failed-en
if grep -q "sources: kept 2 sources" "$ARTIFACTS/app.log"; then echo "a failed source was kept" >&2; exit 1; fi
[ "$(grep -c 'sources: kept' "$ARTIFACTS/app.log")" -eq 1 ] || { echo "unexpected save" >&2; exit 1; }
click_item m3u-url
xdotool key ctrl+a
xdotool type --delay 10 "$BASE/second.m3u"
click_item source-name
xdotool key ctrl+a
xdotool type --delay 10 "Second"
click_item m3u-url
xdotool key Return
wait_log "sources: kept 2 sources: First, Second" 20
sleep 0.8
[ -z "$(item_geometry add-source-form)" ] || { echo "the dialog stayed open after saving" >&2; exit 1; }

# After a saved source the next "Add playlist…" is empty as well.
open_add_dialog
screenshot form-after-save
crop form-after-save "$(item_region add-source-form)" form-after-save-crop
same_picture form-after-save-crop form-reference || { echo "the saved source's fields came back" >&2; exit 1; }
xdotool key Escape
sleep 0.6
[ "$(sources_listed)" -eq 2 ] || { echo "expected two sources in the picker" >&2; exit 1; }

# Editing the selected source through the controller's entry point.
echo "edit-source selected" >>"$TAVERO_TEST_COMMANDS"
wait_log "sources: edit dialog asked for " 5
for _ in $(seq 1 50); do grep -q '^edit-source-' "$GEOMETRY" && break; sleep 0.1; done
grep -q '^edit-source-' "$GEOMETRY" || { echo "no edit-source-<id> form" >&2; cat "$GEOMETRY" >&2; exit 1; }
sleep 0.6
screenshot form-edit-en
click_item source-name
xdotool key ctrl+a
xdotool type --delay 10 "Renamed list"
click_item m3u-url
xdotool key Return
wait_log "sources: kept 2 sources: First, Renamed list" 20
sleep 0.6
[ "$(sources_listed)" -eq 2 ] || { echo "editing made a second source" >&2; exit 1; }
click_item source-picker 0.8
screenshot picker-after-edit
xdotool key Escape
stop_app

# The same dialog in Arabic, for the eye: empty, loading, editing.
mv "$ARTIFACTS/app.log" "$ARTIFACTS/app-en.log"
: >"$TAVERO_TEST_COMMANDS"
export LANGUAGE=ar
start_app
show_window
wait_log "shell: route home" 30
wait_log "home: lists ready" 30
sleep 0.5
open_add_dialog
screenshot form-empty-ar
click_item m3u-url
xdotool type --delay 10 "$BASE/slow.m3u"
xdotool key Return
wait_item add-source-progress 5
sleep 1
screenshot form-progress-ar
wait_log "sources: the list could not be saved" 20
sleep 0.5
screenshot form-failed-ar
xdotool key Escape
sleep 0.6
echo "edit-source selected" >>"$TAVERO_TEST_COMMANDS"
wait_log "sources: edit dialog asked for " 5
sleep 1
screenshot form-edit-ar
xdotool key Escape
sleep 0.6
# A narrow window: the dialog keeps 20 px from each side.
xdotool windowsize --sync "$window" 560 700 || true
sleep 1
echo "add-source" >>"$TAVERO_TEST_COMMANDS"
wait_log "sources: add-source dialog asked" 5
sleep 1
screenshot form-narrow-ar
