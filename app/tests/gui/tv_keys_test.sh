# The test-only TV build by remote keys alone (xdotool), in English at first:
#   - a long channel list: every Down moves the focus one row further and the
#     focused row stays inside the list's viewport (the list scrolls with it);
#   - Arabic chosen by keys in the settings (navigation, Right into the
#     language section, Down to the entry, select): the dialog mirrors (the
#     navigation moves to the right of the section) and the arrows still
#     move the focus on the screen's own sides;
#   - screenshots of the home in Arabic, wide and narrow.
export LANG=C.UTF-8
unset LC_ALL LC_MESSAGES
export LANGUAGE=en
source "$(dirname "${BASH_SOURCE[0]}")/tv-remote.sh"
tv_serve_list 40 0 5
# The settings rows lie closer together than the home's.
MOVE_LEVEL=12

tv_start
tv_add_source_by_keys "Long list" "$LIST_URL"
wait_log "home: lists ready: 40 live" 30
sleep 1

# Down the long list: the focused row stays inside the list's viewport.
xdotool key Down
wait_focus channel-row-0
read -r lx ly lw lh < <(item_geometry channel-list)
echo "channel list at $lx $ly, ${lw}x$lh"
for row in $(seq 1 24); do
  xdotool key Down
  wait_focus "channel-row-$row"
  sleep 0.4
  read -r rx ry rw rh < <(item_geometry "channel-row-$row") || true
  [ -n "${rh:-}" ] || { echo "the focused row $row is not shown" >&2; exit 1; }
  if [ "$ry" -lt $((ly - 1)) ] || [ $((ry + rh)) -gt $((ly + lh + 1)) ]; then
    echo "the focused row $row ($ry..$((ry + rh))) is outside the list ($ly..$((ly + lh)))" >&2
    exit 1
  fi
done
screenshot tv-long-list
# The list scrolled: its first row is gone from view.
first=$(item_geometry channel-row-0)
if [ -n "$first" ]; then
  read -r _ fy _ fh <<<"$first"
  [ $((fy + fh)) -le "$ly" ] || { echo "the list did not scroll (row 0 at $fy)" >&2; exit 1; }
fi

# Arabic by keys: settings, the language section, the Arabic entry.
move_focus_to settings-button
xdotool key Return
wait_log "shell: route settings:playlists" 10
wait_focus settings-nav-playlists
move_focus_to settings-nav-language
xdotool key Return
wait_log "shell: route settings:language" 10
sleep 0.8
xdotool key Right
sleep 0.4
case "$(focus_now)" in language-*) ;; *) echo "Right did not enter the language section (on '$(focus_now)')" >&2; exit 1 ;; esac
move_focus_to language-ar
screenshot tv-settings-language-en
xdotool key Return
wait_item language-ar-check 10
sleep 1
screenshot tv-settings-language-ar
read -r nx _ nw _ < <(item_geometry settings-nav)
read -r sx _ _ _ < <(item_geometry settings-language-picker)
echo "navigation at $nx, section at $sx"
[ "$nx" -gt "$sx" ] || { echo "the settings dialog did not mirror" >&2; exit 1; }
# Arrows stay physical: the navigation is now on the right, so Right goes
# back to it from the section.
xdotool key Right
sleep 0.4
case "$(focus_now)" in settings-nav-*) ;; *) echo "Right did not reach the navigation on the right (on '$(focus_now)')" >&2; exit 1 ;; esac
xdotool key Escape
sleep 0.8
screenshot tv-home-ar-wide
main_window
xdotool windowsize --sync "$window" 720 720 2>/dev/null || true
sleep 1.5
screenshot tv-home-ar-narrow
# The one-row TV bar gives its tabs only what the actions leave: the source
# picker never lies over a tab.
read -r tx _ tw _ < <(item_geometry home-tabs-row)
read -r px _ pw _ < <(item_geometry source-picker)
echo "narrow bar: tabs at $tx+$tw, picker at $px+$pw"
[ "$((px + pw))" -le "$tx" ] || [ "$((tx + tw))" -le "$px" ] || {
  echo "the source picker overlaps the tabs in a narrow TV window" >&2
  exit 1
}
stop_app
