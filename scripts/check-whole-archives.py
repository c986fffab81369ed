#!/usr/bin/env python3
"""Checks that no program or shared library links one archive whole more than once.

A library whose code registers itself from static objects is linked whole
("$<LINK_LIBRARY:WHOLE_ARCHIVE,...>"). When a program names it whole and also links a library
that links it whole, CMake may put it on the program's link line twice, each time between
--whole-archive and its end: the default linker then finds every symbol of it defined twice and
refuses the program (mold takes the second copy silently, so an unoptimised build does not show
it). This reads the link lines of the configured build (build.ninja in the build folder), which
are the same for every build type, and reports each program that has an archive twice in whole
regions. Prints one line per fault and exits 1 when there is any, 0 when there is none.

usage: check-whole-archives.py BUILD_NINJA
"""

import argparse
import collections
import re
import sys

LINK_RULE = re.compile(r"^build (.+?): (CXX_EXECUTABLE_LINKER|CXX_SHARED_LIBRARY_LINKER|CXX_MODULE_LIBRARY_LINKER)\S*")


def ninja_words(value):
    """Splits a ninja variable's value into the words the shell will see."""
    words, word, i = [], "", 0
    while i < len(value):
        c = value[i]
        if c == "$" and i + 1 < len(value):
            word += value[i + 1]
            i += 2
            continue
        if c == " ":
            if word:
                words.append(word)
            word = ""
        else:
            word += c
        i += 1
    if word:
        words.append(word)
    return words


def linker_options(word):
    """The linker options of one word: -Wl,a,b gives a and b; -Xlinker takes the next word."""
    if word.startswith("-Wl,"):
        return word[4:].split(",")
    if word.startswith("LINKER:"):
        return word[7:].split(",")
    return []


def whole_archives_twice(words):
    """The archives that appear more than once inside whole-archive regions of one link line."""
    whole = False
    stack = []
    counts = collections.Counter()
    for word in words:
        options = linker_options(word)
        if options:
            for option in options:
                if option == "--push-state":
                    stack.append(whole)
                elif option == "--pop-state":
                    whole = stack.pop() if stack else False
                elif option in ("--whole-archive", "-whole-archive"):
                    whole = True
                elif option in ("--no-whole-archive", "-no-whole-archive"):
                    whole = False
            continue
        if whole and word.endswith(".a"):
            counts[word] += 1
    return sorted(archive for archive, count in counts.items() if count > 1)


def read_link_lines(path):
    """(output, words of LINK_LIBRARIES and LINK_FLAGS) for every link step of the ninja file."""
    steps = []
    current = None
    with open(path, encoding="utf-8") as ninja:
        for line in ninja:
            line = line.rstrip("\n")
            match = LINK_RULE.match(line)
            if match:
                current = [ninja_words(match.group(1).split(" ")[0])[0], []]
                steps.append(current)
                continue
            if current is None:
                continue
            if not line.startswith(" "):
                current = None
                continue
            name, _, value = line.strip().partition(" = ")
            if name in ("LINK_LIBRARIES", "LINK_FLAGS"):
                current[1].extend(ninja_words(value))
    return steps


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("ninja", help="build.ninja of a configured build folder")
    args = parser.parse_args()
    steps = read_link_lines(args.ninja)
    if not steps:
        print(f"check-whole-archives: {args.ninja} has no link steps", file=sys.stderr)
        return 1
    faults = 0
    for output, words in steps:
        for archive in whole_archives_twice(words):
            print(f"{output}: links {archive} whole twice (its symbols would be defined twice); "
                  f"link it whole in one place only, where the library that needs it links it")
            faults += 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
