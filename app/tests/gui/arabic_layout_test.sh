# With Arabic as the device language the real application mirrors its first
# screen: the setup card with its pink "Test and save" button moves from the
# right half of the window (English) to the left half (Arabic).

# The mean brightness of the band that holds the submit button, left and
# right of the window's middle.
band() {
  convert "$ARTIFACTS/$1.png" -crop "540x140+${2}+470" -colorspace Gray -format '%[fx:mean]' info:
}

run_in() {
  local name=$1
  start_app
  wait_window "Tavero.TV"
  for i in $(seq 1 50); do grep -q "shell: route welcome" "$ARTIFACTS/app.log" && break; sleep 0.1; done
  grep -q "shell: route welcome" "$ARTIFACTS/app.log"
  # Without a keyring the store notice is on top: close it.
  window=$(xdotool search --name "^Tavero.TV\$" | head -1)
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool key Escape || true
  # Retry the picture until the first frame is drawn (a loaded machine is slow).
  for attempt in $(seq 1 30); do
    sleep 0.5
    screenshot "$name"
    left=$(band "$name" 80)
    right=$(band "$name" 660)
    if awk -v l="$left" -v r="$right" 'BEGIN { exit !(l + r > 0.05) }'; then break; fi
  done
  echo "$name: left $left right $right"
  stop_app
}

# The device language comes from LANGUAGE (the C locale keeps the shell quiet).
export LANG=C.UTF-8
unset LC_ALL LC_MESSAGES
export LANGUAGE=en
run_in welcome-en
awk -v l="$left" -v r="$right" 'BEGIN { exit !(r > l + 0.03) }'

export LANGUAGE=ar
run_in welcome-ar
awk -v l="$left" -v r="$right" 'BEGIN { exit !(l > r + 0.03) }'
