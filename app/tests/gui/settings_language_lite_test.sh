# The settings dialog in German, chosen in its language section while it
# stays open (wide and narrow), and the playback choices kept for the next
# start, run in Arabic: autoplay off and lite mode On, which applies then
# ("Modo ligero: true") and hides the layout picker.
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
open_section playback
wait_log "settings: autoplay next on, lite mode auto" 5
click_item autoplay-switch 0.6
wait_log "settings: autoplay next off" 5
click_item lite-mode-on 0.6
wait_log "settings: lite mode on" 5
click_item settings-nav-language 0.8
wait_item settings-section-language
# German, chosen in the language section: the dialog stays open.
click_item language-de 1
wait_item settings-dialog
sleep 0.5
screenshot language-de
click_item settings-nav-playback 0.8
screenshot playback-de
xdotool windowsize --sync "$window" 700 640 || true
sleep 1
wait_item settings-segment-about
screenshot narrow-de
stop_app

# The next start, in Arabic: lite mode on, autoplay still off, no layout
# picker.
"$TAVERO_STORE_SEED" app_language=ar
start_app
show_window
wait_log "Modo ligero: true"
wait_log "shell: route home" 20
open_section playback
wait_log "settings: autoplay next off, lite mode on" 5
sleep 0.5
gone home-view-setting-enhanced
screenshot playback-lite-ar
click_item settings-nav-parental 0.8
wait_item parental-detected
screenshot parental-ar
xdotool windowsize --sync "$window" 700 640 || true
sleep 1
wait_item settings-segment-about
screenshot narrow-ar
stop_app
