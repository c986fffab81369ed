#!/usr/bin/env bash
# Fifty questions on the operating system, the processors, memory and swap and the computer's
# names in one question file, answered by yoq from start to exit, 20 runs: the median wall time,
# start-up included. The goal: at most 20 ms.
#
#   bash bench/SystemQuestionsBench.sh [YOQ]
#
# YOQ defaults to build/release/QueryTool/yoq.
set -euo pipefail
cd "$(dirname "$0")/.."

yoq=${1:-build/release/QueryTool/yoq}
[ -x "$yoq" ] || { echo "SystemQuestionsBench: no yoq at $yoq (build it: ninja -C build/release yoq)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed 's/^/Q: /' > "$work/system.yoq" <<'QUESTIONS'
operating system as string
name of operating system
version of operating system
version of operating system as string
release of operating system as string
major version of operating system
minor version of operating system
build number of operating system
build number high of operating system
build number low of operating system
codename of operating system
display name of operating system
product info string of operating system
exists releaseid of operating system
boot time of operating system
uptime of operating system
uptime of operating system > hour
linux of operating system
mac of operating system
unix of operating system
windows of operating system
embedded of operating system
little endian of operating system
big endian of operating system
exists uuid of operating system
exists registry
number of processors
exists processor 0
exists processor 9
family name of main processor
family of main processor
model of main processor
vendor name of main processor
brand string of main processor
speed of main processor
number of cpupackages
core of cpupackage
number of processors > 0
(family name of it, model of it) of main processor
size of ram
free amount of ram
used amount of ram
size of ram > 1000000
size of swap
free amount of swap
used amount of swap
size of ram as string
computer name
hostname
operating system as string as lowercase
QUESTIONS

# The shell's own clock (microseconds, whatever the locale's decimal sign), read without starting
# a process, so that the timing adds nothing to the run.
: > "$work/times"
for run in $(seq 20); do
  start=${EPOCHREALTIME//[!0-9]/}
  "$yoq" "$work/system.yoq" -o "$work/answers.yoq" >/dev/null 2>&1
  end=${EPOCHREALTIME//[!0-9]/}
  echo $(( (10#$end - 10#$start) * 1000 )) >> "$work/times"
done
answered=$(grep -c '^[AE]: ' "$work/answers.yoq" || true)
[ "$answered" -eq 50 ] || { echo "SystemQuestionsBench: $answered of 50 questions answered" >&2; exit 1; }
median=$(sort -n "$work/times" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
echo "50 questions: $((median / 1000)) us median, start-up included"
[ "$median" -le 20000000 ] && echo "goal met" || echo "goal missed: above 20 ms"
