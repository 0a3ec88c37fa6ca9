#!/usr/bin/env python3
"""Checks the packages that `make package` builds, without installing anything into the
system: the Debian package's fields and files, the program unpacked from it, the Windows
zip's files, the version resource and manifest of the program in it, and that program run
under Wine. Every version they carry must be the one project() declares in CMakeLists.txt.

Usage: package_test.py [--deb FILE] [--zip FILE [--wine WINE]]"""

import argparse
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_resources  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ARGS = None


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as cmake:
        match = re.search(r"\bproject\(\s*litedump\s+VERSION\s+([0-9]+\.[0-9]+\.[0-9]+)\b", cmake.read())
    if not match:
        raise RuntimeError("no project(litedump VERSION x.y.z) in CMakeLists.txt")
    return match.group(1)


def read_source_readme():
    with open(os.path.join(SOURCE, "README.md"), "rb") as readme:
        return readme.read()


# A database with one value of each kind, a non-ASCII text and a line feed inside a text.
SAMPLE_SQL = """
CREATE TABLE items (id INTEGER, name TEXT, price REAL, picture BLOB, note);
INSERT INTO items VALUES (1, 'café ''au lait''', 2.5, X'00FF', NULL);
INSERT INTO items VALUES (2, 'two
lines', -0.125, X'', 7);
"""
SAMPLE_SCRIPT = [
    "CREATE TABLE items (id BIGINT AUTO_INCREMENT PRIMARY KEY, name TEXT, price FLOAT, picture BLOB, note VARCHAR(255));",
    "INSERT INTO items VALUES (1, 'café ''au lait''', 2.5, X'00FF', NULL);",
    "INSERT INTO items VALUES (2, 'two\nlines', -0.125, X'', 7);",
]

# A table with a non-ASCII name whose only value is not valid UTF-8: the report names it.
FAILING_TABLE = "données_数据"
FAILING_SQL = f"""CREATE TABLE "{FAILING_TABLE}" (x TEXT);
INSERT INTO "{FAILING_TABLE}" VALUES (CAST(X'41FF' AS TEXT));"""


def make_database(directory, sql):
    database = sqlite3.connect(os.path.join(directory, "111.db"))
    database.executescript(sql)
    database.close()


def script_bytes(line_end):
    return "".join(line.replace("\n", line_end) + line_end for line in SAMPLE_SCRIPT).encode("utf-8")


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = os.path.abspath(ARGS.deb)
        cls.version = project_version()

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.deb, name], check=True, capture_output=True,
                              text=True).stdout.strip()

    def test_file_name_and_fields(self):
        architecture = subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True,
                                      text=True).stdout.strip()
        self.assertEqual(os.path.basename(self.deb), f"litedump_{self.version}_{architecture}.deb")
        info = subprocess.run(["dpkg-deb", "-I", self.deb], check=True, capture_output=True, text=True).stdout
        self.assertIn(f" Version: {self.version}\n", info)
        self.assertEqual(self.field("Package"), "litedump")
        self.assertEqual(self.field("Version"), self.version)
        self.assertEqual(self.field("Architecture"), architecture)
        self.assertEqual(self.field("Section"), "database")
        self.assertIn("litedump", self.field("Maintainer"))
        summary, _, long_description = self.field("Description").partition("\n")
        self.assertRegex(summary, r"^\S.{9,79}$", "the summary is one line of 10 to 80 characters")
        self.assertIn("111.db", long_description)

    def test_dependencies_come_from_the_binary(self):
        # dpkg-shlibdeps names every library the program links, each with a minimum version
        # from the library's symbols file. SQLite is compiled in: no SQLite package.
        depends = [entry.strip() for entry in self.field("Depends").split(",")]
        names = {entry.split(" ")[0] for entry in depends}
        self.assertTrue({"libc6", "libstdc++6"} <= names, depends)
        self.assertFalse({name for name in names if "sqlite" in name}, depends)
        for entry in depends:
            self.assertRegex(entry, r"^[a-z0-9.+-]+ \(>= [^)]+\)$")

    def test_holds_the_program_and_the_readme(self):
        listing = subprocess.run(["dpkg-deb", "-c", self.deb], check=True, capture_output=True, text=True).stdout
        files = sorted(line.split()[-1] for line in listing.splitlines() if line.startswith("-"))
        self.assertEqual(files, ["./usr/bin/litedump", "./usr/share/doc/litedump/README.md"])
        self.assertRegex(listing, r"-rwxr-xr-x root/root .* \./usr/bin/litedump\n")

    def test_unpacked_program_exports_a_database(self):
        with tempfile.TemporaryDirectory(prefix="litedump-deb-") as work:
            root = os.path.join(work, "root")
            subprocess.run(["dpkg-deb", "-x", self.deb, root], check=True)
            with open(os.path.join(root, "usr/share/doc/litedump/README.md"), "rb") as readme:
                self.assertEqual(readme.read(), read_source_readme())
            data = os.path.join(work, "data")
            os.mkdir(data)
            make_database(data, SAMPLE_SQL)
            result = subprocess.run([os.path.join(root, "usr/bin/litedump")], cwd=data, capture_output=True)
            self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
            with open(os.path.join(data, "output.sql"), "rb") as script:
                self.assertEqual(script.read(), script_bytes("\n"))


class WindowsZip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.zip = os.path.abspath(ARGS.zip)
        cls.version = project_version()
        cls.folder = f"litedump-{cls.version}-win64"
        with zipfile.ZipFile(cls.zip) as archive:
            cls.names = sorted(archive.namelist())
            cls.program = archive.read(f"{cls.folder}/litedump.exe") if f"{cls.folder}/litedump.exe" in cls.names else b""
            cls.readme = archive.read(f"{cls.folder}/README.txt") if f"{cls.folder}/README.txt" in cls.names else b""

    def test_file_name_and_contents(self):
        self.assertEqual(os.path.basename(self.zip), f"{self.folder}.zip")
        self.assertEqual(self.names, [f"{self.folder}/README.txt", f"{self.folder}/litedump.exe"])

    def test_readme_is_the_readme_with_cr_lf_line_ends(self):
        self.assertNotRegex(self.readme, rb"[^\r]\n", "a line feed without its carriage return")
        self.assertEqual(self.readme.replace(b"\r\n", b"\n"), read_source_readme())

    def test_program_is_a_self_contained_console_program(self):
        image = pe_resources.PeImage(self.program)
        self.assertEqual(image.machine, 0x8664, "x86-64")
        self.assertEqual(image.subsystem, pe_resources.SUBSYSTEM_WINDOWS_CUI)
        # Only DLLs that every Windows has: SQLite and the C++ runtime are linked in.
        dlls = {name.lower() for name in re.findall(rb"(?i)[a-z0-9_.-]+\.dll(?=\0)", self.program)}
        self.assertIn(b"kernel32.dll", dlls)
        self.assertFalse({name for name in dlls if re.match(rb"(?i)(libsqlite|sqlite3|libstdc|libgcc|libwinpthread)", name)})

    def test_version_resource_carries_the_project_version(self):
        resources = pe_resources.PeImage(self.program).resources()
        versions = [data for key, data in resources.items() if key[0] == pe_resources.RT_VERSION]
        self.assertEqual(len(versions), 1, list(resources))
        info = pe_resources.version_info(versions[0])
        quad = tuple(int(part) for part in self.version.split(".")) + (0,)
        self.assertEqual(info["file_version"], quad)
        self.assertEqual(info["product_version"], quad)
        self.assertEqual(info["file_type"], 1, "VFT_APP")
        strings = info["strings"]
        self.assertEqual(strings.get("FileVersion"), self.version)
        self.assertEqual(strings.get("ProductVersion"), self.version)
        self.assertEqual(strings.get("ProductName"), "litedump")
        self.assertEqual(strings.get("OriginalFilename"), "litedump.exe")
        self.assertIn("SQLite", strings.get("FileDescription", ""))

    def test_manifest_declares_windows_10_and_long_paths(self):
        resources = pe_resources.PeImage(self.program).resources()
        manifests = [data for key, data in resources.items() if key[0] == pe_resources.RT_MANIFEST]
        self.assertEqual(len(manifests), 1, list(resources))
        self.assertEqual([key[1] for key in resources if key[0] == pe_resources.RT_MANIFEST], [1],
                         "the process manifest has id 1")
        root = ElementTree.fromstring(manifests[0])
        supported = [element.get("Id") for element in root.iter("{urn:schemas-microsoft-com:compatibility.v1}supportedOS")]
        self.assertEqual(supported, ["{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"], "Windows 10 and later")
        long_paths = [element.text for element in root.iter("{http://schemas.microsoft.com/SMI/2016/WindowsSettings}longPathAware")]
        self.assertEqual(long_paths, ["true"])
        levels = [element.get("level") for element in root.iter("{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel")]
        self.assertEqual(levels, ["asInvoker"])

    def run_unzipped(self, sql):
        """Unzips the package, runs its program under Wine in a folder holding a database made
        of `sql`; returns (exit status, stdout, stderr as captured through pipes, output.sql)."""
        with tempfile.TemporaryDirectory(prefix="litedump-zip-") as work:
            with zipfile.ZipFile(self.zip) as archive:
                archive.extractall(work)
            data = os.path.join(work, "data")
            os.mkdir(data)
            make_database(data, sql)
            program = os.path.join(work, self.folder, "litedump.exe")
            result = subprocess.run([ARGS.wine, program], cwd=data, capture_output=True, stdin=subprocess.DEVNULL,
                                    timeout=300)
            script_path = os.path.join(data, "output.sql")
            script = open(script_path, "rb").read() if os.path.exists(script_path) else None
            return result.returncode, result.stdout, result.stderr, script

    def test_unzipped_program_exports_a_database_under_wine(self):
        self.assertEqual(self.run_unzipped(SAMPLE_SQL), (0, b"", b"", script_bytes("\r\n")))

    def test_report_through_a_pipe_is_utf8_bytes(self):
        status, out, err, _ = self.run_unzipped(FAILING_SQL)
        self.assertEqual((status, out), (1, b""))
        # One line of UTF-8, as the program made it, ended by CR LF.
        self.assertRegex(err, rb"\Alitedump: [^\r\n]*\r\n\Z")
        self.assertIn(f'table "{FAILING_TABLE}"'.encode("utf-8"), err)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--deb", help="the Debian package")
    parser.add_argument("--zip", help="the Windows zip")
    parser.add_argument("--wine", default="wine", help="the wine program, with WINEPREFIX in the environment")
    ARGS = parser.parse_args()
    if not ARGS.deb and not ARGS.zip:
        parser.error("give --deb, --zip or both")
    # Only the packages given are tested; none is skipped quietly.
    loader = unittest.TestLoader()
    suite = unittest.TestSuite()
    if ARGS.deb:
        suite.addTests(loader.loadTestsFromTestCase(DebianPackage))
    if ARGS.zip:
        suite.addTests(loader.loadTestsFromTestCase(WindowsZip))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() and not result.skipped else 1)

if __name__ == "__main__":
    main()
