# The gallery as the home layout, against a loopback Xtream panel that also
# stands in for the encyclopedia: a panel source added through the form opens
# the gallery (header, rail); the films tab, a film's card, its detail page
# with the panel's plot, facts and cast (the encyclopedia answers 500, stalls
# or has nothing: initials stay); Play shows the film's real pixels in the
# full-screen route, Escape leaves desktop full screen and a second closes
# the route; back then closes the gallery's layers one at a time (detail,
# category page, guide page). At 719 px the bottom bar replaces the rail.
# Screenshots in English and Arabic, wide and narrow.
source "$(dirname "$script")/gui-gallery-panel.sh"
SRV="$ARTIFACTS/srv"
user=u
pass=p
mkdir -p "$SRV/movie/$user/$pass" "$SRV/live/$user/$pass" "$SRV/series/$user/$pass" "$SRV/img"
make_film "$SRV/movie/$user/$pass/film.mp4" 300
make_live_stream "$SRV/live/$user/$pass/stream.ts" 30
make_posters "$SRV/img"
for f in 101 102 103 104; do ln -sf film.mp4 "$SRV/movie/$user/$pass/$f.mp4"; done
for e in 201 202 203 204 205; do ln -sf ../../../movie/$user/$pass/film.mp4 "$SRV/series/$user/$pass/$e.mp4"; done
for c in 1 2 3 4 5 6; do ln -sf stream.ts "$SRV/live/$user/$pass/$c.ts"; done

start_panel "$SRV" <<'PY'
films = {"101": ("Mars Attack", "p1"), "102": ("Marble Heart", "p2"), "103": ("Quiet Harbour", "p3"),
         "104": ("Night Train", "p4")}

def route(h, url, q, base):
    if url.path.startswith("/api/rest_v1/page/summary/"):
        name = url.path.rsplit("/", 1)[1]
        if name == "Ann_Actor":
            return h.send("", status=500)
        if name == "Bob_Bee":
            time.sleep(30)  # a stall: the finder's time-out ends it
            return h.send("{}")
        return h.send('{"type":"disambiguation"}')
    if url.path == "/get.php":
        lines = ["#EXTM3U"]
        for c in range(1, 7):
            lines += ['#EXTINF:-1 tvg-id="ch%d" group-title="News",News %d' % (c, c),
                      "%s/live/u/p/%d.ts" % (base, c)]
        for sid, (title, img) in films.items():
            lines += ['#EXTINF:-1 tvg-logo="%s/img/%s.png" group-title="Action",%s' % (base, img, title),
                      "%s/movie/u/p/%s.mp4" % (base, sid)]
        for n, (s, e) in enumerate([(1, 1), (1, 2), (1, 3), (2, 1), (2, 2)]):
            lines += ['#EXTINF:-1 tvg-logo="%s/img/p5.png" group-title="Shows",Mars Saga S0%dE0%d' % (base, s, e),
                      "%s/series/u/p/%d.mp4" % (base, 201 + n)]
        return h.send("\n".join(lines) + "\n", "audio/x-mpegurl")
    if url.path == "/player_api.php":
        if q.get("username") != "u" or q.get("password") != "p":
            return h.send_error(403)
        action = q.get("action")
        if action is None:
            return h.send('{"user_info":{"auth":1,"status":"Active","username":"u"}}')
        if action == "get_vod_info":
            title, img = films.get(q.get("vod_id"), ("", "p1"))
            return h.send(json.dumps({"info": {
                "plot": "A loopback film about %s, shown by the test panel." % title,
                "genre": "Action, Drama", "rating": "7.8", "releasedate": "2021-05-01",
                "duration_secs": 5400, "country": "France", "director": "Dee Rector",
                "cast": "Ann Actor, Bob Bee, , Cy Dee", "movie_image": "%s/img/%s.png" % (base, img)},
                "movie_data": {"stream_id": q.get("vod_id"), "name": title}}))
        if action == "get_series":
            return h.send(json.dumps([{"name": "Mars Saga", "series_id": "77", "plot": "Two seasons on Mars.",
                                       "rating": "8.2", "cover": "%s/img/p5.png" % base}]))
        if action == "get_series_info":
            eps = {"1": [{"id": str(201 + i), "episode_num": i + 1, "title": "Red dust %d" % (i + 1),
                          "info": {"plot": "Episode %d." % (i + 1)}} for i in range(3)],
                   "2": [{"id": str(204 + i), "episode_num": i + 1, "title": "Blue sunset %d" % (i + 1),
                          "info": {}} for i in range(2)]}
            return h.send(json.dumps({"info": {"name": "Mars Saga"}, "episodes": eps}))
        return h.send("[]")
    if url.path == "/xmltv.php":
        return h.send('<?xml version="1.0" encoding="UTF-8"?><tv></tv>', "application/xml")
    return PASS_ON
PY
export TAVERO_TEST_ENCYCLOPEDIA="http://127.0.0.1:$PORT"

# Waits until the screenshot region of an item has real pixels (its standard
# deviation above the threshold).
wait_pixels() {
  local shot=$1 region=$2 min=$3 dev=0 i
  for i in $(seq 1 60); do
    screenshot "$shot"
    dev=$(region_deviation "$shot" "$region")
    awk -v d="$dev" -v m="$min" 'BEGIN { exit !(d > m) }' && { echo "$shot deviation: $dev"; return 0; }
    sleep 0.5
  done
  echo "$shot deviation stayed at $dev" >&2
  return 1
}

HOME_VIEW=enhanced
export LANGUAGE=en LANG=C.UTF-8
start_app
show_window
wait_log "shell: route welcome"
add_panel_source "Loopback panel" "http://127.0.0.1:$PORT" "$user" "$pass"
wait_log "shell: route home" 30
wait_log "home: lists ready: 6 live, 4 films" 30

# The gallery: its header (logo, title, picker, reload, settings) and rail.
wait_item gallery-header
wait_item gallery-rail
wait_item header-reload
wait_item settings-button
wait_item gallery-header-title
gone home-top-bar
sleep 1
screenshot gallery-live-en

# Films: a card opens the detail page with the panel's details.
click_item rail-movies 1
wait_item "card-Mars Attack"
sleep 1
screenshot gallery-films-en
click_item "card-Mars Attack" 1
wait_item detail-page
wait_item gallery-back
gone gallery-brand
wait_item detail-plot 20
wait_item detail-play
wait_item "cast-Ann Actor"
wait_item "cast-Cy Dee"
sleep 1
screenshot detail-en
grep -q "GET /api/rest_v1/page/summary/Ann_Actor" "$ARTIFACTS/panel.log"

# Play: the full-screen route with the film's real pixels.
click_item detail-play 1
wait_log "home: full-screen player opened" 10
wait_pixels fullscreen-en "600x300+340+200" 0.1
sleep 2
xdotool key Escape
sleep 1
screenshot after-first-escape
if ! grep -q "home: full-screen player closed" "$ARTIFACTS/app.log"; then
  xdotool key Escape
fi
wait_log "home: full-screen player closed" 10
wait_log "progress handed to the library: movie:" 10
sleep 1
# Back closes the detail page, and the header shows the logo again.
wait_item detail-page
screenshot detail-after-play-en
xdotool key Escape
gone detail-page
wait_item gallery-brand
wait_item "card-Mars Attack"

# A category's page, then back; the guide page, then back.
click_item "shelf-see-all-Action" 1
wait_item gallery-view-page
wait_item gallery-back
xdotool key Escape
gone gallery-view-page
click_item rail-live 1
click_item rail-guide 1
wait_item gallery-guide
sleep 1
screenshot guide-en
xdotool key Escape
gone gallery-guide
wait_item gallery-brand

# The series page: season chips, episode rows with the panel's titles.
click_item rail-series 1
wait_item "card-Mars Saga"
click_item "card-Mars Saga" 1
wait_item detail-seasons 20
wait_item season-2
sleep 2
screenshot series-en

# 719 px: the bottom bar instead of the rail, the narrow header.
xdotool windowsize --sync "$window" 719 700 || true
sleep 1.5
wait_item gallery-bottom-bar
gone gallery-rail
gone gallery-header-title
screenshot series-narrow-en
xdotool key Escape
gone detail-page
sleep 1
screenshot gallery-narrow-en
stop_app

# Arabic: the same gallery mirrored, wide and narrow.
export LANGUAGE=ar
start_app
show_window
wait_log "shell: route home" 30
wait_item gallery-header
xdotool windowsize --sync "$window" 1280 760 || true
sleep 1
click_item rail-movies 1
wait_item "card-Mars Attack"
sleep 1
screenshot gallery-films-ar
click_item "card-Mars Attack" 1
wait_item detail-plot 20
sleep 1
screenshot detail-ar
xdotool windowsize --sync "$window" 719 700 || true
sleep 1.5
wait_item gallery-bottom-bar
screenshot detail-narrow-ar
stop_app
