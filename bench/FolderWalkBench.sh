#!/usr/bin/env bash
# Folder walks and file digests through yoq beside the system's tools, in one run, each pair
# taken in turn over five passes; the figures are wall times less yoq's start-up (a question
# file of one 'true' timed alike). The goals:
#   - 'number of descendants of folder' over 100,000 files (100 folders of 1,000) within twice
#     the time of 'find DIR -type f | wc -l';
#   - 'sha256 of file' of a 1 GiB file in the page cache at least 90 % of sha256sum's speed;
#   - 'number of items' of a folder of 1,000,000 entries adding less than 100 MB to yoq's
#     peak resident size (beside the question file of one 'true'), and under '-timelimit 1'
#     ending (answered or interrupted) within 2 seconds of yoq's start-up.
#
#   bash bench/FolderWalkBench.sh [YOQ]
#
# YOQ defaults to build/release/QueryTool/yoq. The work folder needs about 1.2 GB.
set -euo pipefail
cd "$(dirname "$0")/.."

yoq=${1:-build/release/QueryTool/yoq}
[ -x "$yoq" ] || { echo "FolderWalkBench: no yoq at $yoq (build it: ninja -C build/release yoq)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root" "$work/tree" "$work/wide"
for d in $(seq 1 100); do mkdir "$work/tree/$d"; (cd "$work/tree/$d" && seq 1 1000 | xargs touch); done
(cd "$work/wide" && seq 1 1000000 | xargs touch)
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$work/big"
cat "$work/big" > /dev/null

echo "Q: true" > "$work/empty.yoq"
echo "Q: number of descendants of folder \"$work/tree\"" > "$work/walk.yoq"
echo "Q: sha256 of file \"$work/big\"" > "$work/digest.yoq"
echo "Q: number of items of folder \"$work/wide\"" > "$work/wide.yoq"

now() { date +%s%N; }
yoq_answer() {
  ZLN_ROOT="$work/root" LC_ALL=C.UTF-8 "$yoq" "$1" -o "$work/answers.yoq" >/dev/null 2>&1
  sed -n 's/^A: //p' "$work/answers.yoq"
}
count_find() { find "$work/tree" -type f | wc -l; }
digest_sum() { sha256sum "$work/big" | cut -d' ' -f1; }
timed() {
  local expected=$1
  shift
  local start got elapsed
  start=$(now)
  got=$("$@")
  elapsed=$(( $(now) - start ))
  if [ "$got" = "$expected" ]; then echo "$elapsed"; else echo "FolderWalkBench: $* gave '$got', not '$expected'" >&2; fi
}
peak_kb() {
  python3 - "$@" <<'PY'
import resource, subprocess, sys, os
env = dict(os.environ, ZLN_ROOT=sys.argv[2], LC_ALL="C.UTF-8")
subprocess.run([sys.argv[1], sys.argv[3], "-o", sys.argv[3] + ".out"], env=env,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
}

expected_digest=$(digest_sum)
start_total=0 walk_total=0 find_total=0 digest_total=0 sum_total=0
for pass in 1 2 3 4 5; do
  start_total=$((start_total + $(timed True yoq_answer "$work/empty.yoq")))
  walk_total=$((walk_total + $(timed 100000 yoq_answer "$work/walk.yoq")))
  find_total=$((find_total + $(timed 100000 count_find)))
  digest_total=$((digest_total + $(timed "$expected_digest" yoq_answer "$work/digest.yoq")))
  sum_total=$((sum_total + $(timed "$expected_digest" digest_sum)))
done
walk_net=$((walk_total - start_total))
digest_net=$((digest_total - start_total))
base_kb=$(peak_kb "$yoq" "$work/root" "$work/empty.yoq")
wide_kb=$(peak_kb "$yoq" "$work/root" "$work/wide.yoq")
limit_start=$(now)
ZLN_ROOT="$work/root" LC_ALL=C.UTF-8 "$yoq" -timelimit 1 "$work/wide.yoq" -o "$work/limited.yoq" >/dev/null 2>&1 || true
limit_net=$(( $(now) - limit_start - start_total / 5 ))
limit_answer=$(sed -n 's/^[AE]: //p' "$work/limited.yoq")
echo "yoq start-up: $((start_total / 5000000)) ms per pass"
echo "number of descendants: $((walk_net / 5000000)) ms; find | wc -l: $((find_total / 5000000)) ms"
echo "ratio to find: $(echo "scale=2; $walk_net / $find_total" | bc) (goal: 2 or less)"
echo "sha256 of file: $((digest_net / 5000000)) ms; sha256sum: $((sum_total / 5000000)) ms"
echo "number of items of 1,000,000 entries: $(( (wide_kb - base_kb) / 1024 )) MB above start-up"
[ "$walk_net" -le $((2 * find_total)) ] && echo "walk goal met" || echo "walk goal missed: beyond twice find"
[ $((digest_net * 9)) -le $((sum_total * 10)) ] && echo "digest goal met" || echo "digest goal missed: below 90 % of sha256sum"
[ $((wide_kb - base_kb)) -lt $((100 * 1024)) ] && echo "memory goal met" || echo "memory goal missed"
echo "number of items of 1,000,000 entries under -timelimit 1: '$limit_answer' after $((limit_net / 1000000)) ms"
[ "$limit_net" -le 2000000000 ] && echo "time limit goal met" || echo "time limit goal missed"
