# The application opens its main window, titled "Tavero.TV", and draws into it.
start_app
wait_window "Tavero.TV"
# The first frame can take a few seconds on a loaded machine: retry the
# screenshot until the window's pixels vary, for up to 15 s.
deviation=0
for attempt in $(seq 1 30); do
  screenshot main-window
  deviation=$(convert "$ARTIFACTS/main-window.png" -crop 1280x720+0+0 -format '%[fx:standard_deviation]' info:)
  if awk -v d="$deviation" 'BEGIN { exit !(d > 0.01) }'; then break; fi
  sleep 0.5
done
echo "screen deviation: $deviation"
awk -v d="$deviation" 'BEGIN { exit !(d > 0.01) }'
stop_app

# libmpv is not linked into the program: it is opened on a worker thread
# once the first frame is on screen, and is mapped in the process then.
if readelf -d "$TAVERO_BIN" | grep -q 'NEEDED.*libmpv'; then
  echo "the program links libmpv" >&2
  exit 1
fi
start_app
wait_window "Tavero.TV"
wait_log "startup: mark mpv_library at"
welcome=$(sed -nE 's/.*startup: mark welcome_frame at ([0-9]+) us.*/\1/p' "$ARTIFACTS/app.log" | head -1)
opened=$(sed -nE 's/.*startup: mark mpv_library at ([0-9]+) us.*/\1/p' "$ARTIFACTS/app.log" | head -1)
echo "welcome frame at $welcome us, libmpv opened at $opened us"
[ -n "$welcome" ] && [ "$opened" -gt "$welcome" ]
grep -q '/libmpv\.so' "/proc/$APP_PID/maps"
# Qt's question whether OpenGL may draw on a thread of its own is answered
# on the driver warm-up's worker before the window is made (yes, for Mesa
# under this display), not on the GUI thread.
grep -q "startup: threaded OpenGL supported" "$ARTIFACTS/app.log"
stop_app
