# An adult category's page in the gallery when the parental lock closes
# again over it: the page shows the lock (not an empty grid), and the PIN
# typed from its button brings the category's grid back. Screenshots in
# English and Arabic, wide and narrow.
HOME_VIEW=enhanced
SRV="$ARTIFACTS/srv"
mkdir -p "$SRV"
{
  echo "#EXTM3U"
  n=1
  for group in News XXX; do
    for i in 1 2 3; do
      echo "#EXTINF:-1 group-title=\"$group\",$group $i"
      echo "http://127.0.0.1:9/live/u/p/$n.ts"
      n=$((n + 1))
    done
  done
} >"$SRV/list.m3u"
serve_folder "$SRV"
export LANG=C.UTF-8 LANGUAGE=en
unset LC_ALL LC_MESSAGES
type_pin() {
  wait_item pin-field
  sleep 0.4
  xdotool type --delay 30 "1234"
  xdotool key Return
  gone pin-field
}
size_window() {
  xdotool windowsize --sync "$window" "$1" "$2" || true
  sleep 1.5
}
# Unlocks, opens the adult category's page from its chip, and locks again
# over it: the page shows the lock.
relock_over_the_page() {
  click_item parental-lock 1
  type_pin
  click_item chip-XXX 1
  wait_item gallery-view-page
  gone locked-library
  click_item parental-lock 1
  wait_item locked-library
  gone gallery-view-page
}

start_app
show_window
add_source "Loopback" "http://127.0.0.1:$PORT/list.m3u"
wait_log "shell: route home" 30
wait_item gallery-list 20

# A PIN: adult content is locked from now on.
click_item settings-button 1
wait_item settings-dialog
click_item settings-nav-parental 0.8
click_item parental-enable 1
wait_item pin-form-field-1
sleep 0.5
xdotool type --delay 30 "1234"
xdotool key Return
xdotool type --delay 30 "1234"
xdotool key Return
gone pin-form-body
click_item settings-close 0.8
gone settings-dialog

relock_over_the_page
screenshot relocked-en-wide
# Its button asks for the PIN; the right one brings the grid back.
click_item locked-unlock 1
type_pin
wait_item gallery-view-page
gone locked-library
click_item parental-lock 1
wait_item locked-library
size_window 640 720
wait_item locked-unlock
screenshot relocked-en-narrow
stop_app

# The same in Arabic.
export LANGUAGE=ar
start_app
show_window
wait_log "shell: route home" 30
wait_item gallery-list 20
relock_over_the_page
screenshot relocked-ar-wide
size_window 640 720
wait_item locked-unlock
screenshot relocked-ar-narrow
end_test
