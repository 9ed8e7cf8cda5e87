# The settings sections against a loopback list with adult categories:
# playback (autoplay on by default, off once switched; the layout picker
# switches the layout), parental control (a PIN typed with letters and too
# many digits is kept as its first 8 digits, Enter in the last field
# submits; a wrong current PIN shows the attempts left; the detected adult
# categories; Lock now after an unlock) and the about section (device ID
# card, version, the licence page with libmpv's GPL-3 text).
# This script answers the layout question itself.
LAYOUT_OFFER=ask
SRV="$ARTIFACTS/srv"
mkdir -p "$SRV"
{
  echo "#EXTM3U"
  n=1
  for group in News XXX "Adult Swim" Adultos; do
    for i in 1 2; do
      echo "#EXTINF:-1 group-title=\"$group\",$group $i"
      echo "http://127.0.0.1:9/live/u/p/$n.ts"
      n=$((n + 1))
    done
  done
  echo "#EXTINF:-1 group-title=\"XXX\",Night film"
  echo "http://127.0.0.1:9/movie/u/p/90.mp4"
} >"$SRV/list.m3u"
serve_folder "$SRV"
export LANG=C.UTF-8 LANGUAGE=en
unset LC_ALL LC_MESSAGES
open_section() {
  click_item settings-button 1
  wait_item settings-dialog
  click_item "settings-nav-$1" 0.8
  wait_item "settings-section-$1"
}

start_app
show_window
wait_log "Modo ligero: false"
add_source "Loopback" "http://127.0.0.1:$PORT/list.m3u"
wait_log "shell: route home" 30
wait_log "home: layout offer shown" 20
click_item home-view-confirm 1
wait_log "home: layout chosen: enhanced" 5

# Playback: autoplay on when nothing is stored; the picker switches layout.
open_section playback
wait_log "settings: autoplay next on, lite mode auto" 5
wait_item home-view-current-enhanced
click_item home-view-setting-classic 0.8
wait_log "settings: home view classic" 5
wait_item home-view-current-classic
gone home-view-current-enhanced
screenshot playback-en
click_item autoplay-switch 0.6
wait_log "settings: autoplay next off" 5

# Parental: create a PIN typed as "12ab345678901" twice (letters dropped,
# the ninth digit refused), Enter moving on and submitting from the last.
click_item settings-nav-parental 0.8
wait_item parental-detected
wait_item "parental-chip-XXX"
wait_item "parental-chip-Adultos"
gone "parental-chip-Adult Swim"
screenshot parental-off
click_item parental-enable 1
wait_item pin-form-field-1
sleep 0.5
xdotool type --delay 30 "12ab345678901"
xdotool key Return
xdotool type --delay 30 "12ab345678901"
xdotool key Return
gone pin-form-body
wait_item parental-change
gone parental-lock-now
# A wrong current PIN: the form stays open with the attempts left.
click_item parental-change 1
wait_item pin-form-field-2
sleep 0.5
xdotool type --delay 30 "0000"
xdotool key Return
xdotool type --delay 30 "4444"
xdotool key Return
xdotool type --delay 30 "4444"
xdotool key Return
wait_item pin-form-error 10
screenshot pin-wrong-current
wait_item pin-form-body
click_item pin-form-cancel 0.8
gone pin-form-body
click_item settings-close 0.8
gone settings-dialog
# Unlock from the top bar with the 8 digits kept, then Lock now.
click_item parental-lock 1
wait_item pin-field
sleep 0.4
xdotool type --delay 30 "12345678"
xdotool key Return
gone pin-field
open_section parental
wait_item parental-lock-now
screenshot parental-unlocked
click_item parental-lock-now 0.8
gone parental-lock-now

# About: the device ID, the version, the licences with libmpv's GPL-3.
click_item settings-nav-about 0.8
wait_item device-id-card
wait_item version-card
# No ad gate in this build: no ad privacy choices either.
[ -z "$(item_geometry ad-privacy-options)" ] || { echo "ad privacy options shown without an ad gate" >&2; exit 1; }
screenshot about-en
click_item open-source-licenses 1
wait_item licenses-page
wait_item license-libmpv2
screenshot licences-en
click_item license-libmpv2 1
wait_log "licences: shown libmpv2 \(GPL-3\+\), texts [A-Za-z0-9.,-]*GPL-3" 5
wait_item license-text
screenshot licence-libmpv
click_item licenses-close 0.8
gone licenses-page

stop_app
