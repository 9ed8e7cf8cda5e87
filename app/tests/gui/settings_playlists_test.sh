# The settings dialog's frame and playlists section against a loopback
# server: opened from the welcome screen on Playlists (list navigation at
# 1280 px, segments below 720 px), the layout question once after the first
# load (classic chosen), a second source added, a source edited from its
# pencil, the selected source deleted (the "in use" mark moves), the last one
# deleted (the dialog closes and the welcome screen returns).
# This script answers the layout question itself.
LAYOUT_OFFER=ask
SRV="$ARTIFACTS/srv"
mkdir -p "$SRV"
{
  echo "#EXTM3U"
  for i in $(seq 1 5); do
    echo "#EXTINF:-1 group-title=\"News\",Alpha $i"
    echo "http://127.0.0.1:9/alpha/$i.ts"
  done
} >"$SRV/alpha.m3u"
{
  echo "#EXTM3U"
  for i in $(seq 1 3); do
    echo "#EXTINF:-1 group-title=\"Kids\",Beta $i"
    echo "http://127.0.0.1:9/beta/$i.ts"
  done
} >"$SRV/beta.m3u"
serve_folder "$SRV"
BASE="http://127.0.0.1:$PORT"
export LANG=C.UTF-8 LANGUAGE=en
unset LC_ALL LC_MESSAGES

# The ids of the saved sources from the dump's edit buttons, in card order;
# the id whose subtitle carries the in-use mark.
card_ids() { grep -o '^edit-playlist-[^[:space:]]*' "$GEOMETRY" | sed 's/^edit-playlist-//'; }
in_use_id() { grep -o '^playlist-subtitle-[^[:space:]]*-in-use' "$GEOMETRY" | sed 's/^playlist-subtitle-//; s/-in-use$//'; }

start_app
show_window
wait_log "shell: route welcome"
wait_item welcome-device-id-card
# The welcome screen's settings button: the dialog opens on Playlists, with
# nothing saved yet only the add button.
click_item welcome-settings 1
wait_item settings-dialog
wait_item settings-nav-playlists
wait_item settings-section-playlists
wait_item settings-add-playlist
[ -z "$(card_ids)" ] || { echo "cards without a source" >&2; exit 1; }
screenshot settings-welcome-wide
# Below 720 px of body the navigation is a row of segments.
xdotool windowsize --sync "$window" 700 640 || true
sleep 1
wait_item settings-segment-playlists
gone settings-nav-playlists
screenshot settings-welcome-narrow
xdotool windowsize --sync "$window" 1280 720 || true
sleep 1
wait_item settings-nav-about
click_item settings-close 0.8
gone settings-dialog

# The first source; once loaded the layout question comes, once.
click_item source-name 0.4
add_source "Alpha" "$BASE/alpha.m3u"
wait_log "shell: route home" 30
wait_log "home: layout offer shown" 20
wait_item home-view-dialog
wait_item home-view-enhanced
sleep 0.5
screenshot layout-offer
click_item home-view-classic 0.6
click_item home-view-confirm 1
wait_log "home: layout chosen: classic" 5
gone home-view-dialog

# A second source from the settings' add button.
click_item settings-button 1
wait_item settings-section-playlists
click_item settings-add-playlist 1
wait_item source-name
sleep 0.6
xdotool type --delay 10 "Beta"
click_item m3u-url
xdotool type --delay 10 "$BASE/beta.m3u"
xdotool key Return
wait_log "sources: kept 2 sources: Alpha, Beta" 20
sleep 1.5
[ "$(card_ids | wc -l)" -eq 2 ] || { echo "expected two cards"; cat "$GEOMETRY"; exit 1; }
screenshot settings-two-sources
first=$(card_ids | sed -n 1p)
second=$(card_ids | sed -n 2p)
selected=$(in_use_id)
echo "cards: $first $second, in use: $selected"
[ -n "$selected" ] || { echo "no source marked in use" >&2; exit 1; }

# Editing: the pencil opens the add-source dialog on that source.
click_item "edit-playlist-$first" 1
wait_item "edit-source-$first"
click_item source-name
xdotool key ctrl+a
xdotool type --delay 10 "Alpha renamed"
click_item m3u-url
xdotool key Return
wait_log "sources: kept 2 sources: Alpha renamed, Beta" 20
sleep 1

# Deleting the selected source: confirmed, the mark moves to the other one.
click_item "delete-playlist-$selected" 1
wait_item playlist-remove-message
screenshot remove-dialog
click_item playlist-remove-confirm 1
wait_log "settings: playlist removed, 1 left" 20
sleep 1.2
other=$first
[ "$selected" = "$first" ] && other=$second
[ "$(in_use_id)" = "$other" ] || { echo "the in-use mark did not move to $other"; cat "$GEOMETRY"; exit 1; }
wait_item settings-dialog
# Deleting the last one closes the dialog; the welcome screen returns.
click_item "delete-playlist-$other" 1
wait_item playlist-remove-message
click_item playlist-remove-confirm 1
wait_log "shell: route welcome" 20
gone settings-dialog
# The layout question was asked once in the whole run.
[ "$(grep -c 'home: layout offer shown' "$ARTIFACTS/app.log")" -eq 1 ]
stop_app
