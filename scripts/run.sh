#!/usr/bin/env bash
# Builds the release programs and runs the main job: the query tool yoq. Without arguments it
# answers the example questions in examples/questions.qna; with arguments they are passed to
# yoq (for instance -t, -o FILE, question files); "-i" alone gives the interactive prompt.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh >&2

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZLN_BUILD_TESTS=OFF -DZLN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target yoq >&2

# The tool keeps its storage folder under the system root; unless one is given, use a folder of
# the build so that trying it out leaves the machine's own folders alone.
export ZLN_ROOT="${ZLN_ROOT:-$PWD/$build/root}"
mkdir -p "$ZLN_ROOT"

if [ $# -eq 0 ]; then
  set -- examples/questions.qna
elif [ "$1" = "-i" ]; then
  shift
fi
exec "$build/QueryTool/yoq" "$@"
