# Self-update against a loopback stand-in of the product site: the home's
# notice of a newer version (once per version, also across restarts; its
# action downloads when the image cannot be replaced), the version card's
# states (available with only a filled download, idle, failed, up to date)
# in English and Arabic, and the minimum-version gate of a kept floor with
# the site unreachable (blocked from the first frame, clicks do not pass,
# the failed check logged), lifted by a manifest without a minimum.
SRV="$ARTIFACTS/srv"
SITE="$ARTIFACTS/site"
mkdir -p "$SRV" "$SITE"
{
  echo "#EXTM3U"
  for i in 1 2 3; do
    echo "#EXTINF:-1 group-title=\"News\",News $i"
    echo "http://127.0.0.1:9/live/u/p/$i.ts"
  done
} >"$SRV/list.m3u"
cp "$SRV/list.m3u" "$SITE/list.m3u"
# A manifest naming a newer version whose installer is no image this build
# could install (a .zip): newer, without a release.
manifest() {
  cat >"$SITE/latest.json.part" <<JSON
{"schema":1,"platforms":{"linux":{"version":"$1","file":"Tavero.TV-$1.zip","sha256":"$(printf '%064d' 0)","size":1000,"kid":"2099-01","sig":"AAAA"}}}
JSON
  mv "$SITE/latest.json.part" "$SITE/latest.json"
}
manifest 99.0.0
serve_folder "$SITE"
SITE_PORT=$PORT
UNREACHABLE="http://127.0.0.1:9/"
export LANG=C.UTF-8 LANGUAGE=en
unset LC_ALL LC_MESSAGES
open_about() {
  click_item settings-button 1
  wait_item settings-dialog
  click_item settings-nav-about 0.8
  wait_item version-card
}
close_settings() { click_item settings-close 0.8; gone settings-dialog; }

# 1. A newer version on the site: the home announces it; the card offers
# only the download (no replaceable image, no release).
export TAVERO_TEST_SITE_URL="http://127.0.0.1:$SITE_PORT/"
start_app
show_window
add_source "Loopback" "http://127.0.0.1:$SITE_PORT/list.m3u"
wait_log "shell: route home" 30
wait_log "update: status available" 20
wait_log "home: update notice 99.0.0" 20
wait_item update-notice
wait_item update-notice-action
sleep 0.5
screenshot notice-en
open_about
wait_item update-status
wait_item update-download
gone update-install
gone update-check
screenshot card-available-en
close_settings
stop_app
grep -q 'GET /latest.json' "$ARTIFACTS/server.log"

# 2. The next start: the same version is not announced again, and the
# update check is not repeated within the day.
start_app
show_window
wait_log "shell: route home" 30
sleep 3
gone update-notice
[ "$(grep -c 'home: update notice' "$ARTIFACTS/app.log")" -eq 0 ]
[ "$(grep -c 'update: status checking' "$ARTIFACTS/app.log")" -eq 0 ]
stop_app

# 3. Arabic, a day later, with a newer version: announced again.
manifest 99.1.0
"$TAVERO_STORE_SEED" app_language=ar update_checked_at=2000-01-01T00:00:00.000Z
start_app
show_window
wait_log "shell: route home" 30
wait_log "home: update notice 99.1.0" 20
wait_item update-notice
sleep 0.5
screenshot notice-ar
open_about
wait_item update-download
screenshot card-available-ar
close_settings
stop_app

# 4. The running version kept as the newest, the site answering 404 to
# the user's check, then up to date.
rm -f "$SITE/latest.json"
"$TAVERO_STORE_SEED" app_language=en update_latest=0.1.0 update_checked_at="$(date -u +%Y-%m-%dT%H:%M:%S.000Z)"
start_app
show_window
wait_log "shell: route home" 30
open_about
wait_item update-check
gone update-download
gone update-status
screenshot card-idle-en
click_item update-check 1
wait_log "Consulta de actualizaciones fallida: HTTP 404" 10
wait_item update-status
wait_item update-check
screenshot card-failed-en
manifest 0.1.0
click_item update-check 1
wait_log "update: status upToDate" 10
wait_item update-check
screenshot card-uptodate-en
close_settings
stop_app

# 5. A kept floor above this build with the site unreachable: the gate
# covers the window from its first frame; clicks do not reach the home.
"$TAVERO_STORE_SEED" forced_update_floor=99.0.0
export TAVERO_TEST_SITE_URL=$UNREACHABLE
start_app
# The first list of items the application writes (with its first frames)
# already holds the gate's page.
for i in $(seq 1 200); do [ -s "$GEOMETRY" ] && break; sleep 0.05; done
cp "$GEOMETRY" "$ARTIFACTS/first-geometry.tsv"
grep -q "^forced-update-action$(printf '\t')" "$ARTIFACTS/first-geometry.tsv"
show_window
wait_item forced-update-action 5
wait_log "Consulta de versión mínima fallida: " 20
wait_item forced-update-action
screenshot forced-en
# The home's settings button lies under the page: a click there opens nothing.
read -r sx sy sw sh < <(awk -F'\t' '$1 == "settings-button" { print $2, $3, $4, $5; exit }' "$GEOMETRY") || true
if [ -n "${sh:-}" ]; then
  xdotool mousemove --window "$window" --sync $((sx + sw / 2)) $((sy + sh / 2)) click 1
else
  xdotool mousemove --window "$window" --sync 60 40 click 1
fi
sleep 1.5
gone settings-dialog
if grep -q "ruta: settings" "$ARTIFACTS/app.log"; then
  echo "a click passed the gate" >&2
  exit 1
fi
wait_item forced-update-action
stop_app

# 6. The site reachable again with a manifest without a minimum: the block
# is lifted at the first check.
export TAVERO_TEST_SITE_URL="http://127.0.0.1:$SITE_PORT/"
start_app
show_window
wait_item settings-button
gone forced-update-action
screenshot unblocked-en
stop_app
