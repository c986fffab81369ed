#!/bin/sh
# Runs a test program on a display of its own. Without xvfb-run (Debian package xvfb) the test is
# skipped, and says why.
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "skipped: xvfb-run is not installed (scripts/setup.sh installs the package xvfb)"
  exit 77
fi
exec xvfb-run -a "$@"
