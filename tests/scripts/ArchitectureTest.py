#!/usr/bin/env python3
"""The layout check of scripts/architecture.py on small fixture trees: what it must refuse, and
what it must let pass."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = sys.argv.pop(1) if len(sys.argv) > 1 else None

# Two libraries, one of two folders, and a program.
MANIFEST = [
    ("ZLow", "STATIC_LIBRARY", "1", "Shared/Low", "Shared/Low", "Shared/Low/Low.cpp", ""),
    ("ZHigh", "STATIC_LIBRARY", "12", "Client/High", "Client/High|Client/High/Parts", "", "ZLow"),
    ("tool", "EXECUTABLE", "", "Tool", "", "Tool/main.cpp", "ZHigh"),
]
GOOD_ROWS = [
    "| `Shared/Low` | `ZLow` | The low library. |",
    "| `Client/High` | `ZHigh` | The high library. |",
    "| `Client/High/Parts` | `ZHigh` | Its parts. |",
    "| `Tool` | - | The program. |",
]


def run(rows, manifest=MANIFEST, folders=("Shared/Low", "Client/High", "Client/High/Parts", "Tool")):
    with tempfile.TemporaryDirectory() as root:
        for folder in folders:
            os.makedirs(os.path.join(root, folder))
        manifest_path = os.path.join(root, "zln-targets.tsv")
        with open(manifest_path, "w", encoding="utf-8") as out:
            out.write("".join("\t".join(fields) + "\n" for fields in manifest))
        layout = os.path.join(root, "LAYOUT.md")
        with open(layout, "w", encoding="utf-8") as out:
            out.write("# Layout\n\n| folder | target | what it holds |\n|---|---|---|\n" + "\n".join(rows) + "\n")
        done = subprocess.run([sys.executable, SCRIPT, manifest_path, "--check-layout", layout, "--root", root],
                              capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout.replace(layout, "LAYOUT.md")


class LayoutCheck(unittest.TestCase):
    def test_one_line_per_folder_passes(self):
        self.assertEqual(run(GOOD_ROWS), (0, ""))

    def test_a_library_folder_without_its_line_is_named(self):
        code, out = run([r for r in GOOD_ROWS if "Parts" not in r])
        self.assertEqual(code, 1)
        self.assertEqual(out, "LAYOUT.md: folder Client/High/Parts of library ZHigh has no line\n")

    def test_a_line_for_a_folder_that_is_gone_is_named(self):
        code, out = run(GOOD_ROWS + ["| `Client/Gone` | - | Moved away. |"])
        self.assertEqual(code, 1)
        self.assertEqual(out, "LAYOUT.md:9: Client/Gone is not a folder of the tree\n")

    def test_a_line_past_the_limit_is_refused_and_one_at_it_passes(self):
        at_limit = "| `Tool` | - | " + "x" * 160 + " |"
        self.assertEqual(run(GOOD_ROWS[:3] + [at_limit]), (0, ""))
        code, out = run(GOOD_ROWS[:3] + ["| `Tool` | - | " + "x" * 161 + " |"])
        self.assertEqual(code, 1)
        self.assertIn("LAYOUT.md:8: the line of Tool holds 161 characters, more than 160", out)

    def test_a_line_naming_the_wrong_target_is_refused(self):
        rows = [r.replace("`ZHigh` | Its parts", "`ZLow` | Its parts") for r in GOOD_ROWS]
        code, out = run(rows)
        self.assertEqual(code, 1)
        self.assertEqual(out, "LAYOUT.md:7: the line of Client/High/Parts names ZLow, but the folder belongs "
                              "to library ZHigh\n")

    def test_a_line_naming_no_target_for_a_library_folder_is_refused(self):
        rows = [r.replace("`ZLow` | The low", "- | The low") for r in GOOD_ROWS]
        code, out = run(rows)
        self.assertEqual(code, 1)
        self.assertEqual(out, "LAYOUT.md:5: the line of Shared/Low names no target, but the folder belongs "
                              "to library ZLow\n")

    def test_an_unknown_target_and_a_second_line_are_refused(self):
        code, out = run(GOOD_ROWS + ["| `Tool` | - | Again. |", "| `Shared/Low` | `ZLow` | Again. |"])
        self.assertEqual(code, 1)
        self.assertIn("LAYOUT.md:9: Tool has a second line (the first is line 8)", out)
        self.assertIn("LAYOUT.md:10: Shared/Low has a second line (the first is line 5)", out)
        code, out = run([r.replace("| - |", "| `tol` |") for r in GOOD_ROWS])
        self.assertEqual(code, 1)
        self.assertEqual(out, "LAYOUT.md:8: the line of Tool names tol, which is no target\n")

    def test_a_missing_layout_is_an_error_not_a_pass(self):
        with tempfile.TemporaryDirectory() as root:
            manifest_path = os.path.join(root, "zln-targets.tsv")
            with open(manifest_path, "w", encoding="utf-8") as out:
                out.write("\t".join(MANIFEST[0]) + "\n")
            done = subprocess.run([sys.executable, SCRIPT, manifest_path, "--check-layout",
                                   os.path.join(root, "absent.md")], capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 2)


if __name__ == "__main__":
    unittest.main()
