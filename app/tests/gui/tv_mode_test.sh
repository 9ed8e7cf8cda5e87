# TV mode. The shipped executable never runs it: no focus navigation, no
# ring, whatever keys arrive. The test-only TV build (tavero-tv-test, the
# same program told the device is a TV) is driven by keys alone: the TV
# welcome layout, the first arrow and the pink ring, a source added through
# the remote, the home's first focus in the list, a live row played full
# screen without a ring and left again.
source "$(dirname "${BASH_SOURCE[0]}")/tv-remote.sh"
tv_serve_list 4 2 30

# The item that has the ring: the named item whose bounds, grown by 3 px
# on every side, are the ring's (within a pixel); nothing without a ring.
focused_item() {
  local ring
  ring=$(item_geometry tv-focus-ring)
  [ -n "$ring" ] || return 0
  awk -F'\t' -v ring="$ring" '
    BEGIN { split(ring, r, " ") }
    $1 != "tv-focus-ring" {
      d = 0
      d += ($2 - 3 - r[1]) ^ 2; d += ($3 - 3 - r[2]) ^ 2
      d += ($4 + 6 - r[3]) ^ 2; d += ($5 + 6 - r[4]) ^ 2
      if (d <= 4) { print $1; exit }
    }' "$GEOMETRY"
}
# Waits until the ring sits on the item NAME.
wait_ring_on() {
  local name=$1 i
  for i in $(seq 1 40); do
    [ "$(focused_item)" = "$name" ] && return 0
    sleep 0.1
  done
  echo "the ring is not on '$name' but on '$(focused_item)'" >&2
  return 1
}
# The screen colour (RRGGBB) of the left border of the ring in screenshot $1.
ring_colour() {
  local x y w h
  read -r x y w h < <(item_geometry tv-focus-ring)
  pixel "$1" $((x + 1)) $((y + h / 2))
}

# Waits until the window shows more than one flat colour (its first frame
# can take seconds on a loaded machine).
wait_drawn() {
  local i
  for i in $(seq 1 30); do
    screenshot drawn-probe
    awk -v d="$(region_deviation drawn-probe "1280x720+0+0")" 'BEGIN { exit !(d > 0.02) }' && return 0
    sleep 0.5
  done
  echo "the window stayed blank" >&2
  return 1
}

# The shipped executable: arrows and select change nothing of TV mode.
start_app
show_window
wait_log "shell: route welcome"
wait_drawn
focus_window
xdotool key Down Down Return
sleep 1
screenshot desktop-welcome
for name in tv-focus-ring tv-root welcome-tv-layout; do
  if [ -n "$(item_geometry "$name")" ]; then echo "the desktop shows '$name'" >&2; exit 1; fi
done
wait_item welcome-setup-card
stop_app

# The TV build, with lite mode stored (no preview pane: a row plays full screen).
tv_start
wait_item welcome-device-id
wait_drawn
focus_window
screenshot tv-welcome
[ -z "$(item_geometry tv-focus-ring)" ] || { echo "a ring before any key" >&2; exit 1; }

# The first arrow focuses the first control in reading order, with the ring.
xdotool key Down
wait_item tv-focus-ring 5
first=$(focused_item)
echo "first focus: $first"
[ "$first" = "kind-m3u" ] || { echo "the first focus is '$first', not the list kind" >&2; exit 1; }
sleep 0.5
screenshot tv-welcome-ring
colour=$(ring_colour tv-welcome-ring)
echo "ring colour: $colour"
[ "$colour" = "FF5FC8" ] || { echo "the ring is not pink" >&2; exit 1; }
read -r _ _ rw rh < <(item_geometry tv-focus-ring)
read -r _ _ iw ih < <(item_geometry kind-m3u)
[ $((rw - iw)) -eq 6 ] && [ $((rh - ih)) -eq 6 ] || { echo "the ring is not grown by 3 px" >&2; exit 1; }

# A source by the remote: down to the name field (a field has no ring),
# select opens the keyboard there, type; down to the address, select, type;
# the address field then takes Return and sends the form.
xdotool key Down
sleep 0.4
[ -z "$(item_geometry tv-focus-ring)" ] || { echo "a ring around a text field" >&2; exit 1; }
xdotool key Return
sleep 0.6
xdotool type --delay 20 "Remote list"
xdotool key Down
sleep 0.4
xdotool key Return
sleep 0.6
xdotool type --delay 10 "$LIST_URL"
screenshot tv-welcome-filled
xdotool key Return
wait_log "shell: route home" 30
wait_log "home: lists ready: 4 live, 2 films" 30
sleep 1
screenshot tv-home

# Home: the first arrow lands in the list (the initial-focus region).
xdotool key Down
wait_ring_on channel-row-0
sleep 0.5
screenshot tv-home-ring

# A live row: select plays it full screen (lite mode has no pane), with no
# ring over the video; Back (Escape) leaves it.
xdotool key Return
wait_log "home: full-screen player opened" 10
wait_log "tv: focus player" 10
sleep 2
screenshot tv-fullscreen
[ -z "$(item_geometry tv-focus-ring)" ] || { echo "a ring over the full-screen video" >&2; exit 1; }
xdotool key Escape
wait_log "home: full-screen player closed" 10
sleep 0.5

stop_app
