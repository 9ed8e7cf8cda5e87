# Panel passwords stay out of the cache and data folders. An Xtream Codes
# source is added through the form; a loopback fake panel answers its login
# check, its list (every stream address carries the user name and password)
# and its guide (the guide address carries them too).
#  1. Without a keyring the settings live in memory: after quitting, no file
#     below the cache or data folders holds the password, read raw or
#     gunzipped.
#  2. With the keyring the snapshot is written sealed (no password, raw or
#     gunzipped, anywhere), the cache folders are private, and the next start
#     shows the list from the sealed snapshot without downloading it again.
user="gui_user"
pass="Pw7seCret91"
panel_dir="$ARTIFACTS/panel"
mkdir -p "$panel_dir"
rm -f "$ARTIFACTS/port"
python3 - "$ARTIFACTS/port" "$user" "$pass" <<'PY' >"$ARTIFACTS/panel.log" 2>&1 &
import http.server, os, sys, time, urllib.parse
port_file, user, password = sys.argv[1:4]

class Panel(http.server.BaseHTTPRequestHandler):
    def log_message(self, fmt, *args):
        sys.stderr.write("GET %s\n" % urllib.parse.urlsplit(self.path).path)
        sys.stderr.flush()

    def send(self, body, kind):
        data = body.encode()
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        q = urllib.parse.parse_qs(url.query)
        if q.get("username") != [user] or q.get("password") != [password]:
            self.send_error(403)
            return
        port = self.server.server_address[1]
        if url.path == "/player_api.php":
            if "action" in q:
                self.send("[]", "application/json")
            else:
                self.send('{"user_info":{"auth":1,"status":"Active","username":"%s"}}' % user, "application/json")
        elif url.path == "/get.php":
            lines = ["#EXTM3U"]
            for i in range(1, 9):
                lines.append('#EXTINF:-1 tvg-id="ch%d" group-title="News",Panel %d' % (i, i))
                lines.append("http://127.0.0.1:%d/live/%s/%s/%d.ts" % (port, user, password, i))
            self.send("\n".join(lines) + "\n", "audio/x-mpegurl")
        elif url.path == "/xmltv.php":
            now = time.gmtime(time.time() - 3600)
            later = time.gmtime(time.time() + 3 * 3600)
            stamp = lambda t: time.strftime("%Y%m%d%H%M%S +0000", t)
            progs = "".join('<channel id="ch%d"><display-name>Panel %d</display-name></channel>'
                            '<programme start="%s" stop="%s" channel="ch%d"><title>Show %d</title></programme>'
                            % (i, i, stamp(now), stamp(later), i, i) for i in range(1, 9))
            self.send('<?xml version="1.0" encoding="UTF-8"?><tv>%s</tv>' % progs, "application/xml")
        else:
            self.send_error(404)

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Panel)
with open(port_file + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(port_file + ".part", port_file)
server.serve_forever()
PY
SERVER_PID=$!
PORT=$(server_port "$ARTIFACTS/port" "$ARTIFACTS/panel.log" "the fake panel")
list_downloads() { grep -c '^GET /get.php' "$ARTIFACTS/panel.log" || true; }

# Every file below the cache and data folders that holds the password, read
# raw or, for gzip files, decompressed.
files_with_password() {
  local f
  find "$XDG_CACHE_HOME" "$XDG_DATA_HOME" -type f 2>/dev/null | while read -r f; do
    if grep -qaF -- "$pass" "$f" || { gzip -t "$f" 2>/dev/null && gzip -dc "$f" | grep -qaF -- "$pass"; }; then
      echo "$f"
    fi
  done
}

add_panel_source() {
  click_item kind-xtream 0.5
  click_item source-name 0.3
  xdotool type --delay 20 "Loopback panel"
  click_item xtream-server 0.3
  xdotool type --delay 10 "http://127.0.0.1:$PORT"
  click_item xtream-user 0.3
  xdotool type --delay 10 "$user"
  click_item xtream-pass 0.3
  xdotool type --delay 10 "$pass"
  screenshot "$1-form"
  click_item add-source-submit 0.5
}

# 1. No keyring: no session bus reaches a secret service.
DBUS_SESSION_BUS_ADDRESS="unix:path=$ARTIFACTS/no-bus" start_app
show_window
wait_log "shell: route welcome"
# The settings are in memory, and the store's notice says so.
wait_log "Los ajustes no se guardarán al cerrar"
wait_item reader-dialog-title
screenshot no-keyring-notice
xdotool key Escape
sleep 0.5
add_panel_source no-keyring
wait_log "shell: route home" 30
wait_log "home: lists ready: 8 live" 30
# Time for the guide and the background work to write what they would write.
sleep 3
screenshot no-keyring-home
stop_app
leaks=$(files_with_password)
if [ -n "$leaks" ]; then
  echo "without a keyring the password was written to:" >&2
  echo "$leaks" >&2
  exit 1
fi
if [ -n "$(find "$XDG_CACHE_HOME" -name 'playlist_*' -o -name 'epg_*' | head -1)" ]; then
  echo "without a keyring a snapshot was written:" >&2
  find "$XDG_CACHE_HOME" >&2
  exit 1
fi

# 2. With the test session's keyring.
mv "$ARTIFACTS/app.log" "$ARTIFACTS/app-no-keyring.log"
downloads_before=$(list_downloads)
start_app
show_window
wait_log "shell: route welcome"
add_panel_source keyring
wait_log "shell: route home" 30
wait_log "home: lists ready: 8 live" 30
snapshot=""
for _ in $(seq 1 100); do
  snapshot=$(find "$XDG_CACHE_HOME" -name 'playlist_*.json.gz' | head -1)
  [ -n "$snapshot" ] && break
  sleep 0.1
done
[ -n "$snapshot" ] || { echo "no snapshot was written with the keyring" >&2; find "$XDG_CACHE_HOME" >&2; exit 1; }
for _ in $(seq 1 100); do
  [ -n "$(find "$XDG_CACHE_HOME" -name 'epg_*.json.gz' | head -1)" ] && break
  sleep 0.1
done
sleep 1
screenshot keyring-home
stop_app
[ "$(head -c 8 "$snapshot")" = "TAVEROCF" ] || { echo "the snapshot is not sealed" >&2; exit 1; }
guide=$(find "$XDG_CACHE_HOME" -name 'epg_*.json.gz' | head -1)
[ -n "$guide" ] || { echo "no guide snapshot was written" >&2; find "$XDG_CACHE_HOME" >&2; exit 1; }
[ "$(head -c 8 "$guide")" = "TAVEROCF" ] || { echo "the guide snapshot is not sealed" >&2; exit 1; }
leaks=$(files_with_password)
if [ -n "$leaks" ]; then
  echo "with the keyring the password is readable in:" >&2
  echo "$leaks" >&2
  exit 1
fi
# The cache folders are the user's alone.
for dir in "$(dirname "$snapshot")" "$(dirname "$(dirname "$snapshot")")"; do
  mode=$(stat -c %a "$dir")
  [ "$mode" = "700" ] || { echo "$dir has mode $mode" >&2; exit 1; }
done
downloads_sealed=$(list_downloads)
[ "$downloads_sealed" -eq $((downloads_before + 1)) ] || {
  echo "expected one list download with the keyring" >&2
  cat "$ARTIFACTS/panel.log" >&2
  exit 1
}

# The next start reads the sealed snapshot back: home at once, no download.
mv "$ARTIFACTS/app.log" "$ARTIFACTS/app-keyring.log"
start_app
show_window
wait_log "shell: route home" 30
wait_log "home: lists ready: 8 live" 30
sleep 0.5
screenshot keyring-restarted
stop_app
[ "$(list_downloads)" -eq "$downloads_sealed" ] || {
  echo "the list was downloaded again instead of read from the sealed snapshot" >&2
  cat "$ARTIFACTS/panel.log" >&2
  exit 1
}
