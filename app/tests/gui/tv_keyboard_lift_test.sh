# The test-only TV build with a real on-screen keyboard: Qt's virtual
# keyboard, which shows in a window of its own along the bottom of the
# screen (the shipped player never chooses an input method; the test does).
# By remote keys alone:
#   - passing text fields with the arrows never shows the keyboard;
#   - select on the lowest field of a dialog (the guide address of the
#     add-list dialog) shows it, and the window's content lifts until the
#     field lies above the keyboard, dialog and page alike; the focus ring,
#     drawn over the content, stays on its control;
#   - Back closes the dialog and with it the keyboard: the content returns
#     where it was.
# Screenshots of the keyboard shown, in English and in Arabic.
source "$(dirname "${BASH_SOURCE[0]}")/tv-remote.sh"
tv_serve_list 2 0 5

# The keyboard's rectangle "x y width height" in window coordinates, as the
# input method last reported it to the application (its own window covers
# the whole screen, drawing only the keyboard).
keyboard_rect() {
  grep -a "tv: keyboard at " "$ARTIFACTS/app.log" | tail -1 | sed 's/.*tv: keyboard at //'
}
# The last word of the keyboard: "floats" or "does not float".
keyboard_state() {
  grep -aE "tv: keyboard (floats|does not float)$" "$ARTIFACTS/app.log" | tail -1 | sed 's/.*tv: keyboard //'
}
wait_keyboard_state() {
  local i
  for i in $(seq 1 50); do
    [ "$(keyboard_state)" = "$1" ] && return 0
    sleep 0.2
  done
  echo "the keyboard is '$(keyboard_state)', not '$1'" >&2
  return 1
}
# The bottom edge of item NAME on the screen (the window lies at 0,0).
bottom_of() {
  local x y w h ox oy
  read -r x y w h < <(item_geometry "$1")
  read -r ox oy < <(window_origin)
  echo $((oy + y + h))
}
top_of() {
  local x y w h ox oy
  read -r x y w h < <(item_geometry "$1")
  read -r ox oy < <(window_origin)
  echo $((oy + y))
}
wait_lift() {
  local want=$1 i
  for i in $(seq 1 50); do
    [ "$(grep -a "tv: lift " "$ARTIFACTS/app.log" | tail -1 | sed 's/.*tv: lift //')" = "$want" ] && return 0
    sleep 0.2
  done
  echo "the lift is '$(grep -a "tv: lift " "$ARTIFACTS/app.log" | tail -1)', not $want" >&2
  return 1
}

# One run in LANGUAGE $1: the list added by keys, then the add-list dialog
# from the settings.
run_in() {
  local lang=$1 base settings_base field_bottom kx ky kw kh ox oy lifted_top i
  export LANGUAGE=$lang
  rm -rf "$HOME"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
  # The list, added without the on-screen keyboard (with one up, the arrows
  # stay with the keyboard, so the welcome form would need its hide key
  # between the fields).
  tv_start
  tv_add_source_by_keys "Keyboard list" "$LIST_URL"
  wait_log "home: lists ready: 2 live" 30
  stop_app

  QT_IM_MODULE=qtvirtualkeyboard start_app
  show_window
  wait_log "home: lists ready: 2 live" 30
  sleep 1
  focus_window
  xdotool key Down
  sleep 0.5
  move_focus_to settings-button
  xdotool key Return
  wait_log "shell: route settings:playlists" 10
  wait_focus settings-nav-playlists
  move_focus_to settings-add-playlist
  xdotool key Return
  wait_item add-source-dialog 10
  wait_item m3u-epg-url 10
  sleep 1
  # The dialog's first field takes the focus; the arrows pass the fields
  # without a keyboard.
  move_focus_to m3u-epg-url
  sleep 1
  [ -z "$(keyboard_state)" ] || { echo "passing the fields showed the keyboard" >&2; exit 1; }
  screenshot "dialog-$lang"
  base=$(top_of add-source-dialog)
  settings_base=$(top_of settings-dialog)
  field_bottom=$(bottom_of m3u-epg-url)

  # Select on the lowest field: the keyboard shows, and the content lifts.
  xdotool key Return
  wait_keyboard_state floats
  for i in $(seq 1 50); do [ -n "$(keyboard_rect)" ] && break; sleep 0.2; done
  sleep 1.5
  read -r kx ky kw kh < <(keyboard_rect)
  read -r ox oy < <(window_origin)
  ky=$((oy + ky))
  echo "$lang: keyboard at $kx,$ky ${kw}x$kh; the field's bottom at $field_bottom before"
  [ "${kh:-0}" -gt 100 ] || { echo "no keyboard rectangle reported" >&2; exit 1; }
  [ "$field_bottom" -gt "$ky" ] || { echo "the field was not under the keyboard: nothing to show" >&2; exit 1; }
  screenshot "dialog-keyboard-$lang"
  field_bottom=$(bottom_of m3u-epg-url)
  lifted_top=$(top_of add-source-dialog)
  echo "$lang: lifted by $((base - lifted_top)); the field's bottom at $field_bottom, the keyboard's top at $ky"
  [ "$field_bottom" -le "$ky" ] || { echo "the field lies under the keyboard" >&2; exit 1; }
  [ "$lifted_top" -lt "$base" ] || { echo "the dialog did not move up" >&2; exit 1; }

  # Back (Escape) closes the dialog: the focus leaves the text fields, the
  # keyboard goes, and the content returns (the settings under the dialog
  # lifted with it).
  xdotool key Escape
  wait_keyboard_state "does not float"
  wait_lift 0
  sleep 1
  screenshot "keyboard-gone-$lang"
  echo "$lang: the settings' top at $(top_of settings-dialog), $settings_base before"
  [ "$(top_of settings-dialog)" -eq "$settings_base" ] || { echo "the content did not return" >&2; exit 1; }
  stop_app
}

# The keyboard's window is see-through but for the keys: a compositing
# manager draws the window's content under it, as on a desktop.
xcompmgr &
COMPOSITOR_PID=$!
trap 'kill "$COMPOSITOR_PID" 2>/dev/null || true; end_test' EXIT

export LANG=C.UTF-8
unset LC_ALL LC_MESSAGES
run_in en
run_in ar
