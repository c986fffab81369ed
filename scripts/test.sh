#!/usr/bin/env bash
# Sets up the machine, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test through CTest. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
build=build/asan
# Line tables (-g1) are all the sanitizers' reports need, and cost a fifth less compile time
# than full debug information. The benchmark programs test nothing and are built with the release
# build, where they are run.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZLN_SANITIZE=ON -DZLN_BUILD_BENCHMARKS=OFF \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" >/dev/null
# Every include must follow a link edge, and the base library must not reach into the agent's
# code: checked on the configured targets before anything is built.
python3 scripts/check-layering.py "$build/zln-targets.tsv"
# docs/LAYOUT.md has one line for every library folder.
python3 scripts/architecture.py "$build/zln-targets.tsv" --check-layout docs/LAYOUT.md
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$jobs"
