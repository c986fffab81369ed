#!/usr/bin/env bash
# The names of 2,000 running processes: yoq's "names of processes" beside `ps -e -o comm=`, over
# the same process table, taken in turn, five passes each in one run. The processes are sleeping
# children started for the run and ended with it. The figures are wall times, start-up included;
# the goal: yoq within twice ps's time.
#
#   bash bench/ProcessNamesBench.sh [YOQ]
#
# YOQ defaults to build/release/QueryTool/yoq.
set -euo pipefail
cd "$(dirname "$0")/.."

yoq=${1:-build/release/QueryTool/yoq}
[ -x "$yoq" ] || { echo "ProcessNamesBench: no yoq at $yoq (build it: ninja -C build/release yoq)" >&2; exit 2; }

work=$(mktemp -d)
children=()
cleanup() {
  [ ${#children[@]} -eq 0 ] || kill "${children[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for i in $(seq 2000); do
  sleep 600 &
  children+=($!)
done
echo "Q: number of names of processes" > "$work/names.yoq"

now() { date +%s%N; }
yoq_total=0 ps_total=0
for pass in 1 2 3 4 5; do
  start=$(now)
  "$yoq" "$work/names.yoq" -o "$work/answers.yoq" >/dev/null 2>&1
  yoq_total=$((yoq_total + $(now) - start))
  start=$(now)
  ps -e -o comm= > "$work/ps.txt"
  ps_total=$((ps_total + $(now) - start))
done
counted=$(sed -n 's/^A: //p' "$work/answers.yoq")
listed=$(wc -l < "$work/ps.txt")
[ "${counted:-0}" -ge 2000 ] || { echo "ProcessNamesBench: yoq named ${counted:-no} processes" >&2; exit 1; }
echo "processes: yoq $counted, ps $listed"
echo "names of processes: yoq $((yoq_total / 5000000)) ms, ps -e -o comm= $((ps_total / 5000000)) ms"
awk -v a="$yoq_total" -v b="$ps_total" 'BEGIN { printf "ratio: %.2f (goal at most 2)\n", a / b }'
[ "$yoq_total" -le $((2 * ps_total)) ] && echo "goal met" || echo "goal missed: beyond twice ps"
