# The gallery's category grid in the real executable, over a loopback Xtream
# panel whose film list carries ratings: the films shelf's see-all opens the
# grid; "mar" typed into its search field leaves the three films holding
# "mar" in any case; the rating order from the sort menu puts them highest
# first, read back from the cards on screen; the panel above the cells is
# the film panel of the first of them with its download button. Arabic: the
# header, the cells and the panel mirror. Screenshots in English and Arabic,
# wide and narrow.
source "$(dirname "$script")/gui-gallery-panel.sh"
SRV="$ARTIFACTS/srv"
make_posters "$SRV/img"

start_panel "$SRV" <<'PY'
# stream id: (title, picture, rating, added)
films = {"101": ("Mars Attack", "p1", "6.1", "1600000900"), "102": ("Marble Heart", "p2", "8.4", "1600000100"),
         "103": ("Quiet Harbour", "p3", "7.0", "1600000200"), "104": ("Omar Returns", "p4", "9.2", "1600000300"),
         "105": ("Night Train", "p5", "5.0", "1600000400")}

def route(h, url, q, base):
    if url.path == "/get.php":
        lines = ["#EXTM3U"]
        for c in range(1, 4):
            lines += ['#EXTINF:-1 tvg-id="ch%d" group-title="News",News %d' % (c, c),
                      "%s/live/u/p/%d.ts" % (base, c)]
        for sid, (title, img, _, _) in films.items():
            lines += ['#EXTINF:-1 tvg-logo="%s/img/%s.png" group-title="Action",%s' % (base, img, title),
                      "%s/movie/u/p/%s.mp4" % (base, sid)]
        return h.send("\n".join(lines) + "\n", "audio/x-mpegurl")
    if url.path == "/player_api.php":
        if q.get("username") != "u" or q.get("password") != "p":
            return h.send_error(403)
        action = q.get("action")
        if action is None:
            return h.send('{"user_info":{"auth":1,"status":"Active","username":"u"}}')
        if action == "get_vod_categories":
            return h.send('[{"category_id":"7","category_name":"Action"}]')
        if action == "get_vod_streams":
            return h.send(json.dumps([{"stream_id": sid, "name": title, "category_id": "7", "rating": rating,
                                       "added": added} for sid, (title, _, rating, added) in films.items()]))
        if action == "get_vod_info":
            title, img, rating, _ = films.get(q.get("vod_id"), ("", "p1", "0", "0"))
            return h.send(json.dumps({"info": {
                "plot": "A loopback film about %s." % title, "genre": "Action", "rating": rating,
                "releasedate": "2021-05-01", "duration_secs": 5400, "country": "France",
                "movie_image": "%s/img/%s.png" % (base, img)},
                "movie_data": {"stream_id": q.get("vod_id"), "name": title}}))
        return h.send("[]")
    if url.path == "/xmltv.php":
        return h.send('<?xml version="1.0" encoding="UTF-8"?><tv></tv>', "application/xml")
    return PASS_ON
PY

# The titles of the cards on screen in reading order: rows top to bottom,
# each row from its start edge (the left, or the right when $1 is "rtl").
cards_shown() {
  [ -f "$GEOMETRY" ] || return 0
  awk -F'\t' -v rtl="${1:-ltr}" '$1 ~ /^card-/ && $1 !~ /^card-(image|bar|bar-fill|rating|watched|watched-count|watched-count-text)$/ {
      printf "%08d\t%08d\t%s\n", $3, (rtl == "rtl" ? 100000 - $2 : $2), substr($1, 6) }' "$GEOMETRY" |
    sort | cut -f3 | paste -sd'|' -
}
# Waits until the cards on screen read exactly $1 ("A|B|C").
wait_cards() {
  local want=$1 dir=${2:-ltr} got="" i
  for i in $(seq 1 100); do
    got=$(cards_shown "$dir")
    [ "$got" = "$want" ] && return 0
    sleep 0.1
  done
  echo "cards shown: '$got', wanted '$want'" >&2
  cat "$GEOMETRY" >&2
  return 1
}
# "x y width height" of the first item whose name starts with $1.
item_starting() {
  awk -F'\t' -v p="$1" 'index($1, p) == 1 { print $2, $3, $4, $5; exit }' "$GEOMETRY"
}

HOME_VIEW=enhanced
export LANGUAGE=en LANG=C.UTF-8
start_app
show_window
wait_log "shell: route welcome"
add_panel_source "Rated panel" "http://127.0.0.1:$PORT" u p
wait_log "shell: route home" 30
wait_log "home: lists ready: 3 live, 5 films" 30

# The films tab, then the shelf's see-all: the category grid of "Action".
click_item rail-movies 1
wait_item "shelf-see-all-Action"
click_item "shelf-see-all-Action" 1
wait_item gallery-view-page
wait_item grid-cells
wait_cards "Mars Attack|Marble Heart|Quiet Harbour|Omar Returns|Night Train"
[ "$(awk -F'\t' '$1 == "grid-title"' "$GEOMETRY" | wc -l)" = 1 ]

# The search: "mar" leaves the three films holding it, in the view's order.
click_item grid-search 0.6
wait_item grid-search-field
click_item grid-search-field 0.3
xdotool type --delay 60 "mar"
wait_cards "Mars Attack|Marble Heart|Omar Returns"

# Highest rating first, from the sort menu (offered: the panel has ratings
# and added times, so it holds five orders; the last is the rating). The
# added times put the three in another order, and the names in two others.
click_item grid-sort 1
for _ in 1 2 3 4 5; do xdotool key Down; sleep 0.2; done
xdotool key Return
sleep 1
# A press outside closes the menu should the key have left it open.
click_item grid-title 0.5
wait_cards "Omar Returns|Marble Heart|Mars Attack"
gone "card-Quiet Harbour"
gone "card-Night Train"
sleep 1
screenshot grid-sorted-en

# The panel above the cells: the film panel of the selected (first) film,
# with its details from the panel and its download button.
wait_item grid-info
wait_item grid-info-vod
wait_item vod-title
gone grid-info-title
for _ in $(seq 1 50); do [ -n "$(item_starting download-info-)" ] && break; sleep 0.1; done
[ -n "$(item_starting download-info-)" ] || { echo "no download button in the panel" >&2; cat "$GEOMETRY" >&2; exit 1; }
wait_item vod-rating 20
screenshot grid-info-en

# Narrow: no panel, the cells in fewer columns, the same three in order.
xdotool windowsize --sync "$window" 560 700 || true
sleep 1.5
gone grid-info
wait_cards "Omar Returns|Marble Heart|Mars Attack"
screenshot grid-narrow-en
# The list form of the same three rows, then the grid again.
click_item grid-view 1
wait_item grid-list
wait_item "grid-row-Omar Returns"
wait_item "grid-row-Mars Attack"
gone "card-Omar Returns"
sleep 1
screenshot grid-list-narrow-en
click_item grid-view 1
wait_cards "Omar Returns|Marble Heart|Mars Attack"
gone grid-list
stop_app

# Arabic: the title at the right, the buttons at the left, the first card at
# the right; the panel's poster at the right with the title beside it.
export LANGUAGE=ar
start_app
show_window
wait_log "shell: route home" 30
xdotool windowsize --sync "$window" 1280 700 || true
sleep 1
click_item rail-movies 1
click_item "shelf-see-all-Action" 1
wait_item grid-cells
wait_cards "Mars Attack|Marble Heart|Quiet Harbour|Omar Returns|Night Train" rtl
read -r tx ty tw th < <(settled_geometry grid-title)
read -r sx sy sw sh < <(settled_geometry grid-sort)
read -r cx cy cw ch < <(settled_geometry "card-Mars Attack")
read -r px py pw ph < <(settled_geometry vod-poster)
read -r vx vy vw vh < <(settled_geometry vod-title)
read -r hx hy hw hh < <(settled_geometry grid-header)
end=$((hx + hw))
echo "arabic: header $hx+$hw title $tx+$tw sort $sx+$sw first card $cx+$cw poster $px+$pw panel title $vx+$vw"
[ $((tx + tw)) -gt $((end - 40)) ]
[ $((sx + sw)) -lt "$tx" ]
[ "$sx" -lt $((hx + 120)) ]
[ $((cx + cw)) -gt $((end - 60)) ]
[ $((px + pw)) -gt $((end - 60)) ]
[ $((vx + vw)) -lt "$px" ] && [ $((vx + vw)) -gt $((px - 40)) ]
sleep 1
screenshot grid-ar
# The list form, mirrored.
click_item grid-view 1
wait_item "grid-row-Mars Attack"
gone "card-Mars Attack"
sleep 1
screenshot grid-list-ar
click_item grid-view 1
wait_item "card-Mars Attack"
xdotool windowsize --sync "$window" 560 700 || true
sleep 1.5
gone grid-info
screenshot grid-narrow-ar
stop_app
