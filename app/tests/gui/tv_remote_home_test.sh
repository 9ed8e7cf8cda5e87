# The test-only TV build driven by remote keys alone (xdotool), on the classic
# home in lite mode (a row plays full screen):
#   - the language dialog opens with the focus on the selected language, and
#     it is opaque (pixel probe);
#   - a live row: select opens the full-screen player without a ring, Down
#     zaps to the next channel and Up back (the streams the server is asked
#     for), Menu enters the controls (the play button, with a ring);
#   - a film row takes the focus, its star never does;
#   - a select key held down (the X server repeats it as release and press
#     pairs, some of which Qt reads apart) on a film row toggles its
#     favourite once per hold (the store read back); on the focused play
#     button it pauses once per hold, with Return and with Enter (the X
#     server of the tests has no key for Select: xdotool's stand-in key
#     loses its symbol once repeated);
#   - settings opened by keys: the focus on the shown section's entry, down
#     and select show another section, opaque; Right enters the section.
source "$(dirname "${BASH_SOURCE[0]}")/tv-remote.sh"
tv_serve_list 4 2 60

# The colours the dialogs declare (opaque): the settings dialog takes the TV
# theme's dialog colour, the language dialog its own. A translucent one
# would show the dim layer and the screen behind blended in.
SETTINGS_COLOUR=141840
LANGUAGE_COLOUR=151826

# How often the server was asked for PATH.
requests_for() { grep -c "GET $1 " "$ARTIFACTS/server.log" || true; }
wait_request() {
  local path=$1 count=$2 i
  for i in $(seq 1 100); do
    [ "$(requests_for "$path")" -ge "$count" ] && return 0
    sleep 0.1
  done
  echo "the server was asked for $path $(requests_for "$path") times, not $count" >&2
  return 1
}
# Whether the video changes within a second and a half (it plays): the test
# picture's second counter, at the right of the full-screen frame.
video_moves() {
  screenshot "$1-a"
  sleep 1.5
  screenshot "$1-b"
  local diff
  diff=$(compare -metric AE -crop 220x280+980+220 "$ARTIFACTS/$1-a.png" "$ARTIFACTS/$1-b.png" null: 2>&1 || true)
  echo "video pixels changed: $diff"
  [ "${diff%%.*}" -gt 100 ]
}

# How often the player logged a pause or a resume.
pause_changes() { grep -acE "player: (paused|playing)$" "$ARTIFACTS/app.log" || true; }
# Holds key $1 down for 1.5 s: the X server repeats it after 0.66 s.
hold_key() {
  xdotool keydown "$1"
  sleep 1.5
  xdotool keyup "$1"
  sleep 0.8
}

tv_start
wait_log "startup: lite mode on"

# The language dialog, by keys: it opens on the selected language.
xdotool key Down
wait_focus kind-m3u
move_focus_to welcome-language
xdotool key Return
wait_item language-dialog-picker 5
sleep 1
selected=$(awk -F'\t' '$1 ~ /-check$/ { sub(/-check$/, "", $1); print $1; exit }' "$GEOMETRY")
echo "selected language entry: $selected; focus: $(focus_now)"
[ -n "$selected" ] || { echo "no selected language entry shown" >&2; exit 1; }
wait_focus "$selected"
screenshot tv-language-dialog
# In the dialog's bottom padding, once over the page's background and once
# over the setup card behind it: the same, declared colour at both.
read -r lx ly lw lh < <(item_geometry language-dialog-scroller)
for px in $((lx + 40)) $((lx + lw - 40)); do
  colour=$(pixel tv-language-dialog "$px" $((ly + lh + 6)))
  echo "language dialog colour at $px: $colour"
  [ "$colour" = "$LANGUAGE_COLOUR" ] || { echo "the language dialog is not opaque" >&2; exit 1; }
done
xdotool key Escape
sleep 0.6
stop_app

# A source by the remote, in a new start (the first arrow lands on the
# form's first control).
tv_start
tv_add_source_by_keys "Remote list" "$LIST_URL"
wait_log "home: lists ready: 4 live, 2 films" 30
sleep 1

# A live row: full screen without a ring; Down zaps to channel 2, Up back.
xdotool key Down
wait_focus channel-row-0
xdotool key Return
wait_log "home: full-screen player opened" 10
wait_focus player
wait_request /live/u/p/1.ts 1
sleep 2
screenshot tv-fullscreen
[ -z "$(item_geometry tv-focus-ring)" ] || { echo "a ring over the full-screen video" >&2; exit 1; }
video_moves tv-fullscreen-plays
ones=$(requests_for /live/u/p/1.ts)
xdotool key Down
wait_request /live/u/p/2.ts 1
sleep 1.5
xdotool key Up
wait_request /live/u/p/1.ts $((ones + 1))
sleep 1.5
[ "$(requests_for /live/u/p/3.ts)" -eq 0 ] || { echo "zapped past the next channel" >&2; exit 1; }

# Menu enters the controls: the play button has the focus, with a ring.
xdotool key Menu
wait_focus player-play-pause
wait_item tv-focus-ring 5
screenshot tv-controls
# Held on the play button: one pause, then one resume, however many repeats
# the hold sends.
for step in "Return paused" "KP_Enter playing"; do
  read -r key state <<<"$step"
  before=$(pause_changes)
  hold_key "$key"
  after=$(pause_changes)
  last=$(grep -aE "player: (paused|playing)$" "$ARTIFACTS/app.log" | tail -1 | sed 's/.*player: //')
  echo "held $key: $((after - before)) pause changes, now $last"
  [ $((after - before)) -eq 1 ] && [ "$last" = "$state" ] || { echo "a held $key did not toggle pause exactly once" >&2; exit 1; }
  [ "$(focus_now)" = player-play-pause ] || { echo "the hold moved the focus" >&2; exit 1; }
done
xdotool key Escape
wait_log "home: full-screen player closed" 10
sleep 0.6

# Films: the row takes the focus, and its star never does: Right from the
# row goes nowhere or elsewhere, never to a star.
move_focus_to tab-movies
xdotool key Return
wait_log "home: list panel: movies \(2 items" 10
sleep 0.6
move_focus_to "movie-movie:101"
xdotool key Right
sleep 0.4
xdotool key Down
sleep 0.4
screenshot tv-films
if grep -a "tv: focus fav-" "$ARTIFACTS/app.log"; then echo "a star took the focus" >&2; exit 1; fi

# Holding select on the film row: its favourite once per hold, read back from
# the store; the row neither plays nor loses the focus.
move_focus_to "movie-movie:101"
opened=$(grep -ac "home: full-screen player opened" "$ARTIFACTS/app.log" || true)
for expected in yes no yes; do
  hold_key Return
  stored=$("$TAVERO_STORE_SEED" --get library_favorites || true)
  echo "after a hold: favourites $stored"
  case "$stored" in *'"movie:101"'*) now=yes ;; *) now=no ;; esac
  [ "$now" = "$expected" ] || { echo "the hold left the favourite at '$now', not '$expected'" >&2; exit 1; }
  [ "$(focus_now)" = "movie-movie:101" ] || { echo "the hold moved the focus" >&2; exit 1; }
done
[ "$(grep -ac "home: full-screen player opened" "$ARTIFACTS/app.log" || true)" -eq "$opened" ] ||
  { echo "a hold also played the film" >&2; exit 1; }

# Settings by keys: the focus lands on the shown section's entry; down and
# select show the next one, fitted (nothing scrolls), on an opaque dialog.
move_focus_to settings-button
xdotool key Return
wait_log "shell: route settings:playlists" 10
wait_focus settings-nav-playlists
xdotool key Down
wait_focus settings-nav-playback
xdotool key Return
wait_log "shell: route settings:playback" 10
sleep 0.8
screenshot tv-settings
read -r sx sy sw sh < <(item_geometry settings-dialog)
for px in $((sx + sw / 4)) $((sx + 3 * sw / 4)); do
  colour=$(pixel tv-settings "$px" $((sy + sh - 6)))
  echo "settings dialog colour at $px: $colour"
  [ "$colour" = "$SETTINGS_COLOUR" ] || { echo "the settings dialog is not opaque" >&2; exit 1; }
done
# Right enters the section.
xdotool key Right
sleep 0.4
inside=$(focus_now)
echo "in the section: $inside"
case "$inside" in settings-nav-*) echo "Right did not enter the section" >&2; exit 1 ;; esac

xdotool key Escape
sleep 0.5
stop_app
