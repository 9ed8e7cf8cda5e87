# The first run of a user: the welcome screen, an M3U link typed into the
# add-source form (served by a loopback test server), the home route with the
# loaded list; the next start goes to home at once, from the saved snapshot,
# without downloading the list again.
media="$ARTIFACTS/media"
mkdir -p "$media"
{
  echo "#EXTM3U"
  for i in $(seq 1 12); do
    echo "#EXTINF:-1 group-title=\"News\",Loopback $i"
    echo "http://127.0.0.1:9/stream/$i.ts"
  done
} >"$media/list.m3u"
{
  echo "#EXTM3U"
  for i in $(seq 1 5); do
    echo "#EXTINF:-1,Second $i"
    echo "http://127.0.0.1:9/second/$i.ts"
  done
} >"$media/second.m3u"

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

wait_log() {
  local pattern=$1 i
  for i in $(seq 1 150); do
    grep -q "$pattern" "$ARTIFACTS/app.log" && return 0
    sleep 0.1
  done
  echo "no '$pattern' in the log after 15 s:" >&2
  cat "$ARTIFACTS/app.log" >&2
  return 1
}
list_downloads() { grep -c 'GET /list.m3u' "$ARTIFACTS/http.log" || true; }

start_app
wait_window "Tavero.TV"
wait_log "shell: route welcome"
window=$(xdotool search --name "^Tavero.TV\$" | head -1)
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window" 2>/dev/null || true
# The test session's keyring keeps the settings, so no store notice covers
# the form (and the restart below finds the saved source).
sleep 0.3
# Typing starts in the name field; Tab moves to the link; Return submits.
# A link the server does not know: the form shows why and nothing is saved.
xdotool type --delay 20 "Loopback list"
xdotool key Tab
xdotool type --delay 10 "127.0.0.1:$port/missing.m3u"
xdotool key Return
wait_log "sources: the list could not be saved: The server responded with error 404"
sleep 0.3
screenshot welcome-error
if grep -q "shell: route home" "$ARTIFACTS/app.log"; then echo "a failed source was kept" >&2; exit 1; fi
# The right link, typed over the wrong one.
xdotool key ctrl+a
xdotool type --delay 10 "127.0.0.1:$port/list.m3u"
screenshot welcome-filled
xdotool key Return
wait_log "shell: route home"
wait_log "home: lists ready: 12 live"
sleep 0.5
screenshot home
[ "$(list_downloads)" -eq 1 ] || { echo "expected one download of the list" >&2; cat "$ARTIFACTS/http.log" >&2; exit 1; }
stop_app

# The next start shows home directly, from the snapshot.
mv "$ARTIFACTS/app.log" "$ARTIFACTS/app-first.log"
start_app
wait_window "Tavero.TV"
wait_log "shell: route home"
sleep 0.5
screenshot home-restarted
if grep -q "shell: route welcome" "$ARTIFACTS/app.log"; then
  echo "the welcome screen showed although a source is saved" >&2
  exit 1
fi
[ "$(list_downloads)" -eq 1 ] || { echo "the list was downloaded again" >&2; cat "$ARTIFACTS/http.log" >&2; exit 1; }

# A second source through the add-source dialog of the home route (the
# playlist picker's last entry): it is loaded and selected.
window=$(xdotool search --name "^Tavero.TV\$" | head -1)
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window" 2>/dev/null || true
click_item source-picker 0.8
click_item source-add 0.5
xdotool type --delay 20 "Second list"
xdotool key Tab
xdotool type --delay 10 "127.0.0.1:$port/second.m3u"
screenshot add-source-dialog
xdotool key Return
wait_log "home: lists ready: 5 live"
sleep 0.5
screenshot home-second
stop_app
