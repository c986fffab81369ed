#!/usr/bin/env bash
# The main command. Builds the release programs, then:
#
#   bash scripts/run.sh            the agent's whole road on this machine: the stand-in relay on
#                                  loopback with the sites of examples/sites (signed at start
#                                  with a hierarchy made for the run) and the agent in the
#                                  foreground under build/demo/root, one line a step; exits 0
#                                  once the report reached the relay, non-zero naming the step
#                                  that failed
#   bash scripts/run.sh yoq [ARGS] the query tool yoq: without arguments it answers the tour in
#                                  examples/questions.yoq; ARGS are passed to yoq (-t, -o FILE,
#                                  question files); "-i" alone gives the interactive prompt
#
# File names are taken where the caller stands, as with yoq itself; yoq's exit status is this
# script's, so a question file that cannot be read makes it fail.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"

# Everything but the programs' own output goes to standard error, so that standard output holds
# only the road or the answers.
bash "$repo/scripts/setup.sh" >&2

build="$repo/build/release"
# The tests' support holds the stand-in relay and the agent program whose trusted root is read
# from its system root: configured, but only the programs below are built.
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZLN_BUILD_TESTS=ON -DZLN_BUILD_BENCHMARKS=OFF >/dev/null

if [ "${1-}" != "yoq" ]; then
  if [ $# -gt 0 ]; then
    echo "usage: bash scripts/run.sh [yoq [ARGS]]" >&2
    exit 2
  fi
  cmake --build "$build" -j "$(nproc)" --target ZLNRoadDemo ZLNAgentUnderTest >&2
  # The agent keeps everything under a root of its own, never the machine's folders; its
  # questions read this machine.
  exec "$build/tests/support/Road/ZLNRoadDemo" "$repo/build/demo/root"
fi
shift

cmake --build "$build" -j "$(nproc)" --target yoq >&2

# The tool keeps its storage folder under the system root; unless one is given, use a folder of
# the build so that trying it out leaves the machine's own folders alone, while its questions
# read this machine (a given root is read as the machine too, unless ZLN_MACHINE_ROOT says
# otherwise).
if [ -z "${ZLN_ROOT+set}" ]; then
  export ZLN_ROOT="$build/root"
  export ZLN_MACHINE_ROOT="${ZLN_MACHINE_ROOT:-/}"
fi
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
