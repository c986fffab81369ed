#!/usr/bin/env bash
# Asking whether 1,000 files exist (500 of them do): yoq over a question file of 1,000 lines
# 'exists file "..."' beside cf-agent over a policy of 1,000 classes fileexists("...") that
# reports countclassesmatching, the same paths for both. Five passes of each, taken in turn, in
# one run; the figures are wall times. The goal is yoq at most a fifth of cf-agent's time, both
# counting 500.
#
#   bash bench/FileExistsBench.sh [--install-cfengine] [YOQ]
#
# YOQ defaults to build/release/QueryTool/yoq. cf-agent comes from Debian's cfengine3 package,
# which only --install-cfengine installs (needs root); without cf-agent the comparison is
# skipped with a note and only yoq is timed.
set -euo pipefail
cd "$(dirname "$0")/.."

install=0
if [ "${1:-}" = --install-cfengine ]; then
  install=1
  shift
fi
yoq=${1:-build/release/QueryTool/yoq}
[ -x "$yoq" ] || { echo "FileExistsBench: no yoq at $yoq (build it: ninja -C build/release yoq)" >&2; exit 2; }

if [ "$install" = 1 ] && ! command -v cf-agent >/dev/null 2>&1; then
  [ "$(id -u)" -eq 0 ] || { echo "FileExistsBench: installing cfengine3 needs root" >&2; exit 2; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends cfengine3 >&2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/items" "$work/root"
: > "$work/questions.yoq"
{
  echo 'body common control { bundlesequence => { "main" }; }'
  echo 'bundle agent main {'
  echo '  classes:'
} > "$work/policy.cf"
for i in $(seq 1 1000); do
  path="$work/items/f$i"
  # Every other path exists.
  if [ $((i % 2)) -eq 0 ]; then : > "$path"; fi
  echo "Q: exists file \"$path\"" >> "$work/questions.yoq"
  echo "    \"c$i\" expression => fileexists(\"$path\");" >> "$work/policy.cf"
done
{
  echo '  vars:'
  echo '    "n" int => countclassesmatching("c[0-9]+");'
  echo '  reports:'
  echo '    "count $(n)";'
  echo '}'
} >> "$work/policy.cf"
chmod 600 "$work/policy.cf"

now() { date +%s%N; }

run_yoq() {
  ZLN_ROOT="$work/root" LC_ALL=C.UTF-8 "$yoq" "$work/questions.yoq" -o "$work/answers.yoq" >/dev/null 2>&1
  grep -c '^A: True$' "$work/answers.yoq" || true
}

run_cf() {
  cf-agent -K -f "$work/policy.cf" 2>/dev/null | sed -n 's/.*count \([0-9]*\).*/\1/p'
}

have_cf=0
if command -v cf-agent >/dev/null 2>&1; then
  have_cf=1
else
  echo "FileExistsBench: cf-agent is not installed (--install-cfengine installs it): timing yoq alone"
fi

yoq_total=0
cf_total=0
for pass in 1 2 3 4 5; do
  start=$(now)
  count=$(run_yoq)
  yoq_ns=$(( $(now) - start ))
  yoq_total=$((yoq_total + yoq_ns))
  [ "$count" = 500 ] || { echo "FileExistsBench: yoq counted $count, not 500" >&2; exit 1; }
  line="pass $pass: yoq $((yoq_ns / 1000000)) ms"
  if [ "$have_cf" = 1 ]; then
    start=$(now)
    count=$(run_cf)
    cf_ns=$(( $(now) - start ))
    cf_total=$((cf_total + cf_ns))
    [ "$count" = 500 ] || { echo "FileExistsBench: cf-agent counted ${count:-nothing}, not 500" >&2; exit 1; }
    line="$line, cf-agent $((cf_ns / 1000000)) ms"
  fi
  echo "$line"
done
echo "yoq: $((yoq_total / 5000000)) ms per pass of 1,000 questions"
if [ "$have_cf" = 1 ]; then
  echo "cf-agent: $((cf_total / 5000000)) ms per pass of 1,000 classes"
  # The goal: five times yoq's time within cf-agent's.
  if [ $((yoq_total * 5)) -le "$cf_total" ]; then
    echo "goal met: yoq takes at most a fifth of cf-agent's time"
  else
    echo "goal missed: yoq takes more than a fifth of cf-agent's time"
  fi
fi
