#!/usr/bin/env bash
# A routing table of 100,000 host routes: yoq's "number of routes of routing table" beside
# `ip route show table all | wc -l`, over the same table, taken in turn, five passes each in one
# run. The table lives in a network namespace made for the run (so the bench needs root). The
# figures are wall times, start-up included; the goal: yoq within twice ip's time.
#
#   bash bench/RoutesBench.sh [YOQ]
#
# YOQ defaults to build/release/QueryTool/yoq.
set -euo pipefail
cd "$(dirname "$0")/.."

yoq=$(realpath "${1:-build/release/QueryTool/yoq}")
[ -x "$yoq" ] || { echo "RoutesBench: no yoq at $yoq (build it: ninja -C build/release yoq)" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "RoutesBench: making a network namespace needs root" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "Q: number of routes of routing table" > "$work/count.yoq"
{
  echo "link add bench0 type veth peer name bench1"
  echo "link set bench1 up"
  echo "link set bench0 up"
  for i in $(seq 0 99999); do
    echo "route add 10.$((i / 65536)).$((i / 256 % 256)).$((i % 256))/32 dev bench0"
  done
} > "$work/routes.batch"

cat > "$work/run.sh" <<'INNER'
set -euo pipefail
yoq=$1 work=$2
ip -batch "$work/routes.batch"
now() { date +%s%N; }
yoq_total=0 ip_total=0
for pass in 1 2 3 4 5; do
  start=$(now)
  "$yoq" "$work/count.yoq" -o "$work/answers.yoq" >/dev/null 2>&1
  yoq_total=$((yoq_total + $(now) - start))
  start=$(now)
  ip route show table all | wc -l > "$work/ip.txt"
  ip_total=$((ip_total + $(now) - start))
done
counted=$(sed -n 's/^A: //p' "$work/answers.yoq")
[ "${counted:-0}" -ge 100000 ] || { echo "RoutesBench: yoq counted ${counted:-no} routes" >&2; exit 1; }
echo "routes: yoq $counted, ip $(cat "$work/ip.txt")"
echo "number of routes: yoq $((yoq_total / 5000000)) ms, ip route show table all $((ip_total / 5000000)) ms"
awk -v a="$yoq_total" -v b="$ip_total" 'BEGIN { printf "ratio: %.2f (goal at most 2)\n", a / b }'
[ "$yoq_total" -le $((2 * ip_total)) ] && echo "goal met" || echo "goal missed: beyond twice ip"
INNER
unshare -n bash "$work/run.sh" "$yoq" "$work"
