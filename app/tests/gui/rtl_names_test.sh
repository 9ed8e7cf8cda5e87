# Names from a playlist keep their own direction in the Arabic layout: in
# the information pane a Latin channel name starts at the left edge of its
# text box (and reads "XXX | ADULTS 18+", not "+XXX | ADULTS 18"), an Arabic
# one at the right. In the channel list every name sits on the reading side
# of its row, beside its logo: the right in Arabic, Latin names included
# (still in their own order), the left in English, Arabic names included. The list also holds a channel with a guide (programme on now with a
# category, and the next one) and two event channels whose schedule is in
# their names (one on now, one later), so the screenshots of the pane and
# the list in both languages show every kind of line.
SRV="$ARTIFACTS/srv"
mkdir -p "$SRV/live/u/p"
make_live_stream "$SRV/live/u/p/stream.ts" 30
export TZ=UTC
clock() { date -u -d "@$1" +%H:%M; }
xmltv() { date -u -d "@$1" "+%Y%m%d%H%M%S +0000"; }
now=$(date +%s)
{
  echo "#EXTM3U url-tvg=\"http://127.0.0.1:PORT/guide.xml\""
  echo '#EXTINF:-1 tvg-chno="7" group-title="Music",XXX | ADULTS 18+'
  echo "http://127.0.0.1:PORT/live/u/p/1.ts"
  echo '#EXTINF:-1 tvg-id="rock" tvg-chno="8" group-title="Music",Classic Rock <Live>'
  echo "http://127.0.0.1:PORT/live/u/p/2.ts"
  echo '#EXTINF:-1 tvg-chno="9" group-title="Music",قناة الأخبار'
  echo "http://127.0.0.1:PORT/live/u/p/3.ts"
  echo "#EXTINF:-1 group-title=\"Events\",$(clock $((now - 1800))) Real Madrid vs Barcelona"
  echo "http://127.0.0.1:PORT/live/u/p/4.ts"
  echo "#EXTINF:-1 group-title=\"Events\",$(clock $((now + 5400))) UFC 300"
  echo "http://127.0.0.1:PORT/live/u/p/5.ts"
} > "$SRV/list.tmpl"
cat > "$SRV/guide.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<tv>
  <channel id="rock"><display-name>Classic Rock</display-name></channel>
  <programme start="$(xmltv $((now - 1200)))" stop="$(xmltv $((now + 2400)))" channel="rock">
    <title>Morning Show &lt;Live&gt;</title><category>Music</category>
    <desc>Guitars, drums and the news at the half hour.</desc>
  </programme>
  <programme start="$(xmltv $((now + 2400)))" stop="$(xmltv $((now + 6000)))" channel="rock">
    <title>Top 40</title>
  </programme>
</tv>
XML
for n in 1 2 3 4 5; do ln -sf stream.ts "$SRV/live/u/p/$n.ts"; done
serve_playlist "$SRV"

# Where the ink of an item's text sits inside its box: "<left gap> <right
# gap>" in pixels, from a screenshot (the box's own background is the
# colour of its corner).
ink_gaps() {
  local shot=$1 item=$2 region w
  region=$(item_region "$item")
  w=${region%%x*}
  convert "$ARTIFACTS/$shot.png" -crop "$region" +repage -fuzz 25% -trim \
    -format "%X %W %w" info: | awk -v box="$w" '{ gsub(/\+/, "", $1); print $1, box - $1 - $3 }'
}

# Asserts the text of `item` starts at `edge` (left or right): the gap on
# that side is small and the other side holds the blank rest of the box.
check_edge() {
  local shot=$1 item=$2 edge=$3 left right
  read -r left right < <(ink_gaps "$shot" "$item")
  echo "$shot $item: left gap $left, right gap $right (expected at the $edge)"
  if [ "$edge" = left ]; then
    awk -v l="$left" -v r="$right" 'BEGIN { exit !(l <= 4 && r > 40) }'
  else
    awk -v l="$left" -v r="$right" 'BEGIN { exit !(r <= 4 && l > 40) }'
  fi
}

# Asserts the ink of list row N's name lies beside the row's logo, on the
# reading side: at most 16 px from the logo's inner edge (the row's spacing
# and the glyphs' side bearings), whichever script the name is in.
check_beside_logo() {
  local shot=$1 n=$2 left right nx nw lx lw gap
  read -r left right < <(ink_gaps "$shot" "channel-name-$n")
  read -r nx _ nw _ < <(item_geometry "channel-name-$n")
  read -r lx _ lw _ < <(item_geometry "channel-logo-$n")
  if [ "$lx" -gt "$nx" ]; then
    gap=$((lx - (nx + nw - right)))
  else
    gap=$((nx + left - (lx + lw)))
  fi
  echo "$shot row $n: the name's ink is $gap px from its logo"
  [ "$gap" -ge 0 ] && [ "$gap" -le 16 ] || { echo "the name of row $n is not beside its logo" >&2; return 1; }
}

run_in() {
  local lang=$1 latin=$2 row=$3
  export LANGUAGE=$lang
  rm -rf "$HOME"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
  start_app
  show_window
  wait_log "shell: route welcome"
  xdotool key Escape || true
  add_source "Loopback" "$LIST_URL"
  wait_log "shell: route home" 30
  wait_log "home: lists ready: 5 live" 30
  click_item sidebar-row-0 1
  # With its feed guide ready the panel opens as the grid; this test reads
  # the list, so it chooses the list mode.
  wait_log "home: channel panel shows the guide$" 30
  click_item guide-mode-list 1
  wait_item channel-name-2
  click_item channel-row-0 2
  wait_item info-name
  sleep 1
  screenshot "home-$lang"
  check_edge "home-$lang" channel-name-0 "$row"
  check_edge "home-$lang" channel-name-1 "$row"
  check_edge "home-$lang" channel-name-2 "$row"
  for n in 0 1 2; do check_beside_logo "home-$lang" "$n"; done
  check_edge "home-$lang" info-name "$latin"
  # The pane and the list, cut out for a look: the channel with a guide,
  # then the event on now.
  click_item channel-row-1 2
  wait_item current-programme
  wait_item next-programme
  sleep 1
  screenshot "home-guide-$lang"
  check_edge "home-guide-$lang" current-programme "$latin"
  convert "$ARTIFACTS/home-guide-$lang.png" -crop "$(item_region player-area)" +repage "$ARTIFACTS/info-guide-$lang.png"
  convert "$ARTIFACTS/home-guide-$lang.png" -crop "$(item_region channel-list)" +repage "$ARTIFACTS/list-$lang.png"
  click_item channel-row-3 2
  wait_item estimated-note
  sleep 1
  screenshot "home-event-$lang"
  convert "$ARTIFACTS/home-event-$lang.png" -crop "$(item_region player-area)" +repage "$ARTIFACTS/info-event-$lang.png"
  # Narrow: the list under the video alone; the names keep their edges.
  xdotool windowsize --sync "$window" 860 700 || true
  sleep 1.5
  screenshot "home-narrow-$lang"
  check_edge "home-narrow-$lang" channel-name-0 "$row"
  check_edge "home-narrow-$lang" channel-name-2 "$row"
  check_beside_logo "home-narrow-$lang" 0
  stop_app
}

export LANG=C.UTF-8
unset LC_ALL LC_MESSAGES
run_in en left left
run_in ar left right
