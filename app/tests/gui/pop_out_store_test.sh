# A pop-out process opens no settings store and takes no main-window lock: it
# leaves the data folder untouched, and a main window starts beside it.
request_dir=$(mktemp -d "${TMPDIR:-/tmp}/taverotv_popout_XXXXXX")
presence_dir=$(mktemp -d)
trap 'stop_app; rm -rf "$request_dir" "$presence_dir"' EXIT
# The stream address answers nothing (port 9 on the loopback): the window
# shows its failure, which is all this test needs.
printf '{"name":"Sin almacén","url":"http://127.0.0.1:9/none.ts"}' >"$request_dir/request.json"
"$TAVERO_BIN" "--pop-out=$request_dir/request.json" "--presence-file=$presence_dir/window_0.json" \
  "--window-title=Sin almacén" >"$ARTIFACTS/pop-out.log" 2>&1 &
pop_out_pid=$!
trap 'stop_app; kill "$pop_out_pid" 2>/dev/null || true; rm -rf "$request_dir" "$presence_dir"' EXIT
# xdotool's search can fail with BadWindow when some window goes away while
# it looks (the toolkit makes and drops helper windows at start): a failed
# search only means "not yet".
shown=""
for _ in $(seq 1 100); do
  if xdotool search --name "^Sin almacén\$" >/dev/null 2>&1; then shown=1; break; fi
  kill -0 "$pop_out_pid" 2>/dev/null || { echo "pop-out ended early" >&2; cat "$ARTIFACTS/pop-out.log" >&2; exit 1; }
  sleep 0.1
done
[ -n "$shown" ] || { echo "the pop-out window never showed" >&2; exit 1; }
sleep 0.5
if [ -n "$(find "$XDG_DATA_HOME" -mindepth 1 -print -quit)" ]; then
  echo "the pop-out wrote into the data folder:" >&2
  find "$XDG_DATA_HOME" >&2
  exit 1
fi

# The main window is not refused while the pop-out runs.
start_app
wait_window "Tavero.TV"
for _ in $(seq 1 50); do grep -q "shell: route welcome" "$ARTIFACTS/app.log" && break; sleep 0.1; done
grep -q "shell: route welcome" "$ARTIFACTS/app.log"
screenshot main-beside-pop-out
kill -0 "$pop_out_pid"
stop_app
kill "$pop_out_pid"
wait "$pop_out_pid" 2>/dev/null || true
