#!/usr/bin/env bash
# Builds the release programs and runs the main job. Until the query tool exists, the main
# job prints the build's version.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh >&2

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZLN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >&2

exec "$build/tools/zln-version" "$@"
