# The channel panel's guide mode against a loopback server: a playlist whose
# header names a guide ("url-tvg") that is not there yet. The guide fails,
# the panel stays a list; switched to the guide it says the download failed
# and offers Retry. Once the feed is served, Retry shows the grid: live
# blocks, the current-time marker, a channel without guide saying so. A tap
# on a block plays its channel in the pane. The grid is looked at wide and
# narrow, in English and (after a restart, guide from the cache) in Arabic.
SRV="$ARTIFACTS/srv"
mkdir -p "$SRV/live/u/p"
make_live_stream "$SRV/live/u/p/stream.ts" 60 320x180
{
  echo '#EXTM3U url-tvg="http://127.0.0.1:PORT/guide.xml"'
  n=0
  for name in "News One" "Sport Two" "Film Three" "Music Four"; do
    n=$((n + 1))
    echo "#EXTINF:-1 tvg-id=\"ch$n.test\" tvg-logo=\"http://127.0.0.1:PORT/missing-$n.png\" group-title=\"All\",$name"
    echo "http://127.0.0.1:PORT/live/u/p/$n.ts"
    ln -sf stream.ts "$SRV/live/u/p/$n.ts"
  done
} > "$SRV/list.tmpl"

# A feed of half-hour programmes from 6 h ago to 30 h ahead for the first
# three channels; "Music Four" has none.
write_guide() {
  python3 - "$SRV/guide.xml" <<'PY'
import datetime, sys
now = datetime.datetime.now(datetime.timezone.utc).replace(second=0, microsecond=0)
start = now - datetime.timedelta(hours=6, minutes=now.minute % 30)
fmt = lambda t: t.strftime("%Y%m%d%H%M%S +0000")
out = ['<?xml version="1.0" encoding="UTF-8"?>', '<tv generator-info-name="test">']
for n in (1, 2, 3):
    out.append(f'<channel id="ch{n}.test"><display-name>Channel {n}</display-name></channel>')
for n in (1, 2, 3):
    t = start
    for i in range(72):
        out.append(f'<programme start="{fmt(t)}" stop="{fmt(t + datetime.timedelta(minutes=30))}" '
                   f'channel="ch{n}.test"><title>Show {n}-{i}</title><desc>Episode {i}</desc></programme>')
        t += datetime.timedelta(minutes=30)
out.append('</tv>')
open(sys.argv[1] + ".part", "w").write("\n".join(out))
import os
os.replace(sys.argv[1] + ".part", sys.argv[1])
PY
}

serve_playlist "$SRV"
export LANG=C.UTF-8
unset LC_ALL LC_MESSAGES
export LANGUAGE=en

start_app
show_window
xdotool windowsize --sync "$window" 1280 720 || true
wait_log "shell: route welcome"
add_source "Loopback" "$LIST_URL"
wait_log "shell: route home" 30
wait_log "home: lists ready: 4 live" 30
# The feed is missing: the guide fails and the panel keeps its list.
wait_log "No se pudo cargar la guía" 30
wait_log "home: channel panel shows the list" 10
wait_item channel-row-0

# Switched to the guide, the panel says the download failed, with Retry.
click_item guide-mode-guide
wait_log "home: channel panel shows the guide message error" 10
wait_item epg-retry
wait_item epg-message
sleep 0.5
screenshot guide-failed

# The feed is served now: Retry loads it and the grid shows.
write_guide
click_item epg-retry 1
wait_log "home: channel panel shows the guide$" 30
wait_item epg-horizontal
wait_item epg-block-live 10
wait_item epg-now-label
wait_item epg-channel-band
if [ -n "$(item_geometry epg-channel-logo)" ]; then
  echo "a logo that failed to load is shown" >&2
  exit 1
fi
wait_item epg-channel-icon
sleep 0.5
screenshot guide-en-wide

# The search narrows the grid too: "Music Four" alone, which has no guide.
click_item channel-search
xdotool type --delay 30 "music"
wait_log "home: list search: 1 of 4" 10
wait_item epg-empty-row 10
sleep 0.5
screenshot guide-en-search
xdotool key ctrl+a BackSpace
wait_log "home: list search: 4 of 4" 10
wait_item epg-block-live 10

# The inline controls: one row beside the search field, none over another
# (a layout that wrapped or mirrored against a stale width put "now" over
# "earlier" and the day over the search field).
check_inline_controls() {
  local names="channel-search epg-span epg-day epg-earlier epg-now epg-later guide-mode-list guide-mode-guide" n
  settled_geometry epg-now > /dev/null
  for n in $names; do
    [ -n "$(item_geometry "$n")" ] || { echo "no item '$n' in the controls row" >&2; cat "$GEOMETRY" >&2; return 1; }
  done
  awk -F'\t' -v names="$names" '
    BEGIN { split(names, list, " "); for (i in list) wanted[list[i]] = 1 }
    ($1 in wanted) && !($1 in x) { x[$1] = $2; y[$1] = $3; w[$1] = $4; h[$1] = $5; order[++count] = $1 }
    END {
      bad = 0
      for (i = 1; i <= count; ++i) {
        a = order[i]
        mid = y[a] + h[a] / 2
        if (mid < y["channel-search"] || mid > y["channel-search"] + h["channel-search"]) {
          print a " is not in the search field'"'"'s row" > "/dev/stderr"; bad = 1
        }
        for (j = i + 1; j <= count; ++j) {
          b = order[j]
          if (x[a] + 1 < x[b] + w[b] && x[b] + 1 < x[a] + w[a]) { print a " overlaps " b > "/dev/stderr"; bad = 1 }
        }
      }
      exit bad
    }' "$GEOMETRY" || { grep -P "^(channel-search|epg-|guide-mode-)" "$GEOMETRY" >&2; return 1; }
}
check_inline_controls

# "Earlier" and "later" point to where earlier and later times lie: left
# and right, the other way round in a mirrored grid.
check_chevrons() {
  local shot=$1 earlier=$2 later=$3 got
  got=$(chevron_direction "$shot" "$(item_region epg-earlier 6)")
  [ "$got" = "$earlier" ] || { echo "$shot: the earlier button points $got, not $earlier" >&2; return 1; }
  got=$(chevron_direction "$shot" "$(item_region epg-later 6)")
  [ "$got" = "$later" ] || { echo "$shot: the later button points $got, not $later" >&2; return 1; }
}
screenshot guide-en-controls
check_chevrons guide-en-controls left right

# The controls are inline at this width; "later" moves the grid, "now" back.
click_item epg-later 1
click_item epg-now 1

# A tap on a live block plays that channel in the pane.
click_item epg-block-live 1
player_region=$(item_region player-frame 24)
dev=0
for i in $(seq 1 60); do
  screenshot guide-playing
  dev=$(region_deviation guide-playing "$player_region")
  awk -v d="$dev" 'BEGIN { exit !(d > 0.1) }' && break
  sleep 0.5
done
echo "player pane deviation: $dev"
awk -v d="$dev" 'BEGIN { exit !(d > 0.1) }'

# Narrow (still 600 high and wide): the controls wrap below the search.
xdotool windowsize --sync "$window" 720 720 || true
sleep 1.5
wait_item epg-horizontal
wait_item epg-earlier
screenshot guide-en-narrow
stop_app

# Arabic: the guide comes from the cache and opens as the grid at once.
export LANGUAGE=ar
start_app
show_window
xdotool windowsize --sync "$window" 1280 720 || true
wait_log "shell: route home" 30
wait_log "home: channel panel shows the guide$" 30
wait_item epg-block-live 20
sleep 1
check_inline_controls
screenshot guide-ar-wide
check_chevrons guide-ar-wide right left
xdotool windowsize --sync "$window" 720 720 || true
sleep 1.5
wait_item epg-horizontal
settled_geometry epg-earlier > /dev/null
screenshot guide-ar-narrow
check_chevrons guide-ar-narrow right left
