#!/bin/sh
# Instructions of one repaint of ours and of the floor, counted by callgrind (which a busy
# machine does not blur), in each card state and over a whole game's repaints.
# Usage: bench/instructions.sh path/to/nabelo_bench
set -e
bench=$1
if ! command -v valgrind >/dev/null; then echo "instructions: valgrind is not installed"; exit 0; fi
count() {  # state side -> instructions of the counted batch, and the batch's size
  out=$(mktemp)
  n=$(valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='*counted_batch*' \
    "$bench" --count "$1" "$2" 2>/dev/null)
  ir=$(sed -n 's/^summary: //p' "$out")
  rm -f "$out"
  echo "$ir $n"
}
printf '%-34s %14s %14s %7s %6s\n' "instructions per repaint" "Nabelo" "floor" "ratio" "goal"
for state in down edge up taken mixed game; do
  set -- $(count $state ours)
  ours=$1 n=$2
  set -- $(count $state floor)
  floor=$1
  case $state in
    down) name="Draw_strip, all face down" ;;
    edge) name="Draw_strip, all edge-on" ;;
    up) name="Draw_strip, all face up" ;;
    taken) name="Draw_strip, all taken" ;;
    mixed) name="Draw_strip, mixed" ;;
    game) name="a whole game's $n repaints" ;;
  esac
  awk -v name="$name" -v o="$ours" -v f="$floor" -v n="$n" \
    'BEGIN { printf "%-34s %14.0f %14.0f %7.2f %6s\n", name, o / n, f / n, o / f, "2.50" }'
done
