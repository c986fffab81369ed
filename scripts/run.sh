#!/usr/bin/env bash
# Builds the release programs and runs the main job: the query tool yoq. Without arguments it
# answers the example questions in examples/questions.yoq; with arguments they are passed to
# yoq (for instance -t, -o FILE, question files); "-i" alone gives the interactive prompt.
# File names are taken where the caller stands, as with yoq itself; yoq's exit status is this
# script's, so a question file that cannot be read makes it fail.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"

# Everything but yoq's own output goes to standard error, so that standard output holds only
# the answers.
bash "$repo/scripts/setup.sh" >&2

build="$repo/build/release"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZLN_BUILD_TESTS=OFF -DZLN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target yoq >&2

# The tool keeps its storage folder under the system root; unless one is given, use a folder of
# the build so that trying it out leaves the machine's own folders alone.
export ZLN_ROOT="${ZLN_ROOT:-$build/root}"
case "$ZLN_ROOT" in
  /*) mkdir -p "$ZLN_ROOT" ;;
  *) ;;  # yoq itself says that the root must be absolute
esac

if [ $# -eq 0 ]; then
  set -- "$repo/examples/questions.yoq"
elif [ "$1" = "-i" ]; then
  shift
fi
exec "$build/QueryTool/yoq" "$@"
