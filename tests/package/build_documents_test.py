#!/usr/bin/env python3
"""Checks that the documents a build makes for its package, the copyright file and the manual
page in the build folder, say what SQLite that build has: compiled in, with SQLite's paragraph
in the copyright file, or linked to the system's library, libsqlite3, without it. Which of the
two the build is comes from the program itself, from the libraries it links.

Usage: build_documents_test.py --build-dir DIR --program FILE"""

import argparse
import gzip
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from package_test import SOURCE, copyright_paragraphs  # noqa: E402

ARGS = None


def manual_text(path):
    """The manual page's words as one line: its comments left out, its macros' names kept."""
    with gzip.open(path, "rt", encoding="utf-8") as manual:
        lines = [line for line in manual.read().splitlines() if not line.startswith('.\\"')]
    return " ".join(" ".join(lines).split())


class BuildDocuments(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        dynamic = subprocess.run(["objdump", "-p", ARGS.program], check=True, capture_output=True, text=True).stdout
        libraries = re.findall(r"^\s*NEEDED\s+(\S+)$", dynamic, re.M)
        cls.linked = any(library.startswith("libsqlite3.so") for library in libraries)
        with open(os.path.join(ARGS.build_dir, "copyright"), encoding="utf-8") as copyright_file:
            cls.paragraphs = copyright_paragraphs(copyright_file.read())
        cls.manual = manual_text(os.path.join(ARGS.build_dir, "litedump.1.gz"))

    def test_copyright_file_says_what_sqlite_the_program_has(self):
        sqlite = [p for p in self.paragraphs
                  if {"sqlite3.c", "sqlite3.h"} & set(map(os.path.basename, p.get("Files", "").split()))]
        header = " ".join(self.paragraphs[0]["Comment"].split())
        if self.linked:
            self.assertEqual(sqlite, [], "a paragraph for SQLite's code, which the program does not hold")
            self.assertIn("linked to the system's SQLite library (libsqlite3", header)
            self.assertNotIn("public-domain", [p.get("License", "").split("\n")[0] for p in self.paragraphs])
        else:
            self.assertEqual(len(sqlite), 1, "one paragraph for the SQLite source compiled in")
            self.assertEqual(sqlite[0]["License"].split("\n")[0], "public-domain")
            self.assertIn("compiled into the program", " ".join(sqlite[0]["Comment"].split()))
            self.assertIn("the SQLite library", header)
            self.assertNotIn("libsqlite3", header)
            for path in sqlite[0]["Files"].split():
                self.assertTrue(os.path.isfile(os.path.join(SOURCE, path)), f"{path} is not in the source tree")

    def test_manual_page_says_what_sqlite_the_program_has(self):
        compiled_in = "is compiled into the program"
        linked = "The program is linked to the system's SQLite library, libsqlite3"
        said = {text: text in self.manual for text in (compiled_in, linked, "libsqlite3")}
        if self.linked:
            self.assertEqual(said, {compiled_in: False, linked: True, "libsqlite3": True})
        else:
            self.assertEqual(said, {compiled_in: True, linked: False, "libsqlite3": False})


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True, help="the build folder, which holds copyright and litedump.1.gz")
    parser.add_argument("--program", required=True, help="the program that build made")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
