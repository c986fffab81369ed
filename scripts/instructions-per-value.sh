#!/bin/bash
# Instructions per value of the engine's evaluation benchmarks and of their hand-written
# references, counted by callgrind, which machine load does not disturb. Each benchmark runs one
# pass of each side; every function whose name ends in "Pass" is one pass over the values.
# Needs valgrind (a developer tool, not a project dependency) and the release build:
#   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release && ninja -C build/release
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench=${1:-$root/build/release/bench}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

count() {  # row, program, benchmark filter, values per pass
  valgrind --tool=callgrind --callgrind-out-file="$out/$1.out" "$bench/$2" --benchmark_filter="$3" \
    --benchmark_min_time=0 >/dev/null 2>&1
  callgrind_annotate --inclusive=yes "$out/$1.out" 2>/dev/null | grep -E 'Pass\(' | sed 's/,//g' |
    awk -v row="$1" -v values="$4" '{
      name = $0; sub(/^.*::/, "", name); sub(/\(.*$/, "", name)
      printf "%-12s %-24s %8.1f instructions per value\n", row, name, $1 / values }'
}

count count InspectorExpressionBench BM_BoundCountOverList 10000
count stream InspectorExpressionBench BM_BoundStreamOverList 10000
count host InspectorExpressionBench BM_HostStreamOverList 10000
count filter InspectorExpressionBench BM_BoundFilterOverList 10000
count fingerprint InspectorExpressionBench BM_FingerprintedStreamOverList 10000
count hostprint InspectorExpressionBench BM_HostFingerprintedStreamOverList 10000
count whose WhoseBench BM_WhoseFilter 100000
