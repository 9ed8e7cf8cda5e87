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
