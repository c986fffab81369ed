#!/usr/bin/env bash
# The cost of recording the inspector usage: yoq in file mode over the questions of the golden
# question files, repeated to 10,000 questions, answered with and without
# "YOQDumpInspectorsFilePath" in alternating runs (7 each). Prints the median wall times, their
# ratio (the goal: at most 1.2) and the size of the dump. The time to write the dump itself is
# measured by InspectorUsageDumpWriteBench.
#
#   bash bench/InspectorUsageDumpBench.sh [YOQ]
#
# YOQ defaults to build/release/QueryTool/yoq.
set -euo pipefail
cd "$(dirname "$0")/.."

yoq=${1:-build/release/QueryTool/yoq}
[ -x "$yoq" ] || { echo "InspectorUsageDumpBench: no yoq at $yoq (build it: ninja -C build/release yoq)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The tool's folders are made under a root of the benchmark's own, not in the machine's.
mkdir "$work/root"
export ZLN_ROOT="$work/root"
# One question per line, the answer lines of the golden files left out.
grep -h '^Q: ' tests/QueryTool/golden/*.yoq > "$work/once.yoq"
count=$(wc -l < "$work/once.yoq")
[ "$count" -gt 0 ] || { echo "InspectorUsageDumpBench: no questions found" >&2; exit 1; }
: > "$work/questions.yoq"
while [ "$(wc -l < "$work/questions.yoq")" -lt 10000 ]; do cat "$work/once.yoq" >> "$work/questions.yoq"; done
head -n 10000 "$work/questions.yoq" > "$work/10000.yoq"

now() { date +%s%N; }
run() {
  local start
  start=$(now)
  "$@" >/dev/null 2>&1 || true
  echo $(( $(now) - start ))
}
: > "$work/plain"
: > "$work/recorded"
for round in $(seq 7); do
  run env -u YOQDumpInspectorsFilePath "$yoq" "$work/10000.yoq" -o "$work/plain.out" >> "$work/plain"
  run env YOQDumpInspectorsFilePath="$work/dump.txt" "$yoq" "$work/10000.yoq" -o "$work/recorded.out" >> "$work/recorded"
done
[ -s "$work/dump.txt" ] || { echo "InspectorUsageDumpBench: no dump was written" >&2; exit 1; }
# Some answers tell the time, so the answers are compared by their count.
[ "$(grep -c '^Q: ' "$work/plain.out")" -eq "$(grep -c '^Q: ' "$work/recorded.out")" ] ||
  { echo "InspectorUsageDumpBench: the runs answered different numbers of questions" >&2; exit 1; }
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
plain=$(median "$work/plain")
recorded=$(median "$work/recorded")
echo "10000 questions ($count distinct): $((plain / 1000)) us without the dump, $((recorded / 1000)) us with it"
awk -v m="$recorded" -v r="$plain" 'BEGIN { printf "ratio %.3f (goal: at most 1.2)\n", m / r }'
echo "dump: $(wc -c < "$work/dump.txt") bytes, $(wc -l < "$work/dump.txt") lines"
