#!/usr/bin/env bash
# Builds the optimised tree (build/release) with its tests and runs them there. The test command
# runs the sanitized build, compiled at -O1; a fault that only the optimiser brings out (a read
# of memory never written, which the sanitizers do not look for, or code that relies on undefined
# behaviour they do not check) passes there and changes the optimised programs' answers. Run it
# before merging a change to the engine, its lexer and parser or an inspector; it takes about as
# long as the test command. Arguments go to ctest (for instance -R 'YOQ|Golden' for the golden
# question files alone).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZLN_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
