# The application opens its main window, titled "Tavero.TV", and draws into it.
start_app
wait_window "Tavero.TV"
screenshot main-window
# The window must not be blank: its pixels have to vary.
deviation=$(convert "$ARTIFACTS/main-window.png" -crop 1280x720+0+0 -format '%[fx:standard_deviation]' info:)
echo "screen deviation: $deviation"
awk -v d="$deviation" 'BEGIN { exit !(d > 0.01) }'
stop_app
