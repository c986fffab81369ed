#!/usr/bin/env bash
# Builds the release programs and the agent's Debian package, build/package/zln-agent_<version>_amd64.deb,
# which `apt install ./build/package/zln-agent_*.deb` installs (packaging/README.Debian).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
bash "$repo/scripts/setup.sh" >&2
build="$repo/build/package"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZLN_BUILD_TESTS=OFF -DZLN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target ZLNAgent yoq ZLNClientUI Wakerly >&2
(cd "$build" && cpack -G DEB -B "$build" >&2)
ls "$build"/zln-agent_*.deb
