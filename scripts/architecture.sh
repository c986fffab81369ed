#!/usr/bin/env bash
# Writes the generated architecture documents: docs/architecture/targets.md (every library
# target with its folders, subsystem and reduced links) and docs/architecture/targets.svg (the
# library graph drawn by Graphviz from CMake's own graph). Run it after adding, removing or
# relinking a library; the test suite fails while targets.md is stale.
# Graphviz is needed by this script alone and installed here when missing.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$repo/build/architecture"
out="$repo/docs/architecture"

bash "$repo/scripts/setup.sh" >&2
if ! command -v dot >/dev/null 2>&1; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "architecture: Graphviz (dot) is missing and installing it needs root" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends graphviz >&2 ||
    { apt-get update -q >&2 && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends graphviz >&2; }
fi

mkdir -p "$build" "$out"
# Only the libraries are drawn: no programs, tests or outside libraries.
cat > "$build/CMakeGraphVizOptions.cmake" <<'EOF'
set(GRAPHVIZ_GRAPH_NAME "ZLN libraries")
set(GRAPHVIZ_EXECUTABLES FALSE)
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_OBJECT_LIBS FALSE)
set(GRAPHVIZ_UNKNOWN_LIBS FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_IGNORE_TARGETS "ZLNProjectRoot;ZLNFuzzReplay")
EOF
(cd "$build" && cmake -S "$repo" -B . -G Ninja -DZLN_BUILD_TESTS=OFF -DZLN_BUILD_BENCHMARKS=OFF \
   --graphviz=targets.dot >/dev/null)
python3 "$repo/scripts/architecture.py" "$build/zln-targets.tsv" --output "$out/targets.md"
# A transitive reduction first, so that the drawing shows the same edges as the table.
tred "$build/targets.dot" | dot -Tsvg -o "$out/targets.svg"
echo "wrote $out/targets.md and $out/targets.svg"
