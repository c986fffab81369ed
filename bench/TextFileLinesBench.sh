#!/usr/bin/env bash
# Counting and searching the lines of a 100 MB ASCII text of 1.6 million lines, sitting in the
# page cache: yoq's 'number of lines of file' (every line converted) beside 'wc -l', and a search
# of its content for a string it does not hold beside 'grep -c -F', both references in the C
# locale. Five passes of each, taken in turn, in one run; the figures are wall times less each
# program's own start-up, timed alike on nothing to do (yoq over a question file of one 'true',
# wc and grep over an empty file): on a loaded machine starting a program can take longer than
# the work, and a start-up taken off one side only would favour it. The goals: the count at least
# half as fast as wc -l, the search within twice grep's time.
#
#   bash bench/TextFileLinesBench.sh [YOQ]
#
# YOQ defaults to build/release/QueryTool/yoq.
set -euo pipefail
cd "$(dirname "$0")/.."

yoq=${1:-build/release/QueryTool/yoq}
[ -x "$yoq" ] || { echo "TextFileLinesBench: no yoq at $yoq (build it: ninja -C build/release yoq)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root"
text="$work/lines.txt"
# Lines of 0 to 124 letters: 1.6 million lines of 62.5 bytes on average.
python3 - "$text" <<'PY'
import random, sys
random.seed(12345)
letters = b"abcdefghijklmnopqrstuvwxyz"
with open(sys.argv[1], "wb") as out:
    for _ in range(1_600_000):
        n = random.randrange(125)
        out.write((letters * 5)[random.randrange(26):][:n] + b"\n")
PY
lines=$(LC_ALL=C wc -l < "$text")
: > "$work/empty.txt"
cat "$text" > /dev/null

echo "Q: true" > "$work/empty.yoq"
echo "Q: number of lines of file \"$text\"" > "$work/count.yoq"
echo "Q: content of file \"$text\" contains \"0123456789\"" > "$work/search.yoq"

now() { date +%s%N; }
yoq_answer() {
  ZLN_ROOT="$work/root" LC_ALL=C.UTF-8 "$yoq" "$1" -o "$work/answers.yoq" >/dev/null 2>&1
  sed -n 's/^A: //p' "$work/answers.yoq"
}
count_wc() { LC_ALL=C wc -l < "${1:-$text}"; }
count_grep() { LC_ALL=C grep -c -F 0123456789 "${1:-$text}" || true; }
# Wall nanoseconds of a command, whose output must be the expected text; a wrong output prints
# no number, which stops the script.
timed() {
  local expected=$1
  shift
  local start got elapsed
  start=$(now)
  got=$("$@")
  elapsed=$(( $(now) - start ))
  if [ "$got" = "$expected" ]; then echo "$elapsed"; else echo "TextFileLinesBench: $* gave '$got', not '$expected'" >&2; fi
}

start_total=0 count_total=0 wc_total=0 search_total=0 grep_total=0 wc_start=0 grep_start=0
for pass in 1 2 3 4 5; do
  start_total=$((start_total + $(timed True yoq_answer "$work/empty.yoq")))
  count_total=$((count_total + $(timed "$lines" yoq_answer "$work/count.yoq")))
  wc_start=$((wc_start + $(timed 0 count_wc "$work/empty.txt")))
  wc_total=$((wc_total + $(timed "$lines" count_wc)))
  search_total=$((search_total + $(timed False yoq_answer "$work/search.yoq")))
  grep_start=$((grep_start + $(timed 0 count_grep "$work/empty.txt")))
  grep_total=$((grep_total + $(timed 0 count_grep)))
done
count_net=$((count_total - start_total))
search_net=$((search_total - start_total))
wc_net=$((wc_total - wc_start))
grep_net=$((grep_total - grep_start))
echo "start-up per pass: yoq $((start_total / 5000000)) ms, wc $((wc_start / 5000000)) ms, grep $((grep_start / 5000000)) ms"
echo "number of lines: $((count_net / 5000000)) ms; wc -l: $((wc_net / 5000000)) ms"
echo "content search: $((search_net / 5000000)) ms; grep -c -F: $((grep_net / 5000000)) ms"
[ "$count_net" -le $((2 * wc_net)) ] && echo "count goal met" || echo "count goal missed: slower than half of wc -l"
[ "$search_net" -le $((2 * grep_net)) ] && echo "search goal met" || echo "search goal missed: beyond twice grep"
