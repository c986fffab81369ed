#!/usr/bin/env python3
"""Prints the slowest steps of the last build of a build folder, from ninja's own log.

Ninja records in .ninja_log the start and end (milliseconds) of every output it built; a step
built more than once keeps its last time. Each line gives the seconds, the share of the summed
step times, and the output (an object file names its translation unit: a unity batch is
"unity_<n>_cxx.cxx.o" in the target's folder). The summed step times are wall seconds of each
step, not processor time: on a loaded machine they grow with the load.

usage: slowest-units.py [BUILD_DIR] [-n COUNT] [--links]
  BUILD_DIR  the build folder (default build/asan), or a ninja log file
  -n COUNT   how many steps to print (default 20)
  --links    list links and archives too (default: compile steps only)
"""

import argparse
import os
import sys


def read_log(path):
    steps = {}
    with open(path, encoding="utf-8", errors="replace") as log:
        header = log.readline()
        if not header.startswith("# ninja log"):
            raise ValueError(f"{path} is not a ninja log (its first line is {header.strip()!r})")
        for line in log:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 4:
                continue
            start, end, output = int(fields[0]), int(fields[1]), fields[3]
            # A later line for the same output is a later build of it.
            steps[output] = (end - start) / 1000.0
    return steps


def is_compile(output):
    return output.endswith(".o") or output.endswith(".gch")


def main():
    parser = argparse.ArgumentParser(description="The slowest steps of a ninja build.")
    parser.add_argument("build", nargs="?", default="build/asan")
    parser.add_argument("-n", type=int, default=20, dest="count")
    parser.add_argument("--links", action="store_true")
    args = parser.parse_args()

    # A build folder, or a copy of a ninja log itself.
    path = args.build if os.path.isfile(args.build) else os.path.join(args.build, ".ninja_log")
    try:
        steps = read_log(path)
    except OSError as error:
        print(f"slowest-units: cannot read the ninja log {path}: {error.strerror}", file=sys.stderr)
        return 1
    except ValueError as error:
        print(f"slowest-units: {error}", file=sys.stderr)
        return 1

    chosen = {o: s for o, s in steps.items() if args.links or is_compile(o)}
    total = sum(chosen.values())
    kind = "steps" if args.links else "compile steps"
    print(f"{len(chosen)} {kind}, {total / 60:.1f} minutes summed")
    for output, seconds in sorted(chosen.items(), key=lambda item: -item[1])[: args.count]:
        share = 100.0 * seconds / total if total else 0.0
        print(f"{seconds:8.1f} s {share:5.1f} %  {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
