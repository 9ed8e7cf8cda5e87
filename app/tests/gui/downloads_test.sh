# Downloads in the real application against a loopback server that sends the
# film slowly: the film's information panel starts the download, the top
# bar's badge counts it while it runs and goes once it is done, the
# downloads dialog lists it as downloaded with its size, the file holds the
# served bytes, "Show in folder" starts the desktop's opener (a recording
# stand-in first on PATH) with the folder, and after a restart the record is
# still done. The film's playlist entry names a user agent and a referrer:
# every request for the film, the download's included, carries them, and no
# log line shows the referrer's token. Pictures of the film row and the dialog
# in English and Arabic.
SRV="$ARTIFACTS/srv"
mkdir -p "$SRV/movie/u/p" "$SRV/live/u/p"
make_film "$SRV/movie/u/p/101.mp4" 20 320x180
make_live_stream "$SRV/live/u/p/1.ts" 10 320x180
cat >"$SRV/list.tmpl" <<'M3U'
#EXTM3U
#EXTINF:-1 group-title="News",News Channel
http://127.0.0.1:PORT/live/u/p/1.ts
#EXTINF:-1 group-title="Action",Loopback Film
#EXTVLCOPT:http-user-agent=TaveroGuiAgent/1.0
#EXTVLCOPT:http-referrer=http://127.0.0.1/portal?token=guiSecret42
http://127.0.0.1:PORT/movie/u/p/101.mp4
M3U

# A server that sends films in 16 KB steps 40 ms apart (about 400 KB/s), so
# the download runs for a few seconds.
rm -f "$ARTIFACTS/port"
python3 - "$SRV" "$ARTIFACTS/port" <<'PY' >"$ARTIFACTS/server.log" 2>&1 &
import functools, http.server, os, sys, time
class Slow(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if "/movie/" in self.path:
            with open(os.path.join(os.path.dirname(sys.argv[2]), "movie-requests.log"), "a") as log:
                log.write("%s\t%s\t%s\n" % (self.path, self.headers.get("User-Agent", ""),
                                            self.headers.get("Referer", "")))
        return super().do_GET()
    def copyfile(self, source, target):
        if "/movie/" not in self.path:
            return super().copyfile(source, target)
        while True:
            chunk = source.read(16384)
            if not chunk:
                break
            target.write(chunk)
            time.sleep(0.04)
handler = functools.partial(Slow, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
with open(sys.argv[2] + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(sys.argv[2] + ".part", sys.argv[2])
server.serve_forever()
PY
SERVER_PID=$!
PORT=$(server_port "$ARTIFACTS/port" "$ARTIFACTS/server.log" "the test's HTTP server")
sed "s/PORT/$PORT/g" "$SRV/list.tmpl" >"$SRV/list.m3u"
LIST_URL="http://127.0.0.1:$PORT/list.m3u"

# The desktop's opener, recording what it was asked to open.
mkdir -p "$ARTIFACTS/bin"
cat >"$ARTIFACTS/bin/xdg-open" <<SH
#!/bin/sh
printf '%s\n' "\$#" "\$@" >"$ARTIFACTS/xdg-open.args"
SH
chmod +x "$ARTIFACTS/bin/xdg-open"
export PATH="$ARTIFACTS/bin:$PATH"
export LANG=C.UTF-8
unset LC_ALL LC_MESSAGES
export LANGUAGE=en
CLICK_PAUSE=0.5

# A named item of the latest geometry dump whose name starts with $1.
item_named() { awk -F'\t' -v p="$1" 'index($1, p) == 1 { print $1; exit }' "$GEOMETRY"; }

start_app
show_window
wait_log "shell: route welcome"
add_source "Loopback" "$LIST_URL"
wait_log "shell: route home" 30
wait_log "home: lists ready: 1 live, 1 films" 30

click_item tab-movies
wait_item movie-movie:101
wait_item download-movie:101
sleep 1
screenshot film-row-en
# The film plays; its information panel has the full button.
click_item movie-movie:101
wait_item download-info-movie:101 30
click_item download-info-movie:101
wait_log "downloads: requested movie:101 \(original\)"
wait_log "downloads: 1 running"
wait_item downloads-badge 10
screenshot badge-running
wait_log "downloads: 0 running" 120
for i in $(seq 1 40); do [ -z "$(item_geometry downloads-badge)" ] && break; sleep 0.25; done
[ -z "$(item_geometry downloads-badge)" ] || { echo "the badge stayed after the download ended" >&2; exit 1; }
# The row's button turned into the finished indicator.
wait_item download-info-movie:101
screenshot film-done-en

click_item downloads-button
wait_item downloads-title
saved=$(find "$HOME" -path '*/downloads/*' -name 'Loopback Film*.mp4' | head -1)
[ -n "$saved" ] || { echo "no downloaded file under $HOME" >&2; exit 1; }
cmp "$saved" "$SRV/movie/u/p/101.mp4"
# The entry's headers went with every request for the film.
cat "$ARTIFACTS/movie-requests.log"
[ "$(wc -l <"$ARTIFACTS/movie-requests.log")" -ge 1 ]
expected=$(printf '/movie/u/p/101.mp4\tTaveroGuiAgent/1.0\thttp://127.0.0.1/portal?token=guiSecret42')
if grep -vxF "$expected" "$ARTIFACTS/movie-requests.log"; then
  echo "a request for the film went without the entry's headers" >&2
  exit 1
fi
if grep -q guiSecret42 "$ARTIFACTS/app.log"; then
  echo "the referrer's token reached the log" >&2
  exit 1
fi
bytes=$(stat -c %s "$saved")
size=$(awk -v b="$bytes" 'BEGIN { u = 0; split("B KB MB GB TB", n, " ");
  while (b >= 1024 && u < 4) { b /= 1024; u++ }
  if (u == 0 || b >= 100) printf "%.0f %s", b, n[u + 1]; else printf "%.1f %s", b, n[u + 1] }')
echo "downloaded $bytes bytes: $size"
wait_log "downloads: row movie:101: Downloaded · $size"
row=$(item_named download-row-)
[ -n "$row" ] || { echo "no download row in the dialog" >&2; exit 1; }
sleep 0.5
screenshot dialog-en

# "Show in folder" opens the folder that holds the file.
click_item "$(item_named download-folder-)"
wait_log "downloads: folder of movie:101 shown" 20
printf '%s\n' 1 "$(dirname "$saved")" | diff - "$ARTIFACTS/xdg-open.args"

# After a restart (in Arabic) the record is still done.
stop_app
export LANGUAGE=ar
start_app
show_window
wait_log "shell: route home" 30
click_item tab-movies
wait_item download-movie:101 30
# The row shows the finished indicator, not the start button.
wait_item download-indicator-done
sleep 1
screenshot film-row-ar
click_item downloads-button
wait_item downloads-title
wait_log "downloads: row movie:101: .+ · $size"
sleep 0.5
screenshot dialog-ar
