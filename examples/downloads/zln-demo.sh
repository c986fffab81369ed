#!/bin/sh
# The demonstration's download: the action runs it after its hash was checked. It writes what it
# found into a file of its working folder, the action site's folder under the agent's root.
{
  echo "The demonstration tool ran."
  echo "kernel: $(uname -sr)"
  echo "user: $(id -un)"
} > zln-demo-tool.txt
exit 0
