# Signing in on a TV by remote keys alone (xdotool), against the fake account
# service (a loopback process named to the application by
# TAVERO_TEST_SERVER_URL, steered through a pipe):
#  1. With a playlist added by keys, the settings open on the account section;
#     Right reaches its sign-in button, select opens the phone-connect panel.
#     Its QR code, read back from a screenshot with zbarimg, is the link the
#     service issued for its connect code; the count-down ticks.
#  2. Escape closes the panel, and no poll of the code follows.
#  3. Opened again, the panel's code is approved on the "phone": it closes,
#     signed in, and the section shows the account and its devices.
#  4. The section by arrows: into the summary, down its buttons, across to the
#     devices, down to the last, which keeps the focus; the refresh shows its
#     spinner while the service holds the details back, and not after.
#  5. Sign out by keys (the confirmation starts on Cancel): the welcome screen,
#     no source left.
#  6. The panel and the section in Arabic, wide and narrow.
email="tv.viewer@example.com"
export LANG=C.UTF-8
unset LC_ALL LC_MESSAGES
export LANGUAGE=en
source "$(dirname "${BASH_SOURCE[0]}")/tv-remote.sh"
# The section's buttons lie closer together than the home's rows.
MOVE_LEVEL=12

SRV="$ARTIFACTS/srv"
mkdir -p "$SRV"
printf '#EXTM3U\n#EXTINF:-1 group-title="News",One\nhttp://127.0.0.1:PORT/one.ts\n#EXTINF:-1 group-title="News",Two\nhttp://127.0.0.1:PORT/two.ts\n' \
  >"$SRV/list.tmpl"
serve_playlist "$SRV"

# The service reads its commands from a pipe this script holds open; its
# answers follow the address in account-out.
mkfifo "$ARTIFACTS/account-in"
"$TAVERO_FAKE_ACCOUNT" --account "$email" <"$ARTIFACTS/account-in" >"$ARTIFACTS/account-out" \
  2>"$ARTIFACTS/account-service.log" &
ACCOUNT_PID=$!
exec 9>"$ARTIFACTS/account-in"
trap 'exec 9>&-; kill "$ACCOUNT_PID" 2>/dev/null || true; end_test' EXIT
for i in $(seq 1 100); do [ -s "$ARTIFACTS/account-out" ] && break; sleep 0.1; done
export TAVERO_TEST_SERVER_URL
TAVERO_TEST_SERVER_URL=$(head -1 "$ARTIFACTS/account-out")
case "$TAVERO_TEST_SERVER_URL" in http://127.0.0.1:*) ;; *) echo "no fake service address" >&2; exit 1 ;; esac
# Sends one command to the service and prints its answer line.
service() {
  local before i
  before=$(wc -l <"$ARTIFACTS/account-out")
  echo "$*" >&9
  for i in $(seq 1 50); do
    [ "$(wc -l <"$ARTIFACTS/account-out")" -gt "$before" ] && break
    sleep 0.1
  done
  tail -1 "$ARTIFACTS/account-out"
}
polls() { service count /v1/account/connect/poll | awk '{ print $3 }'; }

# Presses KEY and waits until the focus is on NAME.
key_to() {
  xdotool key "$1"
  wait_focus "$2"
}
# Reads the QR code of the panel from a screenshot: its decoded text.
read_qr() {
  local region
  region=$(item_region account-tv-qr) || return 1
  convert "$ARTIFACTS/$1.png" -crop "$region" +repage "$ARTIFACTS/$1-qr.png"
  zbarimg --raw -q "$ARTIFACTS/$1-qr.png"
}
# The panel's QR and count-down: the code read back is the service's link
# for its latest code, and the count-down's pixels change within two seconds.
check_panel() {
  local shot=$1 issued url read countdown
  wait_item account-tv-qr 20
  wait_item account-tv-countdown
  sleep 0.5
  screenshot "$shot"
  issued=$(service connect)
  echo "service: $issued"
  url=$(echo "$issued" | awk '$1 == "connect" && $2 != "none" { print $3 }')
  [ -n "$url" ] || { echo "the service issued no connect code" >&2; return 1; }
  read=$(read_qr "$shot")
  echo "QR reads: $read"
  [ "$read" = "$url" ] || { echo "the QR code reads '$read', not '$url'" >&2; return 1; }
  countdown=$(item_region account-tv-countdown)
  convert "$ARTIFACTS/$shot.png" -crop "$countdown" +repage "$ARTIFACTS/$shot-countdown-a.png"
  sleep 2.2
  screenshot "$shot-later"
  convert "$ARTIFACTS/$shot-later.png" -crop "$countdown" +repage "$ARTIFACTS/$shot-countdown-b.png"
  local changed
  changed=$(compare -metric AE "$ARTIFACTS/$shot-countdown-a.png" "$ARTIFACTS/$shot-countdown-b.png" null: 2>&1 || true)
  echo "count-down pixels changed: $changed"
  [ "${changed%%.*}" -gt 0 ] || { echo "the count-down stands still" >&2; return 1; }
}

# Starts the TV build, adds the playlist by keys, opens the settings from the
# home by keys: the account section is shown and its entry focused.
start_with_list_and_settings() {
  start_app
  show_window
  wait_log "shell: route welcome"
  wait_item welcome-tv-intro
  sleep 1
  main_window
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  sleep 0.3
  key_to Down kind-m3u
  xdotool key Down
  sleep 0.4
  xdotool key Return
  sleep 0.6
  xdotool type --delay 20 "TV account list"
  xdotool key Down
  sleep 0.4
  xdotool key Return
  sleep 0.6
  xdotool type --delay 10 "$LIST_URL"
  xdotool key Return
  wait_log "shell: route home" 30
  sleep 1
  xdotool key Down
  sleep 0.4
  move_focus_to settings-button
  xdotool key Return
  wait_log "shell: route settings:account" 10
  wait_focus settings-nav-account
}

export TAVERO_BIN="$TAVERO_TV_BIN"
# 1. Settings, the account section, sign in: the panel.
start_with_list_and_settings
key_to Right account-sign-in
screenshot tv-settings-signed-out-en
xdotool key Return
wait_item account-connect-panel 10
wait_focus account-tv-type-email
check_panel tv-connect-panel-en

# 2. Escape: the panel goes, and its code is polled no more.
xdotool key Escape
for i in $(seq 1 30); do [ -z "$(item_geometry account-connect-panel)" ] && break; sleep 0.1; done
[ -z "$(item_geometry account-connect-panel)" ] || { echo "the panel stayed" >&2; exit 1; }
before=$(polls)
sleep 6.5  # longer than the poll interval of 5 s
after=$(polls)
echo "polls with the panel closed: $before, then $after"
[ "$after" = "$before" ] || { echo "the closed panel went on polling" >&2; exit 1; }

# 3. Again, and the phone approves.
wait_focus account-sign-in
xdotool key Return
wait_item account-connect-panel 10
wait_item account-tv-qr 20
approved=$(service approve "$email")
echo "service: $approved"
case "$approved" in approved\ *) ;; *) echo "nothing to approve" >&2; exit 1 ;; esac
wait_item account-signed-in 20
for i in $(seq 1 50); do [ -z "$(item_geometry account-connect-panel)" ] && break; sleep 0.1; done
[ -z "$(item_geometry account-connect-panel)" ] || { echo "the panel stayed after the approval" >&2; exit 1; }
wait_item account-columns
wait_item account-devices 10
wait_item account-logout
sleep 1
screenshot tv-settings-signed-in-en

# 4. The section by arrows.
xdotool key Left
sleep 0.5
move_focus_to settings-nav-account
key_to Right account-logout
key_to Down account-refresh
key_to Down account-delete
key_to Up account-refresh
# The refresh, with the details held back: the spinner while it runs.
service details-delay 3000 >/dev/null
xdotool key Return
wait_item account-refresh-busy 5
screenshot tv-refreshing-en
for i in $(seq 1 80); do [ -z "$(item_geometry account-refresh-busy)" ] && break; sleep 0.1; done
[ -z "$(item_geometry account-refresh-busy)" ] || { echo "the spinner stayed after the refresh" >&2; exit 1; }
service details-delay 0 >/dev/null
# Across to the device list (this device's tile: its rename button only).
device=$(awk -F'\t' 'index($1, "account-rename-") == 1 { sub("account-rename-", "", $1); print $1; exit }' "$GEOMETRY")
[ -n "$device" ] || { echo "no device tile" >&2; exit 1; }
wait_focus account-refresh
key_to Right "account-rename-$device"
xdotool key Down
sleep 0.5
[ "$(focus_now)" = "account-rename-$device" ] || { echo "Down left the last device (to '$(focus_now)')" >&2; exit 1; }
# The rename dialog opens on its name field and closes back to the tile.
xdotool key Return
wait_item account-rename-dialog 10
wait_focus account-rename-field
screenshot tv-rename-dialog-en
xdotool key Escape
for i in $(seq 1 30); do [ -z "$(item_geometry account-rename-dialog)" ] && break; sleep 0.1; done
wait_focus "account-rename-$device"

# 5. Sign out by keys: the confirmation starts on Cancel.
key_to Left account-refresh
key_to Up account-logout
xdotool key Return
wait_item account-confirm-dialog 10
wait_focus account-confirm-cancel
screenshot tv-sign-out-confirm-en
key_to Left account-confirm
xdotool key Return
for i in $(seq 1 100); do [ "$(grep -c 'shell: route welcome' "$ARTIFACTS/app.log")" -ge 2 ] && break; sleep 0.1; done
[ "$(grep -c 'shell: route welcome' "$ARTIFACTS/app.log")" -ge 2 ] || { echo "no welcome screen after the sign-out" >&2; exit 1; }
sleep 1
[ -z "$(item_geometry session-strip)" ] || { echo "a session strip after the sign-out" >&2; exit 1; }
screenshot tv-signed-out-en
# Neither a session token, nor the connect code, nor its poll ticket reached
# the log.
code=$(echo "$approved" | awk '{ print $2 }')
if grep -aE "tok-[0-9]|poll-|$code" "$ARTIFACTS/app.log"; then echo "a secret in the log" >&2; exit 1; fi
stop_app
: > "$ARTIFACTS/app.log"
start_app
show_window
wait_log "shell: route welcome"
sleep 1
! grep -q "shell: route home" "$ARTIFACTS/app.log"
stop_app

# 6. Arabic: the panel, then signed in, the section wide and narrow.
export LANGUAGE=ar
start_with_list_and_settings
key_to Left account-sign-in
screenshot tv-settings-signed-out-ar
xdotool key Return
wait_item account-connect-panel 10
check_panel tv-connect-panel-ar
service approve "$email" >/dev/null
wait_item account-signed-in 20
wait_item account-devices 10
sleep 1.5
screenshot tv-settings-signed-in-ar
main_window
xdotool windowsize --sync "$window" 960 540 || true
sleep 1.5
screenshot tv-settings-signed-in-narrow-ar
stop_app
