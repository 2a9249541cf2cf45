#!/usr/bin/env bash
# Start-up of the real binary with a given profile file beside it: the seconds until the
# strip is mapped and the peak memory, on a private Xvfb.
#   bench/startup_probe.sh build/release/nabelo some.ini
set -euo pipefail
binary=$1
profile=$2
folder=$(mktemp -d)
xvfb_pid=
nabelo_pid=
cleanup() {
  [[ -n $nabelo_pid ]] && kill "$nabelo_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$folder"
}
trap cleanup EXIT
cp "$binary" "$folder/nabelo"
cp "$profile" "$folder/nabelo.ini"

Xvfb -displayfd 3 -screen 0 1024x768x24 3>"$folder/display" >/dev/null 2>&1 &
xvfb_pid=$!
until [[ -s $folder/display ]]; do sleep 0.05; done
export DISPLAY=":$(cat "$folder/display")" QT_QPA_PLATFORM=xcb

start=$(date +%s.%N)
(cd "$folder" && exec ./nabelo) >/dev/null 2>&1 &
nabelo_pid=$!
deadline=$((SECONDS + 600))
until xdotool search --onlyvisible --name '^Form1$' >/dev/null 2>&1; do
  ((SECONDS < deadline)) || { echo "no window after 600 s"; exit 1; }
  sleep 0.01
done
end=$(date +%s.%N)
peak_kb=$(awk '/VmHWM/ { print $2 }' "/proc/$nabelo_pid/status")
size=$(stat -c %s "$profile")
awk -v s="$start" -v e="$end" -v k="$peak_kb" -v b="$size" 'BEGIN {
  printf "start-up %.2f s (floor 2 s: %.2f), peak memory %.0f MB (%.2f times the file; floor 4)\n",
         e - s, (e - s) / 2, k / 1024, k * 1024 / b }'
