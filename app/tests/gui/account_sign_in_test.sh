# Signing in and out against the fake account service (a loopback process
# named to the application by TAVERO_TEST_SERVER_URL).
#  1. The welcome screen's settings open on the account section, signed out.
#  2. E-mail, then the mailed code: the dialog closes signed in, and the
#     welcome screen's session strip shows the masked address until the
#     account's details arrive (held back 4 s by the service), then the full
#     one (a longer line: the strip grows).
#  3. With a playlist added, signing out from the settings leaves the welcome
#     screen with no source and no strip; the service no longer lists the
#     device.
#  4. The section and the sign-in dialog are shown in Arabic too.
# The section's refresh button shows its spinner while the account's details
# are fetched (after the sign-in, and each time the settings open on the
# section again), and not once they are in.
# Along the way: this device's drawn desktop glyph, the e-mail heading split
# after its "@" in a narrow window, and the open dialogs listed by their
# names in the geometry dump.
email="ana.gui.tester@example.com"
code="246810"
export LANG=C.UTF-8
unset LC_ALL LC_MESSAGES
export LANGUAGE=en

ACCOUNT_LOG="$ARTIFACTS/account-service.log"
# Its standard input stays open while the test runs; the feeding sleep holds
# none of the test's own output, so ctest does not wait for it.
sleep 600 2>/dev/null </dev/null | "$TAVERO_FAKE_ACCOUNT" --account "$email" --details-delay-ms 4000 \
  >"$ARTIFACTS/account-url" 2>"$ACCOUNT_LOG" &
ACCOUNT_PID=$!
trap 'kill "$ACCOUNT_PID" 2>/dev/null || true; end_test' EXIT
for i in $(seq 1 100); do [ -s "$ARTIFACTS/account-url" ] && break; sleep 0.1; done
export TAVERO_TEST_SERVER_URL
TAVERO_TEST_SERVER_URL=$(head -1 "$ARTIFACTS/account-url")
case "$TAVERO_TEST_SERVER_URL" in http://127.0.0.1:*) ;; *) echo "no fake service address" >&2; exit 1 ;; esac

playlist_dir="$ARTIFACTS/playlist"
mkdir -p "$playlist_dir"
printf '#EXTM3U\n#EXTINF:-1 group-title="News",One\nhttp://127.0.0.1:PORT/one.ts\n#EXTINF:-1 group-title="News",Two\nhttp://127.0.0.1:PORT/two.ts\n' \
  >"$playlist_dir/list.tmpl"
serve_playlist "$playlist_dir"

# The summary's actions: from 620 px sign out and refresh stand at the
# line's start and delete alone at its end; narrower, delete simply follows
# refresh (on the same line or the next). $1: "ltr" or "rtl".
check_actions() {
  local ax ay aw ah lx ly lw lh rx ry rw rh dx dy dw dh
  # Read once the dump holds still: right after a resize the row can still
  # be on its way into view (and missing from the dump).
  settled_geometry account-actions >/dev/null || { echo "no actions row to check" >&2; return 1; }
  read -r ax ay aw ah <<<"$(item_geometry account-actions)"
  read -r lx ly lw lh <<<"$(item_geometry account-logout)"
  read -r rx ry rw rh <<<"$(item_geometry account-refresh)"
  read -r dx dy dw dh <<<"$(item_geometry account-delete)"
  [ -n "$ah" ] && [ -n "$lh" ] && [ -n "$rh" ] && [ -n "$dh" ] || {
    echo "an action is missing from the dump:" >&2
    cat "$GEOMETRY" >&2
    return 1
  }
  near() { [ $(($1 - $2)) -le 2 ] && [ $(($2 - $1)) -le 2 ]; }
  echo "actions $aw px wide: sign out at $lx, refresh at $rx, delete at $dx ($1)"
  if [ "$1" = ltr ]; then
    near "$lx" "$ax" || { echo "sign out is not at the line's start" >&2; return 1; }
    if [ "$aw" -ge 620 ]; then
      near $((dx + dw)) $((ax + aw)) || { echo "delete is not at the line's end in a wide row" >&2; return 1; }
    else
      near "$dx" $((rx + rw + 10)) || near "$dx" "$ax" || { echo "delete does not follow refresh in a narrow row" >&2; return 1; }
    fi
  else
    near $((lx + lw)) $((ax + aw)) || { echo "sign out is not at the line's start (right)" >&2; return 1; }
    if [ "$aw" -ge 620 ]; then
      near "$dx" "$ax" || { echo "delete is not at the line's end (left) in a wide row" >&2; return 1; }
    else
      near $((dx + dw)) $((rx - 10)) || near $((dx + dw)) $((ax + aw)) || { echo "delete does not follow refresh" >&2; return 1; }
    fi
  fi
}
strip_width() { item_geometry session-strip | awk '{ print $3 }'; }

start_app
show_window
wait_log "shell: route welcome"
xdotool key Escape || true  # the store notice, when there is no keyring
sleep 0.5

# 1. Settings open on the account section, signed out.
click_item welcome-settings 1
wait_item account-signed-out
wait_item account-sign-in
screenshot settings-signed-out-en

# 2. E-mail, code, signed in.
click_item account-sign-in 1
wait_item account-sign-in-email
wait_item account-email
click_item account-email 0.3
xdotool type --delay 15 "$email"
screenshot sign-in-email-en
click_item account-primary 1
wait_item account-sign-in-code 20
screenshot sign-in-code-en
click_item account-code 0.3
xdotool type --delay 60 "$code"
# The sixth digit verifies: the dialog goes, the section shows the account.
wait_item account-signed-in 20
for i in $(seq 1 50); do [ -z "$(item_geometry account-sign-in-code)" ] && break; sleep 0.1; done
[ -z "$(item_geometry account-sign-in-code)" ]
masked=$(strip_width)
# The details are held back: the refresh after the sign-in is still running.
wait_item account-refresh-busy 2
screenshot settings-signed-in-masked-en
click_item settings-close 0.5
screenshot welcome-strip-masked-en
grown=""
for i in $(seq 1 150); do
  now=$(strip_width)
  if [ -n "$now" ] && [ "$now" -gt "$masked" ]; then grown=$now; break; fi
  sleep 0.1
done
echo "strip width masked $masked, full ${grown:-none}"
[ -n "$grown" ]
screenshot welcome-strip-full-en

[ -z "$(item_geometry account-refresh-busy)" ] || { echo "the spinner stayed after the refresh" >&2; exit 1; }

# 3. A playlist, then sign out from the settings. Opened again, the section
# refreshes the account: the spinner, until the details are in.
click_item welcome-settings 0.2
wait_item account-refresh-busy 3
screenshot settings-refreshing-en
for i in $(seq 1 80); do [ -z "$(item_geometry account-refresh-busy)" ] && break; sleep 0.1; done
[ -z "$(item_geometry account-refresh-busy)" ] || { echo "the spinner stayed after the refresh" >&2; exit 1; }
wait_item account-device-101 10 || wait_item account-devices
# This device is a desktop: its glyph is drawn, not taken from a font.
wait_item device-glyph-desktop 10
screenshot settings-signed-in-en
# Wide: the whole "Signed in as" line; narrow: the e-mail split after "@".
[ -z "$(item_geometry account-email-local)" ] || { echo "the heading was split in a wide window" >&2; exit 1; }
check_actions ltr
# The delete button is drawn in the destructive (red) colour; sign out is not.
red_excess() { convert "$ARTIFACTS/settings-signed-in-en.png" -crop "$(item_region "$1")" +repage -format '%[fx:int(1000*(mean.r-mean.g))]' info:; }
delete_red=$(red_excess account-delete) logout_red=$(red_excess account-logout)
echo "red over green: delete $delete_red, sign out $logout_red"
[ "$delete_red" -gt $((logout_red + 10)) ] || { echo "the delete button is not in the destructive colour" >&2; exit 1; }
[ "$(item_geometry account-actions | awk '{ print $3 }')" -ge 620 ] || { echo "the wide window's actions row is under 620 px" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$window")"
wide_width=$WIDTH wide_height=$HEIGHT
xdotool windowsize --sync "$window" 420 760 || true
wait_item account-email-local 10
wait_item account-email-domain
check_actions ltr
screenshot settings-narrow-en
xdotool windowsize --sync "$window" "$wide_width" "$wide_height" || true
for i in $(seq 1 50); do [ -z "$(item_geometry account-email-local)" ] && break; sleep 0.1; done
[ -z "$(item_geometry account-email-local)" ] || { echo "the heading stayed split" >&2; exit 1; }
# The rename dialog is listed by its key while it is open.
rename=$(awk -F'\t' 'index($1, "account-rename-") == 1 { print $1; exit }' "$GEOMETRY")
[ -n "$rename" ] || { echo "no rename button on a device tile" >&2; exit 1; }
click_item "$rename" 1
wait_item account-rename-dialog 10
wait_item account-rename-save
screenshot rename-dialog-en
xdotool key Escape
sleep 0.6
for i in $(seq 1 50); do [ -z "$(item_geometry account-rename-dialog)" ] && break; sleep 0.1; done
[ -z "$(item_geometry account-rename-dialog)" ]
click_item settings-close 0.5
click_item source-name 0.5
add_source "Account test" "$LIST_URL"
wait_log "shell: route home" 30
click_item settings-button 1
wait_item account-logout
click_item account-logout 1
wait_item account-confirm
wait_item account-confirm-dialog
screenshot sign-out-confirm-en
click_item account-confirm 1
wait_log "shell: route welcome.*" 20
for i in $(seq 1 50); do [ "$(grep -c 'shell: route welcome' "$ARTIFACTS/app.log")" -ge 2 ] && break; sleep 0.1; done
[ "$(grep -c 'shell: route welcome' "$ARTIFACTS/app.log")" -ge 2 ]
xdotool key Escape || true
sleep 1
[ -z "$(item_geometry session-strip)" ]
screenshot signed-out-welcome-en
# Neither a session token nor the mailed code reached the log.
if grep -aE "tok-[0-9]|$code" "$ARTIFACTS/app.log"; then echo "a secret in the log" >&2; exit 1; fi
stop_app

# No source is left after the sign-out: a new start shows the welcome screen.
start_app
show_window
wait_log "shell: route welcome"
! grep -q "shell: route home" "$ARTIFACTS/app.log"
stop_app

# 4. Arabic: the section signed out and the first sign-in step.
export LANGUAGE=ar
start_app
show_window
wait_log "shell: route welcome"
xdotool key Escape || true
sleep 0.5
click_item welcome-settings 1
wait_item account-sign-in
screenshot settings-signed-out-ar
click_item account-sign-in 1
wait_item account-email
click_item account-email 0.3
xdotool type --delay 15 "$email"
screenshot sign-in-email-ar
click_item account-primary 1
wait_item account-sign-in-code 20
screenshot sign-in-code-ar
click_item account-code 0.3
xdotool type --delay 60 "$code"
wait_item account-signed-in 20
sleep 5
screenshot settings-signed-in-ar
check_actions rtl
stop_app
