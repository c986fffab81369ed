#!/usr/bin/env bash
# 'number of ip interfaces of network' through yoq beside 'ip -o -4 addr | wc -l', over 1,000
# bridges of two IPv4 addresses each, in a network namespace of the bench's own (run as root).
# Wall times less yoq's start-up (a question file of one 'true' timed alike), medians of seven
# passes taken in turn. The goal: yoq within twice the tool's time.
#
#   bash bench/NetworkInterfacesBench.sh [YOQ]
#
# YOQ defaults to build/release/QueryTool/yoq.
set -euo pipefail
cd "$(dirname "$0")/.."

yoq=$(realpath "${1:-build/release/QueryTool/yoq}")
[ -x "$yoq" ] || { echo "NetworkInterfacesBench: no yoq at $yoq (build it: ninja -C build/release yoq)" >&2; exit 2; }

if [ "${ZLN_BENCH_IN_NAMESPACE:-}" != 1 ]; then
  exec env ZLN_BENCH_IN_NAMESPACE=1 unshare --net -- bash "$0" "$yoq"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root"
ip link set lo up
for i in $(seq 1 1000); do
  echo "link add zb$i type bridge"
  echo "addr add 10.$((i / 250)).$((i % 250)).1/24 dev zb$i"
  echo "addr add 10.$((i / 250)).$((i % 250)).2/24 dev zb$i"
done > "$work/batch"
ip -batch "$work/batch"

echo "Q: true" > "$work/empty.yoq"
echo "Q: number of ip interfaces of network" > "$work/count.yoq"
expected=$(ip -o -4 addr | wc -l)

now() { date +%s%N; }
yoq_answer() {
  ZLN_ROOT="$work/root" LC_ALL=C.UTF-8 "$yoq" "$1" -o "$work/answers.yoq" >/dev/null 2>&1
  sed -n 's/^A: //p' "$work/answers.yoq"
}
count_ip() { ip -o -4 addr | wc -l; }
timed() {
  local want=$1
  shift
  local start got
  start=$(now)
  got=$("$@")
  local elapsed=$(( $(now) - start ))
  [ "$got" = "$want" ] || { echo "NetworkInterfacesBench: $* gave '$got', not '$want'" >&2; exit 1; }
  echo "$elapsed"
}

starts=() yoqs=() tools=()
for pass in 1 2 3 4 5 6 7; do
  starts+=("$(timed True yoq_answer "$work/empty.yoq")")
  yoqs+=("$(timed "$expected" yoq_answer "$work/count.yoq")")
  tools+=("$(timed "$expected" count_ip)")
done
median() { printf '%s\n' "$@" | sort -n | sed -n 4p; }
start=$(median "${starts[@]}") whole=$(median "${yoqs[@]}") tool=$(median "${tools[@]}")
own=$(( whole > start ? whole - start : 0 ))
awk -v own="$own" -v tool="$tool" -v n="$expected" 'BEGIN {
  printf "%d IPv4 entries: yoq %.2f ms (less start-up), ip %.2f ms, ratio %.2f (aim 2)\n",
         n, own / 1e6, tool / 1e6, own / tool }'
