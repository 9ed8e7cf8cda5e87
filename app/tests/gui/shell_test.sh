# A fresh start shows the welcome screen with the add-source form; a second
# main window is refused while the first runs.
start_app
wait_window "Tavero.TV"
for i in $(seq 1 50); do grep -q "shell: route welcome" "$ARTIFACTS/app.log" && break; sleep 0.1; done
grep -q "shell: route welcome" "$ARTIFACTS/app.log"
screenshot welcome

if "$TAVERO_BIN" >"$ARTIFACTS/second.log" 2>&1; then
  echo "a second main window started" >&2
  exit 1
fi
grep -q "already open" "$ARTIFACTS/second.log"

# Without a keyring the store notice is on top: close it.
window=$(xdotool search --name "^Tavero.TV\$" | head -1)
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool key Escape || true
sleep 0.3
screenshot welcome-form
kill -0 "$APP_PID"
stop_app
