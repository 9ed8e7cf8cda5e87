# The test-only TV build left alone on its home, with a list loaded and the
# focus ring shown: once settled it asks the render loop for no frame at all
# (a TV runs on for hours with nobody at the remote). Frames are counted from
# the scene graph's own render-loop log.
export LANG=C.UTF-8
unset LC_ALL LC_MESSAGES
export LANGUAGE=en
source "$(dirname "${BASH_SOURCE[0]}")/tv-remote.sh"
tv_serve_list 40 0 5
export QT_LOGGING_RULES="qt.scenegraph.renderloop.debug=true"

tv_start
tv_add_source_by_keys "Idle list" "$LIST_URL"
wait_log "home: lists ready: 40 live" 30
xdotool key Down
wait_focus channel-row-0
sleep 3

frames() { grep -c "update request" "$ARTIFACTS/app.log" || true; }
# The program's processor time (user and system ticks), to report its use.
ticks() { awk '{ print $14 + $15 }' "/proc/$APP_PID/stat"; }
before=$(frames)
[ "$before" -gt 0 ] || { echo "the render-loop log shows no frame at all: the count cannot work" >&2; exit 1; }
t0=$(ticks)
sleep 6
t1=$(ticks)
after=$(frames)
echo "idle TV home: $(( (t1 - t0) * 1000 / ($(getconf CLK_TCK) * 6) / 10 )).$(( (t1 - t0) * 1000 / ($(getconf CLK_TCK) * 6) % 10 )) % of one processor over 6 s"
screenshot tv-idle-home
if [ "$after" -ne "$before" ]; then
  echo "the idle TV home asked for $((after - before)) frames in 6 s" >&2
  exit 1
fi
echo "idle TV home: no frame in 6 s ($before before)"
