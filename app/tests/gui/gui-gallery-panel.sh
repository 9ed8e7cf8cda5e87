# The loopback Xtream panel shared by the gallery's GUI scripts, sourced by
# them after gui-runner.sh set up its helpers:
#   make_posters DIR      five 200x300 posters DIR/p1.png … p5.png, made with
#                         ffmpeg, each in another hue
#   start_panel DIR       serves DIR and the panel's answers over loopback
#                         HTTP; the panel's Python `route` function comes on
#                         standard input (see below). Sets PORT; the server
#                         stops with the test. Requests are logged to
#                         $ARTIFACTS/panel.log as "GET <path>".
#   add_panel_source NAME SERVER USER PASS
#                         on the welcome screen: the Xtream form filled and
#                         sent
#   gone NAME             waits up to 5 s until no item of that objectName
#                         shows (fails otherwise)
#
# The route function: route(h, url, q, base) with the handler h, the split
# URL, its query as a dict of first values and the server's base address.
# It answers with h.send(body, kind="application/json", status=200) or
# h.send_error(status) and returns whatever those return; it returns
# PASS_ON for paths it leaves to the files under DIR.

make_posters() {
  local i
  mkdir -p "$1"
  for i in 1 2 3 4 5; do
    ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=200x300" -vf "hue=h=$((i * 60))" -frames:v 1 "$1/p$i.png"
  done
}

start_panel() {
  local root=$1 i
  {
    cat <<'PY'
import http.server, json, os, sys, time, urllib.parse
root, port_file = sys.argv[1:3]
PASS_ON = object()
PY
    cat
    cat <<'PY'

class Panel(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=root, **kwargs)

    def log_message(self, fmt, *args):
        sys.stderr.write("GET %s\n" % self.path)
        sys.stderr.flush()

    def send(self, body, kind="application/json", status=200):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        q = {k: v[0] for k, v in urllib.parse.parse_qs(url.query).items()}
        base = "http://127.0.0.1:%d" % self.server.server_address[1]
        if route(self, url, q, base) is PASS_ON:
            super().do_GET()

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Panel)
server.daemon_threads = True
with open(port_file + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(port_file + ".part", port_file)
server.serve_forever()
PY
  } >"$ARTIFACTS/panel.py"
  rm -f "$ARTIFACTS/port"
  python3 "$ARTIFACTS/panel.py" "$root" "$ARTIFACTS/port" >"$ARTIFACTS/panel.log" 2>&1 &
  # end_test stops it with the test.
  SERVER_PID=$!
  PORT=$(server_port "$ARTIFACTS/port" "$ARTIFACTS/panel.log" "the panel") || return 1
}

add_panel_source() {
  local name=$1 server=$2 user=$3 pass=$4
  wait_item kind-xtream
  sleep 1
  for _ in 1 2 3 4 5; do
    click_item kind-xtream 0.8
    [ -n "$(item_geometry xtream-server)" ] && break
  done
  click_item source-name 0.3
  xdotool type --delay 20 "$name"
  click_item xtream-server 0.3
  xdotool type --delay 10 "$server"
  click_item xtream-user 0.3
  xdotool type --delay 10 "$user"
  click_item xtream-pass 0.3
  xdotool type --delay 10 "$pass"
  click_item add-source-submit 0.5
}

