#!/usr/bin/env bash
# Fuzz campaigns with clang and libFuzzer over the targets in fuzz/.
#
#   bash scripts/fuzz.sh                      every target for 60 seconds, one after the other
#   bash scripts/fuzz.sh TARGET [SECONDS]     one target (e.g. IntervalText) for SECONDS (60)
#   bash scripts/fuzz.sh merge TARGET         minimises the checked-in corpus fuzz/corpus/TARGET
#                                             together with what campaigns found
#   bash scripts/fuzz.sh list                 the target names
#   bash scripts/fuzz.sh build                builds every target and runs none (the clang check)
#
# The build lives in build/fuzz (clang, ASan + UBSan + libFuzzer); campaigns grow their corpus in
# build/fuzz/corpus/TARGET, seeded from fuzz/corpus/TARGET, and write crashing inputs to
# build/fuzz/findings/TARGET/. A finding is replayed with "build/fuzz/fuzz/FuzzTARGET FILE".
# Installs clang and the fuzzer runtime through apt-get when they are missing (the ordinary
# test build needs neither). FUZZ_JOBS sets the build's parallel jobs (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
packages=(clang-14 libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "fuzz: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

targets=()
for source in fuzz/*Fuzzer.cpp; do
  name=$(basename "$source" Fuzzer.cpp)
  targets+=("$name")
done

if [ "${1:-}" = list ]; then
  printf '%s\n' "${targets[@]}"
  exit 0
fi

mode=run
if [ "${1:-}" = build ]; then
  mode=build
  shift
elif [ "${1:-}" = merge ]; then
  mode=merge
  shift
  [ $# -ge 1 ] || { echo "usage: $0 merge TARGET" >&2; exit 2; }
fi

chosen=("${targets[@]}")
if [ $# -ge 1 ]; then
  if [ ! -f "fuzz/$1Fuzzer.cpp" ]; then
    echo "fuzz: no target named $1 (targets: ${targets[*]})" >&2
    exit 2
  fi
  chosen=("$1")
fi
seconds=${2:-60}

build=build/fuzz
mkdir -p "$build"
# Campaigns of several targets may start side by side: one configures and builds at a time.
exec 9>"$build/.build-lock"
flock 9
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
      -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O2 -g" -DZLN_SANITIZE=ON -DZLN_FUZZ_ENGINE=ON \
      -DZLN_BUILD_TESTS=OFF -DZLN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-3}" --target "${chosen[@]/#/Fuzz}"
flock -u 9
[ "$mode" = build ] && exit 0

# Handing freed memory back to the kernel can stall for seconds on a busy machine, which
# libFuzzer would report as a time-out of whatever input was running.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:release_to_os_interval_ms=-1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

for target in "${chosen[@]}"; do
  program="$build/fuzz/Fuzz$target"
  seeds="fuzz/corpus/$target"
  work="$build/corpus/$target"
  mkdir -p "$work" "$seeds"
  if [ "$mode" = merge ]; then
    # The smallest set of files that keeps every feature of the seeds and of what campaigns found.
    merged=$(mktemp -d)
    "$program" -merge=1 "$merged" "$seeds" "$work"
    rm -f "$seeds"/*
    cp "$merged"/* "$seeds"/ 2>/dev/null || true
    rm -rf "$merged"
    echo "$target: $(ls "$seeds" | wc -l) files, $(cat "$seeds"/* | wc -c) bytes in $seeds"
    continue
  fi
  findings="$build/findings/$target"
  mkdir -p "$findings"
  echo "== $target for $seconds s"
  "$program" "$work" "$seeds" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -max_len=4096 \
             -print_final_stats=1 -artifact_prefix="$findings/"
done
