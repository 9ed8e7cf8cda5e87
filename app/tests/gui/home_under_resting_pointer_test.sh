# A tooltip does not count as something over the home: it shows for as long
# as the pointer rests on its control. Before, a tip held back whatever waits
# until nothing covers the home: Back in the gallery did nothing while one
# showed, and the one-time layout question, asked once nothing covers the
# home, waited until the pointer moved. Here the pointer is left on the
# welcome screen's settings button, where the home's settings button then
# appears: the question shows, and later Back closes the guide page while
# the settings button's tip shows.
LAYOUT_OFFER=ask
SRV="$ARTIFACTS/srv"
mkdir -p "$SRV"
{
  echo "#EXTM3U"
  for n in 1 2 3; do
    echo "#EXTINF:-1 group-title=\"News\",News $n"
    echo "http://127.0.0.1:9/live/u/p/$n.ts"
  done
} >"$SRV/list.m3u"
serve_folder "$SRV"

start_app
show_window
wait_log "Modo ligero: false"
wait_item welcome-settings
read -r x y w h < <(settled_geometry welcome-settings)
main_window
xdotool type --delay 20 "Loopback"
xdotool key Tab
xdotool type --delay 10 "http://127.0.0.1:$PORT/list.m3u"
xdotool mousemove --window "$window" --sync $((x + w / 2)) $((y + h / 2))
xdotool key Return
wait_log "shell: route home" 30

# The pointer rests on the home's settings button, whose tip would show
# were the question not over the home by then.
wait_item settings-button
read -r sx sy sw sh < <(settled_geometry settings-button)
px=$((x + w / 2))
py=$((y + h / 2))
if [ "$px" -lt "$sx" ] || [ "$px" -ge $((sx + sw)) ] || [ "$py" -lt "$sy" ] || [ "$py" -ge $((sy + sh)) ]; then
  echo "the pointer ($px, $py) is not on the home's settings button ($sx $sy $sw $sh)" >&2
  exit 1
fi

wait_log "home: layout offer shown" 10
click_item home-view-confirm 1
wait_log "home: layout chosen: enhanced" 5

# Back closes the guide page while the pointer rests on the settings
# button and its tip shows.
click_item rail-guide 1
wait_item gallery-guide
read -r sx sy sw sh < <(settled_geometry settings-button)
xdotool mousemove --window "$window" --sync $((sx + sw / 2)) $((sy + sh / 2))
wait_item guarded-tooltip 5
xdotool key Escape
for i in $(seq 1 30); do
  [ -z "$(item_geometry gallery-guide)" ] && break
  sleep 0.1
done
if [ -n "$(item_geometry gallery-guide)" ]; then
  echo "Back left the guide page open while a tip showed" >&2
  exit 1
fi
