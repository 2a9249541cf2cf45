#!/bin/sh
# The real window's figures, each on a private Xvfb: a whole game's repaints in CPU time of
# the process beside the X floor (median of five runs each), the X requests and bytes of
# those repaints (counted by a protocol logger between the probe's two marker atoms), and
# the memory 2 s after start beside plain Qt showing one window (the run of median peak among
# three, with the fonts' list cached privately).
# Usage: bench/real_window.sh build/bench
set -e
build=$1
probe=$build/bench/nabelo_game_window_probe
on_xvfb() {  # command...: runs it with DISPLAY set to a fresh Xvfb
  dir=$(mktemp -d)
  Xvfb -displayfd 3 -screen 0 1024x768x24 3>"$dir/display" >/dev/null 2>&1 &
  xvfb=$!
  while [ ! -s "$dir/display" ]; do sleep 0.05; done
  export DISPLAY=:$(cat "$dir/display") QT_QPA_PLATFORM=xcb
  "$@" || true
  kill $xvfb
  rm -rf "$dir"
}
median_cpu() {  # side
  for i in 1 2 3 4 5; do on_xvfb "$probe" "$1" 2>/dev/null; done | sort -n | sed -n 3p
}
traced() {  # log side: the probe through the protocol logger, which is stopped once the
  # probe's end marker is logged
  fake=:$((${DISPLAY#:} + 400))
  xtrace -n -d "$DISPLAY" -D "$fake" -o "$1" -- env DISPLAY="$fake" "$probe" "$2" >/dev/null 2>&1 &
  logger=$!
  for i in $(seq 600); do grep -q NABELO_BENCH_END "$1" 2>/dev/null && break; sleep 0.1; done
  sleep 0.2
  kill $logger 2>/dev/null || true
}
traffic() {  # side: requests and bytes between the markers
  log=$(mktemp)
  on_xvfb traced "$log" "$1"
  awk '/NABELO_BENCH_START/ && /Request/ { on = 1; split($0, f, ":"); marker = f[1]; next }
       /NABELO_BENCH_END/ && /Request/ { on = 0 }
       on && /^[0-9]+:<:/ { split($0, f, ":"); if (f[1] != marker) { n++; bytes += f[4] } }
       END { printf "%d %d\n", n, bytes }' "$log"
  rm -f "$log"
}
rss() {  # binary args...: peak and resident kB 2 s after start
  dir=$(mktemp -d)
  Xvfb -displayfd 3 -screen 0 1024x768x24 3>"$dir/display" >/dev/null 2>&1 &
  xvfb=$!
  while [ ! -s "$dir/display" ]; do sleep 0.05; done
  cp "$1" "$dir/program"
  shift
  (cd "$dir" && DISPLAY=:$(cat "$dir/display") QT_QPA_PLATFORM=xcb exec ./program "$@" >/dev/null 2>&1) &
  pid=$!
  sleep 2
  awk '/VmHWM/ { p = $2 } /VmRSS/ { r = $2 } END { print p, r }' /proc/$pid/status
  kill $pid
  kill $xvfb
  rm -rf "$dir"
}
rss_median() {  # binary args...: the run of median peak among three, as "peak resident"
  for i in 1 2 3; do rss "$@"; done | sort -n | sed -n 2p
}
ours=$(median_cpu ours)
floor=$(median_cpu floor)
awk -v o="$ours" -v f="$floor" 'BEGIN {
  printf "a whole game on a real window, CPU    %9.1f ms %9.1f ms %6.2f  goal 2.00\n", o / 1e3, f / 1e3, o / f }'
if command -v xtrace >/dev/null; then
  set -- $(traffic ours) $(traffic floor)
  awk -v r="$1" -v b="$2" -v fr="$3" -v fb="$4" 'BEGIN {
    printf "X requests per game                    %9d    %9d    %6.2f  goal 1.50\n", r, fr, r / fr
    printf "X bytes per game                       %9d    %9d    %6.2f  goal 1.20\n", b, fb, b / fb }'
else
  echo "X requests per game: xtrace is not installed"
fi
# The fonts' list cached privately: on a shared machine another process may rewrite the
# system's cache, and a start that finds it stale reads every installed font anew.
fonts=$(mktemp -d)
printf '<?xml version="1.0"?>\n<fontconfig><cachedir>%s</cachedir><include>/etc/fonts/fonts.conf</include></fontconfig>\n' \
  "$fonts" >"$fonts/fonts.conf"
export FONTCONFIG_FILE=$fonts/fonts.conf
fc-cache >/dev/null 2>&1 || true
set -- $(rss_median "$build/nabelo") $(rss_median "$probe" bare)
rm -rf "$fonts"
awk -v p="$1" -v r="$2" -v bp="$3" -v br="$4" 'BEGIN {
  printf "peak memory 2 s after start            %9.1f MB %9.1f MB %6.2f  goal 1.10 (plain Qt, one window)\n", p / 1024, bp / 1024, p / bp
  printf "resident memory 2 s after start        %9.1f MB %9.1f MB %6.2f\n", r / 1024, br / 1024, r / br }'
