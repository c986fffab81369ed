#!/usr/bin/env python3
"""Checks that every #include of a project header follows a link edge.

Reads the target manifest that configuring the project writes (zln-targets.tsv in the build
folder) and every source and header of every target, and reports:
  - an include of a header whose library the including target does not link, directly or
    through the libraries it links;
  - an include from the base library (Shared/) into the agent's own code (Client/): the base
    library reaches the agent only through the ports it owns (logging, the TLS key log, ...),
    which the agent installs at start-up;
  - an include from the inspectors (Inspectors/) into the agent's code (Client/): inspectors
    reach agent state only through their contexts (Inspectors/Portable/Contexts).
Prints one line per fault (file, line, the header and the two targets) and exits 1 when there
is any, 0 when there is none.

usage: check-layering.py [--root DIR] MANIFEST
"""

import argparse
import os
import re
import sys

# Trees that may not include the agent's code, each with the words a fault begins with.
BELOW_THE_AGENT = (("Shared/", "the base library includes"), ("Inspectors/", "the inspectors include"))

# Headers there belong to the suites, fuzz targets and benchmarks that include them.
UNOWNED_TREES = ("tests/", "fuzz/", "bench/")

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
HEADER_SUFFIXES = (".h", ".hpp", ".inc", ".def")
TARGET_NAME = re.compile(r"[A-Za-z0-9_.+-]+")


class Target:
    def __init__(self, fields):
        self.name, self.type, self.subsystem, self.source_dir = fields[:4]
        self.dirs = [d for d in fields[4].split("|") if d]
        self.sources = [s for s in fields[5].split("|") if s]
        self.links = [l for l in fields[6].split("|") if l]


def read_manifest(path):
    targets = {}
    with open(path, encoding="utf-8") as manifest:
        for line in manifest:
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 7:
                continue
            target = Target(fields)
            targets[target.name] = target
    return targets


def direct_links(target, targets):
    found = []
    for link in target.links:
        # Generator expressions ($<LINK_LIBRARY:WHOLE_ARCHIVE,A>) still name their targets.
        for word in TARGET_NAME.findall(link):
            if word in targets and word != target.name and word not in found:
                found.append(word)
    return found


def closures(targets):
    edges = {name: direct_links(t, targets) for name, t in targets.items()}
    reach = {}

    def visit(name, stack):
        if name in reach:
            return reach[name]
        if name in stack:
            return set()
        stack.add(name)
        result = set()
        for dep in edges[name]:
            result.add(dep)
            result |= visit(dep, stack)
        stack.discard(name)
        reach[name] = result
        return result

    for name in targets:
        visit(name, set())
    return edges, reach


def folder_owners(targets):
    owners = {}
    for target in targets.values():
        for folder in target.dirs:
            owners.setdefault(os.path.normpath(folder), target.name)
    return owners


def files_of(target, root):
    files = list(target.sources)
    for folder in target.dirs:
        absolute = os.path.join(root, folder)
        if not os.path.isdir(absolute):
            continue
        for entry in sorted(os.listdir(absolute)):
            if entry.endswith(HEADER_SUFFIXES):
                files.append(os.path.normpath(os.path.join(folder, entry)))
    return files


def resolve(root, including_file, name):
    for base in (os.path.dirname(including_file), "", "Shared/Portable"):
        candidate = os.path.normpath(os.path.join(base, name))
        if not candidate.startswith("..") and os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def check(root, targets):
    _, reach = closures(targets)
    owners = folder_owners(targets)
    faults = []
    seen = set()
    for target in sorted(targets.values(), key=lambda t: t.name):
        for path in files_of(target, root):
            if (target.name, path) in seen:
                continue
            seen.add((target.name, path))
            try:
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
                    lines = source.readlines()
            except OSError:
                continue
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                header = resolve(root, path, match.group(1))
                if header is None or header.startswith(UNOWNED_TREES):
                    continue
                owner = owners.get(os.path.dirname(header))
                where = f"{path}:{number}"
                if owner is None:
                    faults.append(f'{where}: "{header}" lies in a folder that no target owns '
                                  f"(included by target {target.name})")
                    continue
                if owner != target.name and owner not in reach[target.name]:
                    faults.append(f'{where}: "{header}" belongs to target {owner}, which target '
                                  f"{target.name} does not link")
                for tree, what in BELOW_THE_AGENT:
                    if path.startswith(tree) and header.startswith("Client/"):
                        faults.append(f'{where}: {what} "{header}" from the '
                                      f"agent's code (target {target.name} -> {owner})")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."),
                        help="the project's root folder (default: this script's parent)")
    parser.add_argument("manifest", help="zln-targets.tsv of a configured build folder")
    arguments = parser.parse_args()
    root = os.path.abspath(arguments.root)
    try:
        targets = read_manifest(arguments.manifest)
    except OSError as error:
        print(f"check-layering: cannot read the target manifest {arguments.manifest}: "
              f"{error.strerror}", file=sys.stderr)
        return 2
    if not targets:
        print(f"check-layering: the target manifest {arguments.manifest} names no target",
              file=sys.stderr)
        return 2
    faults = check(root, targets)
    for fault in faults:
        print(fault)
    if faults:
        print(f"check-layering: {len(faults)} include(s) break the layering", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
