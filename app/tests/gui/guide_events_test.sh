# A guide made only from channel names: a playlist without a feed whose one
# channel's name announces an event within the hour. The "All channels" view
# opens as the list; the events view opens as the grid with the note that
# the guide comes from channel names, and only the event's channel has a
# row. Switched to the guide, the "All channels" view also lists only it.
SRV="$ARTIFACTS/srv"
mkdir -p "$SRV/live/u/p"
make_live_stream "$SRV/live/u/p/stream.ts" 30 320x180
event=$(date -d "+1 hour" +%H:%M)
{
  echo "#EXTM3U"
  n=0
  for name in "News One" "$event Final Match" "Music Three"; do
    n=$((n + 1))
    echo "#EXTINF:-1 group-title=\"Sports\",$name"
    echo "http://127.0.0.1:PORT/live/u/p/$n.ts"
    ln -sf stream.ts "$SRV/live/u/p/$n.ts"
  done
} > "$SRV/list.tmpl"
serve_playlist "$SRV"
export LANG=C.UTF-8
unset LC_ALL LC_MESSAGES
export LANGUAGE=en

start_app
show_window
xdotool windowsize --sync "$window" 1280 720 || true
wait_log "shell: route welcome"
add_source "Events" "$LIST_URL"
wait_log "shell: route home" 30
wait_log "home: lists ready: 3 live" 30
# All channels: the list, with the mode switch there to choose the guide.
wait_log "home: channel panel shows the list" 20
wait_item channel-row-2
wait_item guide-mode-guide

# The events view (second in the sidebar): the grid of the event's channel.
click_item sidebar-row-1 1
wait_log "home: channel panel shows the guide$" 20
wait_item epg-derived-note
wait_item epg-block 10
wait_item epg-row-0
if [ -n "$(item_geometry epg-row-1)" ]; then
  echo "the events grid lists a channel without an event" >&2
  exit 1
fi
sleep 0.5
screenshot events-guide

# Back to all channels (the list again), then the guide: the event only.
click_item sidebar-row-0 1
wait_item channel-row-2
click_item guide-mode-guide 1
wait_item epg-row-0 10
wait_item epg-derived-note
sleep 0.5
if [ -n "$(item_geometry epg-row-1)" ]; then
  echo "a category's guide lists channels without events" >&2
  exit 1
fi
screenshot all-guide
