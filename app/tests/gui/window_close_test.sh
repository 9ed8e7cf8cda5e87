# Closing the main window the way a window manager's close button does ends
# the process promptly, also while servers say nothing: the update site
# (the version and minimum-version checks), the account service (its
# start-up probe) and the server of the list's logos take the requests and
# never answer. Before, the process outlived its window until those requests
# timed out.
serve_silent
export TAVERO_TEST_SITE_URL="http://127.0.0.1:$SILENT_PORT/" TAVERO_TEST_SERVER_URL="http://127.0.0.1:$SILENT_PORT"
SRV="$ARTIFACTS/srv"
mkdir -p "$SRV"
{
  echo "#EXTM3U"
  for i in $(seq 1 12); do
    echo "#EXTINF:-1 tvg-logo=\"http://127.0.0.1:$SILENT_PORT/logo$i.png\" group-title=\"News\",News $i"
    echo "http://127.0.0.1:9/live/u/p/$i.ts"
  done
} >"$SRV/list.m3u"
serve_folder "$SRV"
start_app
show_window
add_source "Loopback" "http://127.0.0.1:$PORT/list.m3u"
wait_log "shell: route home" 30
wait_log "update: status checking" 20
# The checks, the probe and at least one logo are waiting on the silent
# server.
for i in $(seq 1 100); do
  [ "$(grep -c connection "$ARTIFACTS/silent.log")" -ge 4 ] && break
  sleep 0.1
done
[ "$(grep -c connection "$ARTIFACTS/silent.log")" -ge 4 ]
sleep 0.5
screenshot home-waiting
kill -0 "$APP_PID"
close_window "$window"
wait_exit 3
echo "exit status after the window closed: $APP_STATUS"
[ "$APP_STATUS" -eq 0 ]
