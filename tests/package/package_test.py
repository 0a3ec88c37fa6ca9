#!/usr/bin/env python3
"""Checks the packages that `make package` builds: the Debian package's fields and files, its
manual page, copyright file and lintian's verdict, the program unpacked from it, the Windows
zip's files, the version resource and manifest of the program in it, and that program run
under Wine. Every version they carry must be the one project() declares in CMakeLists.txt.
Nothing is installed into the system unless --install is given (as root): then the .deb is
installed with apt-get, its manual page read with man, and the package removed again.

Usage: package_test.py [--deb FILE [--install]] [--zip FILE [--wine WINE]]"""

import argparse
import glob
import gzip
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
import diagnostics  # noqa: E402
import documents  # noqa: E402
import pe_resources  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ARGS = None


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as cmake:
        match = re.search(r"\bproject\(\s*litedump\s+VERSION\s+([0-9]+\.[0-9]+\.[0-9]+)\b", cmake.read())
    if not match:
        raise RuntimeError("no project(litedump VERSION x.y.z) in CMakeLists.txt")
    return match.group(1)


def read_source(name):
    with open(os.path.join(SOURCE, name), "rb") as source:
        return source.read()


def read_source_readme():
    return read_source("README.md")


def server_versions(text):
    """The server versions a text names, such as ["MySQL 8.0 to 9.x", "MariaDB 10.6 to 12.x"]."""
    return re.findall(r"\b(?:MySQL|MariaDB)\s+[0-9.]+\s+to\s+[0-9]+\.x\b", " ".join(text.split()))


def render_manual(path):
    """The manual page as man shows it on a terminal, as plain text."""
    return subprocess.run(["groff", "-mandoc", "-Tutf8", "-P-cbou", path], check=True, capture_output=True,
                          text=True).stdout


def copyright_paragraphs(text):
    """The paragraphs of a machine-readable copyright file, each as {field: value}, a value's
    continuation lines joined to it with line feeds."""
    paragraphs = []
    for block in re.split(r"\n\s*\n", text.strip()):
        fields = {}
        name = None
        for line in block.split("\n"):
            if line.startswith((" ", "\t")):
                if name is None:
                    raise ValueError(f"a continuation line before any field: {line!r}")
                fields[name] += "\n" + line[1:]
            else:
                name, colon, value = line.partition(":")
                if not colon:
                    raise ValueError(f"not a field: {line!r}")
                fields[name] = value.strip()
        paragraphs.append(fields)
    return paragraphs


def without_link_targets(text):
    return re.sub(r"\]\([^)\s]*\)", "]()", text)


def gzip_header_problems(path):
    """What keeps a gzip file from being what gzip -9n makes: a name or a time in its header, or
    a compression level other than the best."""
    with open(path, "rb") as packed:
        header = packed.read(10)
    problems = []
    if header[:3] != b"\x1f\x8b\x08":
        return ["not gzip"]
    if header[3] & 0x08:
        problems.append("a file name in the header")
    if header[4:8] != b"\0\0\0\0":
        problems.append("a time in the header")
    if header[8] != 2:
        problems.append("not the best compression (-9)")
    return problems


class DocumentLinks:
    """Every link between the documents resolves: each relative link of a Markdown document
    leads to a file under `package_root`, and its anchor to a heading of that file, a Markdown
    document or the manual page; and each of the manual page's references to its own sections
    names one. A subclass gives `package_root` and `documents`, {path under it: (kind, text)},
    the kinds those of documents.py."""

    def test_every_link_and_anchor_between_the_documents_resolves(self):
        followed = {"files": 0, "Markdown anchors": 0, "manual page anchors": 0, "manual page references": 0}
        for path, (kind, text) in sorted(self.documents.items()):
            if kind == documents.MANUAL_SOURCE:
                offered = documents.anchors(kind, text)
                for anchor in documents.manual_reference_anchors(text):
                    followed["manual page references"] += 1
                    with self.subTest(document=path, reference=anchor):
                        self.assertIn(anchor, offered, f"{path} refers to a section it does not have")
            if kind != documents.MARKDOWN:
                continue
            for target in documents.relative_links(text):
                file, _, anchor = target.partition("#")
                resolved = os.path.normpath(os.path.join(os.path.dirname(path), file)) if file else path
                with self.subTest(document=path, link=target):
                    self.assertFalse(resolved.startswith(".."), f"{resolved} is outside {self.package_root}")
                    self.assertTrue(os.path.isfile(os.path.join(self.package_root, resolved)),
                                    f"{resolved} is not in {self.package_root}")
                    followed["files"] += 1
                    if anchor:
                        self.assertIn(resolved, self.documents, f"#{anchor} in a file that is not a document")
                        target_kind, target_text = self.documents[resolved]
                        self.assertIn(anchor, documents.anchors(target_kind, target_text),
                                      f"no heading of {resolved} makes #{anchor}")
                        followed["Markdown anchors" if target_kind == documents.MARKDOWN
                                 else "manual page anchors"] += 1
        # Each kind of link was there to follow: a check that found none would prove nothing. (A
        # rendered page, as in the zip, has no references of its own left to follow.)
        if not any(kind == documents.MANUAL_SOURCE for kind, _ in self.documents.values()):
            del followed["manual page references"]
        self.assertEqual([kind for kind, count in followed.items() if count == 0], [], followed)


class InstalledGuides(DocumentLinks):
    """The guides as a package installs them: each is its source but for the targets of its
    links, which DocumentLinks follows in the unpacked package. A subclass gives `guides`,
    {path in the package: (source path, text)}, and `manual_document`, (path in the package,
    kind, text)."""

    @property
    def documents(self):
        path, kind, text = self.manual_document
        return {**{guide: (documents.MARKDOWN, text) for guide, (_, text) in self.guides.items()},
                path: (kind, text)}

    def test_installed_guides_are_the_sources_but_for_their_links(self):
        self.assertEqual(sorted(source for source, _ in self.guides.values()),
                         ["README.md", "docs/developing.md", "docs/performance.md"])
        for path, (source, text) in self.guides.items():
            with self.subTest(guide=path):
                self.assertEqual(without_link_targets(text), without_link_targets(read_source(source).decode("utf-8")))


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


class DebianPackage(InstalledGuides, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = os.path.abspath(ARGS.deb)
        cls.version = project_version()
        cls.work = tempfile.TemporaryDirectory(prefix="litedump-deb-")
        cls.root = os.path.join(cls.work.name, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)
        cls.doc = os.path.join(cls.root, "usr/share/doc/litedump")
        cls.package_root = cls.root
        cls.guides = {}
        for folder, _, names in os.walk(cls.doc):
            for name in names:
                if name.endswith(".md.gz"):
                    path = os.path.relpath(os.path.join(folder, name), cls.root)
                    source = os.path.relpath(os.path.join(folder, name[:-len(".gz")]), cls.doc)
                    with gzip.open(os.path.join(folder, name), "rt", encoding="utf-8") as guide:
                        cls.guides[path] = (source, guide.read())
        cls.program = os.path.join(cls.root, "usr/bin/litedump")
        cls.manual = os.path.join(cls.work.name, "litedump.1")
        with gzip.open(os.path.join(cls.root, "usr/share/man/man1/litedump.1.gz")) as packed, \
                open(cls.manual, "wb") as manual:
            manual.write(packed.read())
        with open(cls.manual, encoding="utf-8") as manual:
            cls.manual_document = ("usr/share/man/man1/litedump.1.gz", documents.MANUAL_SOURCE, manual.read())

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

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

    def test_description_names_the_readmes_servers(self):
        readme = server_versions(read_source_readme().decode("utf-8").split("\n\n")[1])
        self.assertEqual(len(readme), 2, "the README's opening names one range of MySQL and one of MariaDB")
        self.assertEqual(server_versions(self.field("Description")), readme)
        with open(self.manual, encoding="utf-8") as manual:
            self.assertEqual(server_versions(manual.read()), readme, "the manual page")

    def test_dependencies_come_from_the_binary(self):
        # dpkg-shlibdeps names the package of every library the program links, each with a
        # minimum version from the library's symbols file.
        depends = [entry.strip() for entry in self.field("Depends").split(",")]
        for entry in depends:
            self.assertRegex(entry, r"^[a-z0-9.+-]+ \(>= [^)]+\)$")
        names = {entry.split(" ")[0] for entry in depends}
        dynamic = subprocess.run(["objdump", "-p", self.program], check=True, capture_output=True, text=True).stdout
        libraries = re.findall(r"^\s*NEEDED\s+(\S+)$", dynamic, re.M)
        self.assertIn("libc.so.6", libraries)
        for library in libraries:
            owners = subprocess.run(["dpkg", "-S", f"*/{library}"], check=True, capture_output=True,
                                    text=True).stdout
            packages = {line.split(":")[0] for line in owners.splitlines()}
            self.assertTrue(packages & names, f"{library} (from {sorted(packages)}) is not in Depends: {depends}")
        # SQLite is compiled in: the program links no SQLite library.
        self.assertFalse([library for library in libraries if "sqlite" in library], libraries)

    def test_holds_the_program_and_its_documents(self):
        listing = subprocess.run(["dpkg-deb", "-c", self.deb], check=True, capture_output=True, text=True).stdout
        files = sorted(line.split()[-1] for line in listing.splitlines() if line.startswith("-"))
        self.assertEqual(files, ["./usr/bin/litedump", "./usr/share/doc/litedump/README.md.gz",
                                 "./usr/share/doc/litedump/changelog.gz", "./usr/share/doc/litedump/copyright",
                                 "./usr/share/doc/litedump/docs/developing.md.gz",
                                 "./usr/share/doc/litedump/docs/performance.md.gz",
                                 "./usr/share/man/man1/litedump.1.gz"])
        self.assertRegex(listing, r"-rwxr-xr-x root/root .* \./usr/bin/litedump\n")

    def test_documents_are_compressed_as_debian_policy_asks(self):
        # Policy 12.3: documents over 4 kB compressed with gzip -9n; the copyright file never.
        checked = 0
        for folder, _, names in os.walk(os.path.join(self.root, "usr/share")):
            for name in names:
                path = os.path.join(folder, name)
                shown = os.path.relpath(path, self.root)
                with self.subTest(file=shown):
                    if name == "copyright":
                        self.assertEqual(gzip_header_problems(path), ["not gzip"])
                        continue
                    if os.path.getsize(path) > 4096 or name.endswith(".gz"):
                        checked += 1
                        self.assertTrue(name.endswith(".gz"), "over 4 kB and not compressed")
                        self.assertEqual(gzip_header_problems(path), [])
        self.assertGreaterEqual(checked, 5)

    def test_copyright_file_is_machine_readable_and_names_what_is_compiled_in(self):
        with open(os.path.join(self.doc, "copyright"), encoding="utf-8") as copyright_file:
            paragraphs = copyright_paragraphs(copyright_file.read())
        self.assertEqual(paragraphs[0].get("Format"), "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        files = [p for p in paragraphs if "Files" in p]
        texts = {p["License"].split("\n")[0]: p["License"] for p in paragraphs if "License" in p and "Files" not in p}
        for paragraph in files:
            self.assertTrue(paragraph.get("Copyright"), paragraph)
            name, _, text = paragraph["License"].partition("\n")
            self.assertTrue(text or texts.get(name, "").count("\n") >= 3, f"no text for the licence {name}")
        by_files = {p["Files"]: p for p in files}
        self.assertEqual(by_files["*"]["License"], "Expat")
        self.assertEqual(by_files["*"]["Copyright"], "2026 The litedump authors")
        sqlite = [p for p in files if "sqlite3.c" in map(os.path.basename, p["Files"].split())]
        self.assertEqual(len(sqlite), 1, "one paragraph for the SQLite source compiled in")
        self.assertEqual(sqlite[0]["License"].split("\n")[0], "public-domain")
        self.assertIn("SQLite", sqlite[0]["Comment"])
        # The Expat text is LICENSE's, word for word.
        licence = read_source("LICENSE").decode("utf-8")
        permission = licence[licence.index("Permission is hereby granted"):]
        expat = texts["Expat"].partition("\n")[2]
        self.assertEqual(expat.replace("\n.\n", "\n\n").split(), permission.split())
        self.assertEqual([line for line in expat.split("\n") if line == "."], ["."] * permission.count("\n\n"))

    def test_copyright_files_are_paths_of_the_source_tree(self):
        with open(os.path.join(self.doc, "copyright"), encoding="utf-8") as copyright_file:
            patterns = [pattern for p in copyright_paragraphs(copyright_file.read()) if "Files" in p
                        for pattern in p["Files"].split()]
        self.assertIn("*", patterns)
        for pattern in patterns:
            with self.subTest(pattern=pattern):
                self.assertTrue(glob.glob(os.path.join(SOURCE, pattern)), f"{pattern} matches no file of the source tree")

    def test_copyright_names_where_the_reserved_word_lists_come_from(self):
        # Each list says in its opening comment where its words were read; the copyright file
        # must name each kind of source they name.
        kinds = [("sql/lex.h", "sql/lex.h"), ("Reference Manual", "reference manual"),
                 ("Server documentation", "reference manual"), ("MySQL bug #", "bug reports"),
                 ("the statements themselves", "statements the program writes")]
        with open(os.path.join(self.doc, "copyright"), encoding="utf-8") as copyright_file:
            paragraph = [p for p in copyright_paragraphs(copyright_file.read())
                         if "data/reserved-words/*" in p.get("Files", "").split()]
        self.assertEqual(len(paragraph), 1)
        comment = " ".join(paragraph[0]["Comment"].split())
        folder = os.path.join(SOURCE, "data/reserved-words")
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), encoding="utf-8") as words:
                opening = " ".join(line.lstrip("# ").strip() for line in words if line.startswith("#"))
            named = [said for marker, said in kinds if marker in opening]
            with self.subTest(list=name):
                self.assertTrue(named, f"{name} names no source this test knows")
                for said in named:
                    self.assertIn(said, comment)

    def test_changelog_is_of_this_version_and_compressed_without_a_time(self):
        with open(os.path.join(self.doc, "changelog.gz"), "rb") as packed:
            header = packed.read(10)
        self.assertEqual(header[4:8], b"\0\0\0\0", "gzip header without a time")
        self.assertEqual(header[3] & 0x08, 0, "gzip header without a file name")
        with gzip.open(os.path.join(self.doc, "changelog.gz"), "rt", encoding="utf-8") as changelog:
            entry = changelog.read()
        self.assertRegex(entry, rf"\Alitedump \({re.escape(self.version)}\) unstable; urgency=medium\n")
        self.assertRegex(entry, r"\n -- [^<>\n]+ <[^@\s]+@[^>\s]+>  \w{3}, \d\d \w{3} \d{4} \d\d:\d\d:\d\d \+0000\n\Z")

    def test_manual_page_renders_without_a_warning(self):
        mandoc = subprocess.run(["mandoc", "-Tlint", "-Wwarning", self.manual], capture_output=True, text=True)
        self.assertEqual((mandoc.returncode, mandoc.stdout + mandoc.stderr), (0, ""))
        # The style messages too, but for those about the machine's own manual database (which
        # a .Xr reference is looked up in), not about the page.
        mandoc = subprocess.run(["mandoc", "-Tlint", "-Wstyle", self.manual], capture_output=True, text=True)
        about_page = [line for line in (mandoc.stdout + mandoc.stderr).splitlines()
                      if not re.match(r"^mandoc: outdated mandoc\.db lacks \S+ entry, run makewhatis ", line)]
        self.assertEqual(about_page, [])
        for device in ("utf8", "ascii"):
            groff = subprocess.run(["groff", "-mandoc", f"-T{device}", "-ww", "-z", self.manual], capture_output=True,
                                   text=True)
            self.assertEqual((groff.returncode, groff.stderr), (0, ""), device)
        # A quoting macro whose only argument is a delimiter, such as ".Ql (", takes it for
        # punctuation outside the quotes and quotes nothing: "a (‘’ when" for "a ‘(’ when".
        for renderer in (["mandoc", "-Tutf8"], ["groff", "-mandoc", "-Tutf8", "-P-cbou"]):
            shown = subprocess.run(renderer + [self.manual], check=True, capture_output=True, text=True).stdout
            empty = [line.strip() for line in shown.splitlines() if re.search("\u2018\u2019|\u201c\u201d", line)]
            self.assertEqual(empty, [], f"empty quotes in what {renderer[0]} shows")
        with open(self.manual, "rb") as manual:
            self.assertEqual(manual.read(), read_source("man/litedump.1"))

    def test_files_the_manual_page_names_are_in_the_package(self):
        with open(self.manual, encoding="utf-8") as manual:
            named = sorted(set(re.findall(r"(/usr/share/\S+?)[\s,;]", manual.read())))
        self.assertTrue(named)
        for path in named:
            self.assertTrue(os.path.isfile(os.path.join(self.root, path.lstrip("/"))), f"{path} is not in the package")

    def test_program_prints_each_of_the_manuals_examples(self):
        examples = diagnostics.manual_examples(render_manual(self.manual))
        self.assertEqual(sorted(examples), sorted(diagnostics.SETUPS), "each example has its folder in diagnostics.py")
        for example in examples:
            with self.subTest(example=example), tempfile.TemporaryDirectory(prefix="litedump-report-") as folder:
                status, out, report = diagnostics.report_in(self.program, folder, diagnostics.SETUPS[example])
                self.assertEqual((status, out, report), (1, b"", example + "\n"))

    def test_lintian_finds_no_error_warning_or_pedantic_tag(self):
        result = subprocess.run(["lintian", "--pedantic", "--fail-on", "error,warning,pedantic", "--display-info",
                                 self.deb], capture_output=True, text=True)
        found = [line for line in result.stdout.splitlines() if re.match(r"^[EWP]: ", line)]
        print(f"\nlintian {os.path.basename(self.deb)}:\n{result.stdout}", end="", file=sys.stderr)
        self.assertEqual((result.returncode, found), (0, []), result.stdout + result.stderr)

    def test_unpacked_program_exports_a_database(self):
        with tempfile.TemporaryDirectory(prefix="litedump-deb-") as data:
            make_database(data, SAMPLE_SQL)
            result = subprocess.run([self.program], cwd=data, capture_output=True)
            self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
            with open(os.path.join(data, "output.sql"), "rb") as script:
                self.assertEqual(script.read(), script_bytes("\n"))


class SourceTree(DocumentLinks, unittest.TestCase):
    """The README, the guides in docs/ and the manual page in the source tree."""

    package_root = SOURCE

    @classmethod
    def setUpClass(cls):
        cls.documents = {}
        for path in ["README.md"] + sorted(os.path.join("docs", name) for name in os.listdir(os.path.join(SOURCE, "docs"))
                                           if name.endswith(".md")):
            cls.documents[path] = (documents.MARKDOWN, read_source(path).decode("utf-8"))
        cls.documents["man/litedump.1"] = (documents.MANUAL_SOURCE, read_source("man/litedump.1").decode("utf-8"))

    def test_manuals_command_for_no_backslash_escapes_is_the_round_trips(self):
        with open(os.path.join(SOURCE, "tests/server/roundtrip_test.py"), encoding="utf-8") as roundtrip:
            init_command = re.search(r'^README_INIT_COMMAND = "(.*)"$', roundtrip.read(), re.M).group(1)
        rendered = documents.render_manual_plain(os.path.join(SOURCE, "man/litedump.1"))
        commands = documents.manual_commands(documents.manual_section(rendered, "LOADING THE SCRIPT"))
        self.assertEqual([command for command in commands if "--init-command" in command],
                         ["mariadb --default-character-set=utf8mb4 "
                          f'--init-command="{init_command}" shop < output.sql'])


class InstalledDebianPackage(unittest.TestCase):
    """The .deb installed with apt-get as a user installs it, then removed again (unless a
    litedump package was installed before)."""

    @classmethod
    def setUpClass(cls):
        cls.deb = os.path.abspath(ARGS.deb)
        cls.was_installed = subprocess.run(["dpkg-query", "-W", "-f", "${Status}", "litedump"], capture_output=True,
                                           text=True).stdout == "install ok installed"
        subprocess.run(["apt-get", "install", "-y", "-q", "--no-install-recommends", cls.deb], check=True,
                       stdout=subprocess.DEVNULL, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))

    @classmethod
    def tearDownClass(cls):
        if not cls.was_installed:
            subprocess.run(["apt-get", "remove", "-y", "-q", "litedump"], check=True, stdout=subprocess.DEVNULL,
                           env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))

    def test_man_shows_the_page(self):
        self.assertEqual(subprocess.run(["man", "-w", "litedump"], check=True, capture_output=True,
                                        text=True).stdout.strip(), "/usr/share/man/man1/litedump.1.gz")
        shown = subprocess.run(["man", "litedump"], check=True, capture_output=True, text=True,
                               env=dict(os.environ, MANPAGER="cat", PAGER="cat", MANWIDTH="80")).stdout
        self.assertRegex(shown, r"\nNAME\n +litedump \S+ export a SQLite database")
        for section in ("SYNOPSIS", "DESCRIPTION", "LOADING THE SCRIPT", "WHAT DOES NOT LOAD", "ENVIRONMENT", "FILES",
                        "EXIT STATUS", "DIAGNOSTICS", "SEE ALSO", "CAVEATS", "BUGS"):
            self.assertRegex(shown, rf"\n{section}\n", section)
        self.assertEqual(sorted(diagnostics.manual_examples(shown)), sorted(diagnostics.SETUPS))

    def test_copyright_and_program_are_in_place(self):
        self.assertTrue(os.path.isfile("/usr/share/doc/litedump/copyright"))
        with tempfile.TemporaryDirectory(prefix="litedump-installed-") as data:
            make_database(data, SAMPLE_SQL)
            result = subprocess.run(["litedump"], cwd=data, capture_output=True)
            self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
            with open(os.path.join(data, "output.sql"), "rb") as script:
                self.assertEqual(script.read(), script_bytes("\n"))


class WindowsZip(InstalledGuides, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.zip = os.path.abspath(ARGS.zip)
        cls.version = project_version()
        cls.folder = f"litedump-{cls.version}-win64"
        cls.work = tempfile.TemporaryDirectory(prefix="litedump-zip-")
        with zipfile.ZipFile(cls.zip) as archive:
            archive.extractall(cls.work.name)
        cls.package_root = os.path.join(cls.work.name, cls.folder)
        cls.guides = {}
        for folder, _, names in os.walk(cls.package_root):
            for name in names:
                path = os.path.relpath(os.path.join(folder, name), cls.package_root)
                if name.endswith(".txt") and name not in ("LICENSE.txt", "MANUAL.txt"):
                    with open(os.path.join(folder, name), "rb") as guide:
                        cls.guides[path] = (path[:-len(".txt")] + ".md", guide.read().replace(b"\r\n", b"\n").decode("utf-8"))
        with open(os.path.join(cls.package_root, "MANUAL.txt"), "rb") as manual:
            cls.manual_document = ("MANUAL.txt", documents.MANUAL_TEXT, manual.read().replace(b"\r\n", b"\n").decode("utf-8"))
        with zipfile.ZipFile(cls.zip) as archive:
            cls.names = sorted(name for name in archive.namelist() if not name.endswith("/"))
            cls.program = archive.read(f"{cls.folder}/litedump.exe") if f"{cls.folder}/litedump.exe" in cls.names else b""
            cls.licence = archive.read(f"{cls.folder}/LICENSE.txt") if f"{cls.folder}/LICENSE.txt" in cls.names else b""

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_file_name_and_contents(self):
        self.assertEqual(os.path.basename(self.zip), f"{self.folder}.zip")
        self.assertEqual(self.names, [f"{self.folder}/LICENSE.txt", f"{self.folder}/MANUAL.txt", f"{self.folder}/README.txt",
                                      f"{self.folder}/docs/developing.txt", f"{self.folder}/docs/performance.txt",
                                      f"{self.folder}/litedump.exe"])

    def test_manual_is_the_rendered_page_in_plain_text(self):
        with zipfile.ZipFile(self.zip) as archive:
            manual = archive.read(f"{self.folder}/MANUAL.txt")
        self.assertNotRegex(manual, rb"[^\r]\n", "a line feed without its carriage return")
        self.assertNotIn(b"\b", manual, "overstrikes left in the text")
        for heading in (b"NAME", b"DESCRIPTION", b"DIAGNOSTICS", b"CAVEATS"):
            self.assertRegex(manual, rb"(?m)^" + heading + rb"\r$", f"no {heading.decode()} section")

    def test_guides_have_cr_lf_line_ends(self):
        for path in self.guides:
            with open(os.path.join(self.package_root, path), "rb") as guide:
                self.assertNotRegex(guide.read(), rb"[^\r]\n", f"a line feed without its carriage return in {path}")

    def test_licence_is_the_licence_then_the_terms_of_what_is_compiled_in(self):
        self.assertNotRegex(self.licence, rb"[^\r]\n", "a line feed without its carriage return")
        text = self.licence.replace(b"\r\n", b"\n").decode("utf-8")
        self.assertTrue(text.startswith(read_source("LICENSE").decode("utf-8")), "LICENSE first, as it is")
        paragraphs = copyright_paragraphs(text[text.index("Format: "):])
        licences = {p["Files"]: p["License"].split("\n")[0] for p in paragraphs if "Files" in p}
        sqlite = [name for name in licences if "sqlite3.c" in map(os.path.basename, name.split())]
        self.assertEqual([licences[name] for name in sqlite], ["public-domain"])
        self.assertEqual(licences.get("*"), "Expat")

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
    parser.add_argument("--install", action="store_true",
                        help="also install the Debian package (as root), check it installed, and remove it")
    parser.add_argument("--wine", default="wine", help="the wine program, with WINEPREFIX in the environment")
    ARGS = parser.parse_args()
    if not ARGS.deb and not ARGS.zip:
        parser.error("give --deb, --zip or both")
    if ARGS.install and not ARGS.deb:
        parser.error("--install needs --deb")
    # Only the packages given are tested; none is skipped quietly.
    loader = unittest.TestLoader()
    suite = unittest.TestSuite()
    if ARGS.deb:
        suite.addTests(loader.loadTestsFromTestCase(DebianPackage))
        suite.addTests(loader.loadTestsFromTestCase(SourceTree))
    if ARGS.install:
        suite.addTests(loader.loadTestsFromTestCase(InstalledDebianPackage))
    if ARGS.zip:
        suite.addTests(loader.loadTestsFromTestCase(WindowsZip))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() and not result.skipped else 1)

if __name__ == "__main__":
    main()
