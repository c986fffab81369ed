#!/usr/bin/env python3
"""The whole-archive check on small ninja files: what it must refuse, and what it must let pass."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = sys.argv.pop(1) if len(sys.argv) > 1 else None


def check(link_libraries, rule="CXX_EXECUTABLE_LINKER__Prog_Release"):
    text = ("rule CXX_EXECUTABLE_LINKER__Prog_Release\n  command = c++ $in -o $out $LINK_LIBRARIES\n\n"
            f"build tests/Prog: {rule} tests/Prog.o | tests/libA.a\n"
            "  FLAGS = -O2\n"
            f"  LINK_LIBRARIES = {link_libraries}\n"
            "  OBJECT_DIR = tests\n\n"
            "build tests/libA.a: CXX_STATIC_LIBRARY_LINKER__A_Release a.o\n"
            "  LINK_LIBRARIES = -Wl,--whole-archive libB.a libB.a\n")
    with tempfile.TemporaryDirectory() as root:
        path = os.path.join(root, "build.ninja")
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
        done = subprocess.run([sys.executable, SCRIPT, path], capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout


class WholeArchiveCheck(unittest.TestCase):
    def test_an_archive_linked_whole_once_and_plainly_again_passes(self):
        self.assertEqual(check("libA.a -Wl,--push-state,--whole-archive libC.a -Wl,--pop-state libC.a libA.a"),
                         (0, ""))

    def test_an_archive_linked_whole_twice_is_refused_naming_the_program_and_the_archive(self):
        code, out = check("-Wl,--push-state,--whole-archive libC.a -Wl,--pop-state libA.a "
                          "-Wl,--push-state,--whole-archive libD.a libC.a -Wl,--pop-state")
        self.assertEqual(code, 1)
        self.assertIn("tests/Prog: links libC.a whole twice", out)
        self.assertNotIn("libD.a", out)

    def test_the_older_switches_and_a_region_left_open_count_too(self):
        code, out = check("-Wl,--whole-archive libC.a -Wl,--no-whole-archive libC.a -Wl,--whole-archive libC.a")
        self.assertEqual((code, out.count("libC.a whole twice")), (1, 1))
        self.assertEqual(check("-Wl,--whole-archive libC.a -Wl,--no-whole-archive libC.a"), (0, ""))

    def test_nested_regions_end_where_their_state_is_popped(self):
        self.assertEqual(check("-Wl,--push-state,--whole-archive libC.a -Wl,--push-state,--no-whole-archive "
                               "libC.a -Wl,--pop-state -Wl,--pop-state libC.a"), (0, ""))
        code, _ = check("-Wl,--push-state,--whole-archive libC.a -Wl,--push-state,--no-whole-archive "
                        "libE.a -Wl,--pop-state libC.a -Wl,--pop-state")
        self.assertEqual(code, 1)

    def test_a_path_with_a_blank_is_one_word(self):
        code, out = check("-Wl,--whole-archive my$ libs/libC.a my$ libs/libC.a libs/libC.a")
        self.assertEqual(code, 1)
        self.assertIn("links my libs/libC.a whole twice", out)

    def test_shared_libraries_are_checked_and_static_archiving_is_not(self):
        code, out = check("-Wl,--whole-archive libC.a libC.a", rule="CXX_SHARED_LIBRARY_LINKER__Prog_Release")
        self.assertEqual(code, 1)
        self.assertIn("tests/Prog: links libC.a whole twice", out)
        self.assertNotIn("libA.a", out)


if __name__ == "__main__":
    unittest.main()
