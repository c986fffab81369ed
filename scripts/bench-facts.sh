#!/usr/bin/env bash
# The machine facts most targeting asks for, from yoq and from facter, taken in turn in one run,
# 20 of each: the operating system's name and version, the processor count and the address of
# the primary connection ("os.name os.release.full processors.count networking.ip" for
# facter). The figures are median wall times, start-up included. The goal: yoq's median at most
# a fiftieth of facter's.
#
#   bash scripts/bench-facts.sh [--install-facter] [YOQ]
#
# YOQ defaults to build/release/QueryTool/yoq. facter comes from Debian's facter package, which
# only --install-facter installs (needs root); without it the comparison is skipped with a note
# and only yoq is timed.
set -euo pipefail
cd "$(dirname "$0")/.."

install=0
if [ "${1:-}" = --install-facter ]; then
  install=1
  shift
fi
yoq=${1:-build/release/QueryTool/yoq}
[ -x "$yoq" ] || { echo "bench-facts: no yoq at $yoq (build it: ninja -C build/release yoq)" >&2; exit 2; }

if [ "$install" = 1 ] && ! command -v facter >/dev/null 2>&1; then
  [ "$(id -u)" -eq 0 ] || { echo "bench-facts: installing facter needs root" >&2; exit 2; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends facter >&2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/facts.yoq" <<'QUESTIONS'
Q: name of operating system
Q: version of operating system
Q: number of processors
Q: address of primary internet connection
QUESTIONS

# Wall nanoseconds of one run; a run that fails stops the script. The clock is the shell's own
# (microseconds, whatever the locale's decimal sign), read without starting a process: a date
# forked before and after each run added a millisecond or two to both sides.
timed() {
  local start end
  start=${EPOCHREALTIME//[!0-9]/}
  "$@" >/dev/null 2>&1 || { echo "bench-facts: $* failed" >&2; exit 1; }
  end=${EPOCHREALTIME//[!0-9]/}
  echo $(( (10#$end - 10#$start) * 1000 ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

have_facter=0
command -v facter >/dev/null 2>&1 && have_facter=1
: > "$work/yoq.times"
: > "$work/facter.times"
# Both programs write their answers to standard output, which the timed runs discard: an answers
# file rewritten on every run would add the file system's cost of truncating it to yoq's side
# alone. One more run, not timed, checks that yoq answers all four.
for pass in $(seq 20); do
  timed "$yoq" "$work/facts.yoq" >> "$work/yoq.times"
  [ "$have_facter" = 1 ] && timed facter os.name os.release.full processors.count networking.ip >> "$work/facter.times"
done
"$yoq" "$work/facts.yoq" > "$work/answers.yoq" 2>/dev/null || { echo "bench-facts: $yoq failed" >&2; exit 1; }
grep -c '^A: ' "$work/answers.yoq" | grep -qx 4 || { echo "bench-facts: yoq did not answer all four" >&2; cat "$work/answers.yoq" >&2; exit 1; }

yoq_ns=$(median < "$work/yoq.times")
echo "yoq: $((yoq_ns / 1000)) us median"
if [ "$have_facter" = 1 ]; then
  facter_ns=$(median < "$work/facter.times")
  echo "facter: $((facter_ns / 1000)) us median"
  awk -v a="$yoq_ns" -v b="$facter_ns" 'BEGIN { printf "ratio: %.4f (goal at most 0.02)\n", a / b }'
  [ $((yoq_ns * 50)) -le "$facter_ns" ] && echo "goal met" || echo "goal missed: yoq above a fiftieth of facter"
else
  echo "facter is not installed (--install-facter installs it): comparison skipped"
fi
