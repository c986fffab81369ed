#!/usr/bin/env bash
# Sets up the machine, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test through CTest. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
build=build/asan
# Line tables (-g1) are all the sanitizers' reports need, and cost a fifth less compile time
# than full debug information. -Og compiles the libraries in two thirds of the time -O1 takes,
# with the same checks (the test sources are built at -O0, see tests/CMakeLists.txt). The
# benchmark programs test nothing and are built with the release build, where they are run.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZLN_SANITIZE=ON -DZLN_BUILD_BENCHMARKS=OFF \
      -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1" >/dev/null
# Every include must follow a link edge, and the base library must not reach into the agent's
# code: checked on the configured targets before anything is built.
python3 scripts/check-layering.py "$build/zln-targets.tsv"
# docs/LAYOUT.md has one line for every library folder.
python3 scripts/architecture.py "$build/zln-targets.tsv" --check-layout docs/LAYOUT.md
# No program links an archive whole twice: the default linker of optimised builds refuses it,
# mold (which links this build) does not, so it is read from the link lines.
python3 scripts/check-whole-archives.py "$build/build.ninja"

# Processor seconds (user + system) of this shell's finished children so far. `times` runs in this
# shell (a subshell would count only its own children), its output goes through a file.
children_seconds() {
  times > "$build/times.txt"
  awk 'function seconds(t, parts) { split(t, parts, /[ms]/); return parts[1] * 60 + parts[2] }
       NR == 2 { print seconds($1) + seconds($2) }' "$build/times.txt"
}
# The build's cost is printed once it is built, so that its growth is seen as code is added
# (scripts/slowest-units.py lists the translation units that cost most).
children_seconds > "$build/times-before.txt"
started=$SECONDS
cmake --build "$build" -j "$jobs"
children_seconds > "$build/times-after.txt"
build_cost=$(awk -v w=$((SECONDS - started)) -v j="$jobs" 'NR == 1 { a = $1 } NR == 2 { b = $1 }
  END { printf "%.1f processor minutes (user + system), %.1f minutes of wall time with %d jobs", (b - a) / 60, w / 60, j }' \
  "$build/times-before.txt" "$build/times-after.txt")
# Printed before the tests run, so that CTest's summary stays the last thing the run prints.
echo "test.sh: the build took $build_cost"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The tests make their fixture roots in the temporary folder, and remove them when they end. It is
# a fresh folder of this run's own, and the run fails naming whatever the tests left there or in
# the system's /tmp (the entries of this user that were not there before; on a machine that runs
# other work, theirs would show too). What was left is moved into the build folder, to be looked
# at there. (The folder lies in /tmp and not in the build folder itself: a socket's path holds at
# most 107 bytes, and a fixture root puts its sockets some way below it, wherever the clone lies.)
system_tmp_entries() { find /tmp -mindepth 1 -maxdepth 1 -user "$(id -u)" -printf '%f\n' 2>/dev/null | sort; }
system_tmp_entries > "$build/tmp-before.txt"
scratch=$(mktemp -d /tmp/zln-tests.XXXXXX)
# Open to every user to read: the UI tests run programs as users of their own.
chmod 755 "$scratch"
left_behind="$build/left-behind"
rm -rf "$left_behind"
status=0
# Twice as many tests as processors: most of a test's time is spent waiting (on the programs it
# starts, on timers, sockets and displays), so the waits overlap and the processors stay busy.
TMPDIR="$scratch" ctest --test-dir "$build" --output-on-failure -j "$((2 * jobs))" || status=$?
left_in_scratch=$(find "$scratch" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort)
if [ -n "$left_in_scratch" ]; then
  mkdir -p "$left_behind"
  find "$scratch" -mindepth 1 -maxdepth 1 -exec mv -t "$left_behind" {} +
fi
rm -rf "$scratch"
system_tmp_entries > "$build/tmp-after.txt"
left_in_tmp=$(comm -13 "$build/tmp-before.txt" "$build/tmp-after.txt")
if [ -n "$left_in_tmp" ] || [ -n "$left_in_scratch" ]; then
  echo "test.sh: the tests left files behind (a test must remove what it makes when it ends):"
  [ -z "$left_in_scratch" ] || while IFS= read -r name; do echo "  $name (in the temporary folder; moved to $left_behind)"; done <<< "$left_in_scratch"
  [ -z "$left_in_tmp" ] || while IFS= read -r name; do echo "  /tmp/$name"; done <<< "$left_in_tmp"
  status=1
fi
exit "$status"
