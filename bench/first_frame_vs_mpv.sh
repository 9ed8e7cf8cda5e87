#!/usr/bin/env bash
# Time to the first frame of a local HLS stream (loopback HTTP): the libmpv
# engine (tavero-bench first-frame) against the mpv command on the same
# stream, both without picture output or sound device. Both are measured
# from the creation of the player to libmpv's "playback restart" (first
# frame shown, audio ready): for the mpv command the time stamp of that log
# line (--msg-time counts from the player's start; process start-up and
# exit are left out).
#   bench/first_frame_vs_mpv.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-7}
command -v mpv >/dev/null || { echo "the mpv command is not installed" >&2; exit 2; }
work=$(mktemp -d)
trap 'kill "${server:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/hls"
ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i testsrc=size=1280x720:rate=25:duration=30 -f lavfi -i sine=frequency=440:duration=30 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 50 -c:a aac -shortest \
  -f hls -hls_time 2 -hls_playlist_type vod -hls_segment_filename "$work/hls/seg%03d.ts" "$work/hls/index.m3u8"
python3 -u -m http.server --bind 127.0.0.1 0 --directory "$work/hls" >"$work/http.log" 2>&1 &
server=$!
port=""
for _ in $(seq 1 50); do
  port=$(sed -n 's/.*port \([0-9][0-9]*\).*/\1/p' "$work/http.log" | head -n1)
  [ -n "$port" ] && break
  sleep 0.1
done
url="http://127.0.0.1:$port/index.m3u8"

engine_line=$("$build/bin/tavero-bench" first-frame "$url" "$runs")
engine_ms=$(sed -n 's/.* ms=\([0-9.]*\).*/\1/p' <<<"$engine_line")

times=()
for _ in $(seq 1 "$runs"); do
  stamp=$(mpv --no-config --vo=null --ao=null --length=0.31 --msg-time --msg-level=all=error,cplayer=v "$url" 2>&1 |
    sed -n 's/^\[ *\([0-9.]*\)\] \[cplayer\] playback restart complete.*/\1/p' | head -n1)
  [ -n "$stamp" ] || { echo "mpv did not start playback" >&2; exit 1; }
  times+=("$stamp")
done
mpv_ms=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] * 1000 }')
ratio=$(awk -v a="$engine_ms" -v b="$mpv_ms" 'BEGIN { printf "%.2f", a / b }')
echo "$engine_line"
echo "mpv-command runs=$runs median_ms=$mpv_ms"
echo "first-frame ratio engine/mpv=$ratio"
