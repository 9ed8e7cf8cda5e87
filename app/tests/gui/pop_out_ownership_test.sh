# Pop-out windows belong to the main window, not to one home screen: a
# channel moved to a pop-out keeps playing there while the last source is
# removed (the welcome screen comes back) and a source is added again; the
# new home still knows the window, and hears when it closes.
SRV="$ARTIFACTS/srv"
mkdir -p "$SRV/live/u/p"
make_live_stream "$SRV/live/u/p/stream.ts" 60
{
  echo "#EXTM3U"
  for i in 1 2; do
    echo "#EXTINF:-1 group-title=\"News\",Window Channel $i"
    echo "http://127.0.0.1:PORT/live/u/p/$i.ts"
    ln -sf stream.ts "$SRV/live/u/p/$i.ts"
  done
} >"$SRV/list.tmpl"
serve_playlist "$SRV"

export TAVERO_TEST_COMMANDS="$ARTIFACTS/commands"
: >"$TAVERO_TEST_COMMANDS"
pop_out_pid=""
trap 'end_test; [ -n "$pop_out_pid" ] && kill "$pop_out_pid" 2>/dev/null || true' EXIT

start_app
show_window
wait_log "shell: route welcome"
add_source "Windows" "$LIST_URL"
wait_log "shell: route home" 30
wait_log "home: lists ready" 30
wait_log "home: pop-out windows known: 0" 5

# Play the first channel, then move it to a window of its own.
click_item channel-row-0 2
frame=$(settled_geometry player-frame)
read -r fx fy fw fh <<<"$frame"
xdotool mousemove --window "$window" --sync $((fx + fw / 2)) $((fy + fh / 2))
sleep 0.3
xdotool mousemove --window "$window" --sync $((fx + fw / 2 + 10)) $((fy + fh / 2 + 5))
click_item player-open-in-window 1
wait_log "home: pop-out windows open: 1" 15
# The window's process (the toolkit also keeps a helper window of that title,
# without a process id).
for _ in $(seq 1 100); do
  for w in $(xdotool search --name "^Window Channel 1\$" 2>/dev/null || true); do
    pop_out_pid=$(xdotool getwindowpid "$w" 2>/dev/null || true)
    [ -n "$pop_out_pid" ] && break
  done
  [ -n "$pop_out_pid" ] && break
  sleep 0.1
done
[ -n "$pop_out_pid" ] || { echo "no pop-out window" >&2; exit 1; }
[ "$pop_out_pid" != "$APP_PID" ] || { echo "the window is not a process of its own" >&2; exit 1; }
echo "pop-out process $pop_out_pid"
sleep 1
screenshot pop-out-open
# The window's process keeps its own dump: the main window's still lists the
# main window's items, the channel's badge among them.
wait_item detached-badge 5
[ -n "$(item_geometry channel-row-0)" ] || { echo "the main window's dump lost its items" >&2; exit 1; }
for _ in $(seq 1 50); do [ -s "$GEOMETRY.pop-out-$pop_out_pid" ] && break; sleep 0.1; done
[ -s "$GEOMETRY.pop-out-$pop_out_pid" ] || { echo "the pop-out wrote no dump of its own" >&2; exit 1; }

# The last source goes (as the settings' delete does): the welcome screen.
echo "remove-source selected" >>"$TAVERO_TEST_COMMANDS"
wait_log "test: command remove-source selected" 5
for _ in $(seq 1 50); do [ "$(grep -c 'shell: route welcome' "$ARTIFACTS/app.log")" -ge 2 ] && break; sleep 0.1; done
[ "$(grep -c 'shell: route welcome' "$ARTIFACTS/app.log")" -ge 2 ] || { echo "no welcome screen after removing" >&2; exit 1; }
kill -0 "$pop_out_pid" || { echo "the pop-out ended with the home" >&2; exit 1; }
sleep 0.5

# The same list added again: the new home knows the window still open.
main_window
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 0.3
add_source "Windows again" "$LIST_URL"
for _ in $(seq 1 300); do [ "$(grep -c 'shell: route home' "$ARTIFACTS/app.log")" -ge 2 ] && break; sleep 0.1; done
[ "$(grep -c 'shell: route home' "$ARTIFACTS/app.log")" -ge 2 ] || { echo "no home after adding again" >&2; exit 1; }
wait_log "home: pop-out windows known: 1" 10
screenshot home-again

# Closing the window is heard by the new home.
kill -TERM "$pop_out_pid"
wait_log "home: pop-out windows open: 0" 15
pop_out_pid=""
