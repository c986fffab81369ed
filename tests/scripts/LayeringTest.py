#!/usr/bin/env python3
"""The layering check on small fixture trees: what it must refuse, and what it must let pass."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = sys.argv.pop(1) if len(sys.argv) > 1 else None


def tree(root, files, manifest):
    for path, text in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as out:
            out.write(text)
    lines = ["\t".join([name, kind, "1", os.path.dirname(dirs.split("|")[0]), dirs, sources, links])
             for name, kind, dirs, sources, links in manifest]
    path = os.path.join(root, "zln-targets.tsv")
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
    return path


def run(root, manifest):
    done = subprocess.run([sys.executable, SCRIPT, "--root", root, manifest],
                          capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout


# Low (Shared/Portable/Low) is linked by High (Client/High); Other links nothing.
BASE_FILES = {
    "Shared/Portable/Low/Low.h": "#pragma once\n",
    "Shared/Portable/Low/Low.cpp": '#include "Low/Low.h"\n',
    "Client/High/High.h": '#pragma once\n#include "Low/Low.h"\n',
    "Client/High/High.cpp": '#include "Client/High/High.h"\n#include "Shared/Portable/Low/Low.h"\n',
    "Client/Logging/LogService/LogStreamHandler.h": "#pragma once\n",
    "Shared/Portable/Other/Other.cpp": "#include <vector>\n",
}
BASE_MANIFEST = [
    ("ZLow", "STATIC_LIBRARY", "Shared/Portable/Low", "Shared/Portable/Low/Low.cpp", ""),
    ("ZHigh", "STATIC_LIBRARY", "Client/High", "Client/High/High.cpp", "ZLow|OpenSSL::SSL"),
    ("ZLog", "INTERFACE_LIBRARY", "Client/Logging/LogService", "", ""),
    ("ZOther", "STATIC_LIBRARY", "Shared/Portable/Other", "Shared/Portable/Other/Other.cpp", "ZLog"),
]


class LayeringCheck(unittest.TestCase):
    def check(self, extra_files, manifest=BASE_MANIFEST):
        with tempfile.TemporaryDirectory() as root:
            files = dict(BASE_FILES)
            files.update(extra_files)
            return run(root, tree(root, files, manifest))

    def test_a_tree_that_follows_its_links_passes(self):
        self.assertEqual(self.check({}), (0, ""))

    def test_an_include_against_the_links_is_refused_with_file_line_and_both_targets(self):
        code, out = self.check({"Shared/Portable/Low/Low.cpp": '#include "Low/Low.h"\n#include "Client/High/High.h"\n'})
        self.assertEqual(code, 1)
        self.assertIn('Shared/Portable/Low/Low.cpp:2: "Client/High/High.h" belongs to target ZHigh, '
                      "which target ZLow does not link", out)

    def test_a_header_of_the_library_counts_as_the_library(self):
        code, out = self.check({"Shared/Portable/Low/Low.h": '#pragma once\n#include "Client/High/High.h"\n'})
        self.assertEqual(code, 1)
        self.assertIn("Shared/Portable/Low/Low.h:2:", out)

    def test_a_link_through_another_library_is_enough(self):
        manifest = BASE_MANIFEST + [("ZTop", "EXECUTABLE", "", "Client/Top.cpp", "ZHigh")]
        code, out = self.check({"Client/Top.cpp": '#include "Low/Low.h"\n'}, manifest)
        self.assertEqual((code, out), (0, ""))

    def test_the_base_library_may_not_include_the_agents_code_even_when_linked(self):
        manifest = BASE_MANIFEST[:3] + [("ZOther", "STATIC_LIBRARY", "Shared/Portable/Other",
                                         "Shared/Portable/Other/Other.cpp", "ZHigh|ZLog")]
        code, out = self.check({"Shared/Portable/Other/Other.cpp": '#include "Client/High/High.h"\n'}, manifest)
        self.assertEqual(code, 1)
        self.assertIn("the base library includes \"Client/High/High.h\" from the agent's code "
                      "(target ZOther -> ZHigh)", out)

    def test_the_log_service_is_no_exception_for_the_base_library(self):
        code, out = self.check({"Shared/Portable/Other/Other.cpp": '#include "Client/Logging/LogService/LogStreamHandler.h"\n'})
        self.assertEqual(code, 1)
        self.assertIn("Shared/Portable/Other/Other.cpp:1: the base library includes "
                      "\"Client/Logging/LogService/LogStreamHandler.h\" from the agent's code (target ZOther -> ZLog)", out)

    def test_the_inspectors_may_not_include_the_agents_code_even_when_linked(self):
        manifest = BASE_MANIFEST + [("ZInspect", "STATIC_LIBRARY", "Inspectors/Portable/Sites",
                                     "Inspectors/Portable/Sites/Sites.cpp", "ZHigh")]
        code, out = self.check({"Inspectors/Portable/Sites/Sites.cpp": '#include "Client/High/High.h"\n'}, manifest)
        self.assertEqual(code, 1)
        self.assertIn("Inspectors/Portable/Sites/Sites.cpp:1: the inspectors include", out)
        self.assertIn("\"Client/High/High.h\" from the agent's code (target ZInspect -> ZHigh)", out)

    def test_the_agents_code_may_include_the_inspectors(self):
        manifest = BASE_MANIFEST + [("ZInspect", "STATIC_LIBRARY", "Inspectors/Portable/Sites",
                                     "Inspectors/Portable/Sites/Sites.cpp", "")]
        manifest = [m if m[0] != "ZHigh" else ("ZHigh", "STATIC_LIBRARY", "Client/High",
                                               "Client/High/High.cpp", "ZLow|ZInspect") for m in manifest]
        code, out = self.check({"Inspectors/Portable/Sites/Sites.h": "#pragma once\n",
                                "Inspectors/Portable/Sites/Sites.cpp": "#include <vector>\n",
                                "Client/High/High.cpp": '#include "Inspectors/Portable/Sites/Sites.h"\n'}, manifest)
        self.assertEqual((code, out), (0, ""))

    def test_a_header_in_a_folder_no_target_owns_is_reported(self):
        code, out = self.check({"Client/Loose/Loose.h": "#pragma once\n",
                                "Client/High/High.cpp": '#include "Client/Loose/Loose.h"\n'})
        self.assertEqual(code, 1)
        self.assertIn('"Client/Loose/Loose.h" lies in a folder that no target owns', out)

    def test_a_missing_manifest_is_an_error_not_a_pass(self):
        with tempfile.TemporaryDirectory() as root:
            code, _ = run(root, os.path.join(root, "absent.tsv"))
        self.assertEqual(code, 2)


if __name__ == "__main__":
    unittest.main()
