#!/usr/bin/env python3
"""Round trip through a real MariaDB server: SQLite database -> litedump -> output.sql ->
the stock `mariadb` client -> server -> read back, compared value by value with the source.

Starts its own server for the run (a fresh data directory in a temporary folder, a unix
socket only, no TCP port) and stops it by its pid at the end, also when a check fails.

Groups of cases:
  corpus    fixed hard cases: quotes, backslashes, NUL, CR, 0x1A, 4-byte characters, integer
            extremes, reals at the boundaries of the real form, blobs, awkward names (a lone
            CR or LF in them too), sqlite_sequence, generated columns, untyped columns, a UTF-16
            database, the same corpus on a server whose global sql_mode has
            NO_BACKSLASH_ESCAPES, and a value that runs SQL when the script is loaded with a
            client character set other than utf8mb4 (gbk)
  keywords  every word of INFORMATION_SCHEMA.KEYWORDS and of INFORMATION_SCHEMA.SQL_FUNCTIONS,
            and every character set name with an underscore before it (_latin1, _binary,
            ...), as a table name and as a column name; the same script loaded again under
            sql_mode IGNORE_SPACE, ANSI and ORACLE, which read a function name followed by
            "(" as the function even with spaces between
  does not load
            each claim of the manual page's WHAT DOES NOT LOAD that a server shows: the
            errors a script of such values, names and tables gives, with what loads beside
            each limit (a server of its own with lower_case_table_names=1 for the one claim
            about that setting)
  random    seeded random databases drawn from the same hard alphabet

Usage: roundtrip_test.py --litedump PATH [--same-as OTHER_PATH]
Environment: LITEDUMP_ROUNDTRIP_DATABASES=N runs N random databases (default 200);
             LITEDUMP_ROUNDTRIP_SEED=S runs only the random database of seed S.
Prints one line per failed case and closes with "N passed, N failed".
"""
import argparse
import math
import os
import random
import re
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time

FLT_MAX = struct.unpack("f", b"\xff\xff\x7f\x7f")[0]
README_INIT_COMMAND = "SET SESSION sql_mode=REPLACE(@@sql_mode,'NO_BACKSLASH_ESCAPES','')"


class Mismatch(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# The server


class MariaDB:
    """A private server on a unix socket in `folder`, for this run only."""

    def __init__(self, folder, options=()):
        self.folder = folder
        self.options = list(options)
        self.socket = os.path.join(folder, "server.sock")
        self.datadir = os.path.join(folder, "data")
        self.pid_file = os.path.join(folder, "server.pid")
        self.process = None

    def start(self):
        as_root = ["--user=root"] if os.geteuid() == 0 else []
        install = subprocess.run(
            ["mariadb-install-db", "--no-defaults", f"--datadir={self.datadir}", *as_root,
             "--auth-root-authentication-method=socket", "--skip-test-db", *self.options],
            capture_output=True, text=True)
        if install.returncode != 0:
            raise RuntimeError("mariadb-install-db failed:\n" + install.stdout + install.stderr)
        self.process = subprocess.Popen(
            ["mariadbd", "--no-defaults", f"--datadir={self.datadir}", f"--socket={self.socket}",
             "--skip-networking", f"--pid-file={self.pid_file}", *as_root,
             f"--log-error={os.path.join(self.folder, 'server.log')}", "--innodb-buffer-pool-size=64M",
             "--innodb-flush-log-at-trx-commit=0", "--skip-log-bin", *self.options],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("mariadbd exited at start:\n" + self.log_tail())
            if os.path.exists(self.socket) and self.client(["-e", "SELECT 1"]).returncode == 0:
                return
            time.sleep(0.2)
        raise RuntimeError("mariadbd did not accept connections within 60 s:\n" + self.log_tail())

    def log_tail(self):
        try:
            with open(os.path.join(self.folder, "server.log"), errors="replace") as log:
                return "".join(log.readlines()[-20:])
        except OSError:
            return "(no server log)"

    def stop(self):
        if self.process is None:
            return
        pid = self.process.pid
        try:
            with open(self.pid_file) as f:
                pid = int(f.read().strip())
        except (OSError, ValueError):
            pass
        try:
            os.kill(pid, 15)
        except ProcessLookupError:
            pass
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process = None

    def client(self, arguments, stdin=None, database=None):
        command = ["mariadb", "--no-defaults", f"--socket={self.socket}", "-uroot",
                   "--default-character-set=utf8mb4", *arguments]
        if database:
            command.append(database)
        return subprocess.run(command, stdin=stdin, capture_output=True)

    def query(self, sql, database=None):
        """Rows of a query, each a list of str fields (None for NULL); raises on error."""
        result = self.client(["-N", "-B", "--raw", "-e", sql], database=database)
        if result.returncode != 0:
            raise Mismatch(f"query failed: {sql[:200]}: {result.stderr.decode(errors='replace').strip()}")
        text = result.stdout.decode("utf-8")
        lines = text.split("\n")
        if lines and lines[-1] == "":
            lines.pop()  # after the last line end; an empty line before it is a row of one empty field
        return [[None if field == "NULL" else field for field in line.split("\t")] for line in lines]

    def execute(self, sql):
        self.query(sql)

    def load(self, database, script, extra=()):
        """Loads a script with the stock client as a user would; returns (status, stderr)."""
        with open(script, "rb") as f:
            result = self.client(list(extra), stdin=f, database=database)
        return result.returncode, result.stderr.decode(errors="replace").strip()


# ---------------------------------------------------------------------------------------------
# Export and comparison


def quote_mysql(name):
    return "`" + name.replace("`", "``") + "`"


# Another build of the program (--same-as) that must write the same script, byte for byte.
SAME_AS = None


def run_litedump(litedump, folder):
    script = os.path.join(folder, "output.sql")
    other = None
    for program in ([SAME_AS] if SAME_AS else []) + [litedump]:
        result = subprocess.run([program], cwd=folder, capture_output=True)
        if result.returncode != 0 or result.stdout or result.stderr:
            raise Mismatch(f"{program} exited {result.returncode}: {result.stderr.decode(errors='replace').strip()}")
        if program == SAME_AS:
            with open(script, "rb") as written:
                other = written.read()
    if other is not None:
        with open(script, "rb") as written:
            if written.read() != other:
                raise Mismatch(f"{litedump} and {SAME_AS} wrote different scripts")
    return script


def source_tables(path):
    """[(table name, [column names], [rows of (typeof, value)])] of a SQLite database."""
    connection = sqlite3.connect(path)
    connection.text_factory = bytes
    tables = []
    for (name,) in connection.execute("SELECT name FROM sqlite_master WHERE type='table'").fetchall():
        name = name.decode("utf-8")
        quoted = '"' + name.replace('"', '""') + '"'
        columns = [row[1].decode("utf-8") for row in connection.execute(f"PRAGMA table_xinfo({quoted})")
                   if row[6] != 1]
        selects = ", ".join('typeof({0}), {0}'.format('"' + c.replace('"', '""') + '"') for c in columns)
        rows = []
        for raw in connection.execute(f"SELECT {selects} FROM {quoted}"):
            rows.append([(raw[i].decode(), raw[i + 1]) for i in range(0, len(raw), 2)])
        tables.append((name, columns, rows))
    connection.close()
    return tables


def expected_token(server_type, kind, value):
    """What the server must hold for one source value, in the form server_token gives.

    Reals are compared as numbers, so negative zero equals zero: the server keeps no sign on a
    zero, neither in FLOAT nor when it turns a decimal literal into text."""
    if kind == "null" or (kind == "text" and value == b""):
        return None
    if server_type == "bigint":
        if kind != "integer":
            raise Mismatch(f"test data error: {kind} value in a BIGINT column")
        return str(value)
    if server_type == "float":
        number = float(value)
        if math.isinf(number):
            number = math.copysign(FLT_MAX, number)
        return "f:" + repr(struct.unpack("f", struct.pack("f", number))[0] + 0.0)
    # Character and binary columns: the bytes, or the number the literal stood for.
    if kind == "text":
        return value.hex().upper()
    if kind == "blob":
        return bytes(value).hex().upper()
    if kind == "integer":
        return str(value).encode().hex().upper()
    number = float(value)
    if math.isinf(number):
        number = math.copysign(FLT_MAX, number)
    return "d:" + repr(number + 0.0)


def read_expression(server_type, column):
    quoted = quote_mysql(column)
    if server_type == "bigint":
        return f"CAST({quoted} AS CHAR)"
    if server_type == "float":
        return f"CAST({quoted} AS DOUBLE)"
    return f"HEX({quoted})"


def server_token(server_type, field, expected):
    """The server's field in the form of expected_token; reals are parsed back as numbers."""
    if field is None:
        return None
    if server_type == "float":
        return "f:" + repr(float(field) + 0.0)
    if expected is not None and expected.startswith("d:"):
        try:
            return "d:" + repr(float(bytes.fromhex(field).decode()) + 0.0)
        except ValueError:
            return field
    return field


def show(token):
    if token is None:
        return "NULL"
    if token.startswith(("d:", "f:")):
        return token[2:]
    if all(c in "0123456789ABCDEF" for c in token) and len(token) % 2 == 0 and token:
        raw = bytes.fromhex(token)
        return f"{raw!r} (hex {token})" if len(token) < 200 else f"{raw[:80]!r}... ({len(raw)} bytes)"
    return token


def compare(server, database, sqlite_path, context):
    """Raises Mismatch at the first difference between the source and the server's database."""
    expected_tables = source_tables(sqlite_path)
    got = {bytes.fromhex(row[0]).decode(): row[1] for row in server.query(
        "SELECT HEX(TABLE_NAME), TABLE_ROWS FROM INFORMATION_SCHEMA.TABLES "
        f"WHERE TABLE_SCHEMA = '{database}'")}
    names = [name for name, _, _ in expected_tables]
    if sorted(got) != sorted(names):
        raise Mismatch(f"{context}: tables differ: expected {sorted(names)!r}, got {sorted(got)!r}")
    for table, columns, rows in expected_tables:
        where = f"{context}, table {table!r}"
        info = server.query(
            "SELECT HEX(COLUMN_NAME), DATA_TYPE, COLUMN_KEY FROM INFORMATION_SCHEMA.COLUMNS "
            f"WHERE TABLE_SCHEMA = '{database}' AND HEX(TABLE_NAME) = '{table.encode().hex().upper()}' "
            "ORDER BY ORDINAL_POSITION")
        got_columns = [bytes.fromhex(c[0]).decode() for c in info]
        if got_columns != columns:
            raise Mismatch(f"{where}: columns differ: expected {columns!r}, got {got_columns!r}")
        types = [c[1] for c in info]
        keyed = [i for i, c in enumerate(info) if c[2] == "PRI"]
        order = f" ORDER BY {quote_mysql(columns[keyed[0]])}" if keyed else ""
        if keyed:
            rows = sorted(rows, key=lambda r: r[keyed[0]][1])
        select = ", ".join(read_expression(t, c) for t, c in zip(types, columns))
        got_rows = server.query(f"SELECT {select} FROM {quote_mysql(database)}.{quote_mysql(table)}{order}")
        if len(got_rows) != len(rows):
            raise Mismatch(f"{where}: expected {len(rows)} rows, got {len(got_rows)}")
        for number, (source_row, got_row) in enumerate(zip(rows, got_rows), start=1):
            for column, server_type, (kind, value), field in zip(columns, types, source_row, got_row):
                expected = expected_token(server_type, kind, value)
                actual = server_token(server_type, field, expected)
                if expected != actual:
                    raise Mismatch(f"{where}, row {number}, column {column!r} ({server_type}, source {kind}): "
                                   f"expected {show(expected)}, got {show(actual)}")


def round_trip(server, litedump, folder, build, name, load_arguments=()):
    """Builds a database with `build(path)`, exports it, loads it as `name` and compares."""
    work = os.path.join(folder, name)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    sqlite_path = os.path.join(work, "111.db")
    build(sqlite_path)
    script = run_litedump(litedump, work)
    server.execute(f"DROP DATABASE IF EXISTS {name}; CREATE DATABASE {name} CHARACTER SET utf8mb4")
    status, error = server.load(name, script, load_arguments)
    if status != 0:
        raise Mismatch(f"{name}: the server rejected the script: {error}")
    compare(server, name, sqlite_path, name)
    server.execute(f"DROP DATABASE {name}")
    shutil.rmtree(work, ignore_errors=True)


# ---------------------------------------------------------------------------------------------
# The fixed corpus

HARD_TEXTS = [
    "'", "''", "\\", "a\\", "\\'); DROP TABLE sentinel; --", "\\'", "O'Brien", "C:\\Users\\x",
    "a\0b", "\0", "a\rb", "a\nb", "a\r\nb", "\r\n", "\n", "\t", "a\x1ab", "\x1a", "NULL", "null",
    "caf\u00e9", "\u65e5\u672c\u8a9e", "\U0001F600", "\U0010FFFF", "\u00df", "\ufb01", "e\u0301",
    "\ufeffbom", "\u200b", "\x7f", "`", '"', "%_", "/* x */", "-- x", "# x", ";", " lead", "trail ",
    " ", "\\n", "\\0", "\\\\", "$1", "x" * 255, "\u00e9" * 255, "long " * 2000,
]


def build_corpus(path, encoding=None):
    connection = sqlite3.connect(path)
    if encoding:
        connection.execute(f"PRAGMA encoding = '{encoding}'")
    connection.executescript("""
        CREATE TABLE sentinel (id INTEGER PRIMARY KEY, note TEXT);
        INSERT INTO sentinel (note) VALUES ('still here');
        CREATE TABLE texts (t TEXT, v, b BLOB);
        CREATE TABLE integers (i INTEGER, v);
        CREATE TABLE reals (r REAL, v, t TEXT);
        CREATE TABLE blobs (b BLOB, v);
        CREATE TABLE "order" ("select" INTEGER, "from" TEXT, "my col" REAL, "it's" BLOB, "a`b" TEXT,
                              "x""y" TEXT, "caf\u00e9" TEXT, "\u65e5\u672c" INTEGER);
        CREATE TABLE "caf\u00e9" (x TEXT);
        CREATE TABLE "CAF\u00c9" (x TEXT);
        CREATE TABLE "t (x INT); DROP DATABASE corpus; --" (x TEXT);
        CREATE TABLE "line\nfeed" ("carriage\rreturn" TEXT, "line\nfeed" INTEGER);
        CREATE TABLE seq (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT);
        CREATE TABLE generated (a INTEGER, b INTEGER GENERATED ALWAYS AS (a * 2) VIRTUAL,
                                c TEXT GENERATED ALWAYS AS ('<' || a || '>') STORED);
        CREATE TABLE untyped (v);
        CREATE TABLE declared (a INT, b NUMERIC, c DOUBLE, d DATE, e VARCHAR(20), f "\u0131nteger",
                               g LONGTEXT, h FLOAT);
    """)
    for text in HARD_TEXTS:
        short = text if len(text) <= 255 else text[:255]
        connection.execute("INSERT INTO texts VALUES (?, ?, ?)", (text, short, text.encode()))
    connection.execute("INSERT INTO texts VALUES ('', '', X'')")
    for value in [0, 1, -1, 42, -42, 2**63 - 1, -2**63, 2**31, -2**31 - 1, 10**15, 10**16]:
        connection.execute("INSERT INTO integers VALUES (?, ?)", (value, value))
    reals = [0.0, -0.0, 1.0, 3.0, 0.1, 2.5, -2.5, 1e15, 1e16, 1.5e17, 1e-4, 1e-5, 1.5e-5, 0.30000000000000004,
             123456.789, 1234567890123456.7, 1e100, 1e-300, 5e-324, 2.2250738585072014e-308,
             1.7976931348623157e308, -1.7976931348623157e308, math.inf, -math.inf, 3.4e38, 1.4e-45, 1e-46]
    for value in reals:
        float_ok = abs(value) <= 3.4e38 or math.isinf(value)
        connection.execute("INSERT INTO reals VALUES (?, ?, ?)", (value if float_ok else None, value, value))
    connection.execute("INSERT INTO blobs VALUES (X'', X'')")
    connection.execute("INSERT INTO blobs VALUES (?, ?)", (bytes(range(256)), b"ascii bytes"))
    connection.execute("INSERT INTO blobs VALUES (?, ?)", (b"\x00'\\\x1a\r\n", "caf\u00e9".encode()))
    connection.execute("INSERT INTO \"order\" VALUES (1, 'a', 0.5, X'01', 'b', 'c', 'd', 2)")
    connection.execute("INSERT INTO \"caf\u00e9\" VALUES ('lower')")
    connection.execute("INSERT INTO \"CAF\u00c9\" VALUES ('upper')")
    connection.execute("INSERT INTO \"t (x INT); DROP DATABASE corpus; --\" VALUES ('x')")
    connection.execute("INSERT INTO \"line\nfeed\" VALUES ('a\rb', 1)")
    connection.executemany("INSERT INTO seq (v) VALUES (?)", [("a",), ("b",), ("c",)])
    connection.executemany("INSERT INTO generated (a) VALUES (?)", [(1,), (-7,), (None,)])
    for value in [1, 2.5, "text", b"blob", None, "", -0.0, 2**63 - 1, "\\'", 1e-5, math.inf]:
        connection.execute("INSERT INTO untyped VALUES (?)", (value,))
    connection.execute("INSERT INTO declared VALUES (1, 2.5, 'x', '2026-12-20', 'short', 7, 'long', 1.5)")
    connection.execute("INSERT INTO declared VALUES ('a', 'b', 3, 4, 5.5, -1, X'41', X'42')")
    connection.commit()
    connection.close()


def check_corpus(server, litedump, folder):
    round_trip(server, litedump, folder, build_corpus, "corpus")


def check_corpus_utf16(server, litedump, folder):
    round_trip(server, litedump, folder, lambda path: build_corpus(path, "UTF-16le"), "corpus_utf16")


def check_no_backslash_escapes(server, litedump, folder):
    """On a server whose global mode has NO_BACKSLASH_ESCAPES, the README's load command works,
    and the plain one does not."""
    server.execute("SET GLOBAL sql_mode = CONCAT(@@GLOBAL.sql_mode, ',NO_BACKSLASH_ESCAPES')")
    try:
        round_trip(server, litedump, folder, build_corpus, "corpus_nbe", [f"--init-command={README_INIT_COMMAND}"])
        try:
            round_trip(server, litedump, folder, build_corpus, "corpus_nbe_plain")
        except Mismatch:
            return
        raise Mismatch("corpus_nbe_plain: loaded unchanged without the README's option, so the check proves nothing")
    finally:
        server.execute("SET GLOBAL sql_mode = REPLACE(@@GLOBAL.sql_mode, 'NO_BACKSLASH_ESCAPES', '')")


GBK_INJECTION = "\u4e2d\\'); CREATE TABLE injected (x INT); -- "


def check_client_character_set(server, litedump, folder):
    """A value crafted for gbk arrives intact with the README's utf8mb4 client, and runs SQL
    when the same script is loaded with gbk: the README's warning is needed."""

    def build(path):
        connection = sqlite3.connect(path)
        connection.execute("CREATE TABLE texts (t TEXT)")
        connection.execute("INSERT INTO texts VALUES (?)", (GBK_INJECTION,))
        connection.commit()
        connection.close()

    round_trip(server, litedump, folder, build, "charset_utf8mb4")
    work = os.path.join(folder, "charset_gbk")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    build(os.path.join(work, "111.db"))
    script = run_litedump(litedump, work)
    server.execute("DROP DATABASE IF EXISTS charset_gbk; CREATE DATABASE charset_gbk CHARACTER SET utf8mb4")
    server.load("charset_gbk", script, ["--default-character-set=gbk", "--force"])
    tables = server.query("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = 'charset_gbk'")
    server.execute("DROP DATABASE charset_gbk")
    shutil.rmtree(work, ignore_errors=True)
    if ["injected"] not in tables:
        raise Mismatch(f"charset_gbk: the value ran no SQL under gbk (tables {tables!r}), so the check proves nothing")


# The modes that make the lexer read a function name followed by "(" as the function even with
# spaces between (ANSI and ORACLE include IGNORE_SPACE).
IGNORE_SPACE_MODES = ["IGNORE_SPACE", "ANSI", "ORACLE"]


def words_of(server, sql, least, what):
    words = [bytes.fromhex(row[0]).decode() for row in server.query(sql)]
    if len(words) < least:
        raise Mismatch(f"keywords: the server lists only {len(words)} {what}")
    return words


def expect_rejected(server, folder, sql, load_arguments, why):
    """Loads `sql` written bare, as a check that the names of the corpus would fail unquoted."""
    script = os.path.join(folder, "bare.sql")
    with open(script, "w") as f:
        f.write(sql)
    server.execute("DROP DATABASE IF EXISTS bare; CREATE DATABASE bare")
    status, _ = server.load("bare", script, load_arguments)
    server.execute("DROP DATABASE bare")
    if status == 0:
        raise Mismatch(f"keywords: the server took {sql.strip()!r} {why}, so the check proves nothing")


def check_keywords(server, litedump, folder):
    names = (words_of(server, "SELECT HEX(WORD) FROM INFORMATION_SCHEMA.KEYWORDS", 500, "keywords")
             + words_of(server, "SELECT HEX(FUNCTION) FROM INFORMATION_SCHEMA.SQL_FUNCTIONS", 200, "functions")
             + ["_" + name for name in words_of(
                 server, "SELECT HEX(CHARACTER_SET_NAME) FROM INFORMATION_SCHEMA.CHARACTER_SETS", 30, "character sets")]
             + ["_utf8", "_"])

    def build(path):
        connection = sqlite3.connect(path)
        seen = set()
        for name in names:
            if name.lower() in seen or name.lower().startswith("sqlite_"):
                continue
            seen.add(name.lower())
            quoted = '"' + name.replace('"', '""') + '"'
            connection.execute(f"CREATE TABLE {quoted} ({quoted} TEXT, other INTEGER)")
            connection.execute(f"INSERT INTO {quoted} VALUES (?, 1)", (name,))
        connection.commit()
        connection.close()

    expect_rejected(server, folder, "CREATE TABLE _latin1 (k BIGINT);\n", [], "as a bare table name")
    round_trip(server, litedump, folder, build, "keywords")

    # The same script under each mode: it must load, every table and column arriving by name.
    work = os.path.join(folder, "keywords_modes")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    sqlite_path = os.path.join(work, "111.db")
    build(sqlite_path)
    script = run_litedump(litedump, work)
    expected = sorted((table, column) for table, columns, _ in source_tables(sqlite_path) for column in columns)
    for mode in IGNORE_SPACE_MODES:
        arguments = [f"--init-command=SET SESSION sql_mode='{mode}'"]
        expect_rejected(server, work, "CREATE TABLE count (k BIGINT);\n", arguments, f"as a bare table name under {mode}")
        database = "keywords_" + mode.lower()
        server.execute(f"DROP DATABASE IF EXISTS {database}; CREATE DATABASE {database} CHARACTER SET utf8mb4")
        status, error = server.load(database, script, arguments)
        if status != 0:
            raise Mismatch(f"{database}: the server rejected the script under sql_mode {mode}: {error}")
        got = sorted((bytes.fromhex(table).decode(), bytes.fromhex(column).decode()) for table, column in server.query(
            "SELECT HEX(TABLE_NAME), HEX(COLUMN_NAME) FROM INFORMATION_SCHEMA.COLUMNS "
            f"WHERE TABLE_SCHEMA = '{database}'"))
        if got != expected:
            missing = sorted(set(expected) - set(got))[:5]
            raise Mismatch(f"{database}: names differ under sql_mode {mode}: {len(got)} columns, "
                           f"{len(expected)} expected; missing for example {missing!r}")
        server.execute(f"DROP DATABASE {database}")
    shutil.rmtree(work, ignore_errors=True)


# ---------------------------------------------------------------------------------------------
# What does not load
#
# Each claim of the manual page's WHAT DOES NOT LOAD that a server can show, shown on this one
# in its default strict mode: a database of a table or more, exported by the program and loaded
# with --force so that every statement runs; the errors the client reports, in the order of the
# script (each its number and the start of its message); and what the tables that load hold.
# A case that must load sits beside each limit, so that a limit is shown where it lies.


def columns_of(count, declared):
    return ", ".join(f"c{i} {declared}" for i in range(count))


def named(count, character):
    return '"' + character * count + '"'


OUT_OF_RANGE = (1264, "Out of range value")
DATA_TRUNCATED = (1265, "Data truncated")
INCORRECT_STRING = (1366, "Incorrect string value")
INCORRECT_INTEGER = (1366, "Incorrect integer value")
INCORRECT_DOUBLE = (1366, "Incorrect double value")
DATA_TOO_LONG = (1406, "Data too long")
ROW_SIZE = (1118, "Row size too large")
TABLE_NAME = (1103, "Incorrect table name")
COLUMN_NAME = (1166, "Incorrect column name")

# (claim, the database's SQL, the errors of its script, [(query, rows it returns)])
NOT_LOADING = [
    ("a real outside FLOAT's range fails; a tiny one arrives as 0",
     """CREATE TABLE big (r REAL); INSERT INTO big VALUES (1e308);
        CREATE TABLE edge (r REAL); INSERT INTO edge VALUES (3.5e38);
        CREATE TABLE tiny (r REAL); INSERT INTO tiny VALUES (5e-324); INSERT INTO tiny VALUES (1e-46);""",
     [OUT_OF_RANGE, OUT_OF_RANGE],
     [("SELECT CAST(r AS DOUBLE) FROM tiny", [["0"], ["0"]])]),
    ("a real in an INTEGER column is rounded; one above 9.2e18 fails",
     """CREATE TABLE rounded (v TEXT, i INTEGER); INSERT INTO rounded VALUES ('1.5', 1.5), ('0.1', 0.1);
        CREATE TABLE huge (i INTEGER); INSERT INTO huge VALUES (9.3e18);""",
     [OUT_OF_RANGE],
     [("SELECT v, i FROM rounded ORDER BY v", [["0.1", "0"], ["1.5", "2"]])]),
    ("text that is not a number in an INTEGER or REAL column fails",
     """CREATE TABLE spaced (i INTEGER); INSERT INTO spaced VALUES ('0 19');
        CREATE TABLE word (i INTEGER); INSERT INTO word VALUES ('DM');
        CREATE TABLE real_word (r REAL); INSERT INTO real_word VALUES ('abc');""",
     [DATA_TRUNCATED, INCORRECT_INTEGER, INCORRECT_DOUBLE], []),
    ("SQLite's full-text shadow tables hold such text",
     "CREATE VIRTUAL TABLE docs USING fts4(body); INSERT INTO docs VALUES ('hello world');",
     [DATA_TRUNCATED],
     [("SELECT body FROM docs", [["hello world"]])]),
    ("a blob that is not UTF-8 in a TEXT or VARCHAR(255) column fails",
     """CREATE TABLE texts (x TEXT); INSERT INTO texts VALUES (X'41FF');
        CREATE TABLE untyped (v); INSERT INTO untyped VALUES (X'C3');
        CREATE TABLE utf8 (x TEXT, v); INSERT INTO utf8 VALUES (X'C3A9', X'C3A9');""",
     [INCORRECT_STRING, INCORRECT_STRING],
     [("SELECT x, v FROM utf8", [["\u00e9", "\u00e9"]])]),
    ("SQLite's r-tree shadow tables hold such blobs",
     "CREATE VIRTUAL TABLE boxes USING rtree(id, x0, x1); INSERT INTO boxes VALUES (1, 0.5, 1.5);",
     [INCORRECT_STRING],
     [("SELECT id, x0, x1 FROM boxes", [["1", "0.5", "1.5"]])]),
    ("a blob in a BIGINT or FLOAT column fails, but one of ASCII digits arrives as their number",
     """CREATE TABLE ints (i INTEGER); INSERT INTO ints VALUES (X'00FF');
        CREATE TABLE reals (r REAL); INSERT INTO reals VALUES (X'00FF');
        CREATE TABLE digits (i INTEGER, r REAL); INSERT INTO digits VALUES (X'313233', X'313233');""",
     [INCORRECT_INTEGER, INCORRECT_DOUBLE],
     [("SELECT i, r FROM digits", [["123", "123"]])]),
    ("more than 255 characters in a VARCHAR(255) column fail",
     f"""CREATE TABLE ascii (v); INSERT INTO ascii VALUES ('{"y" * 256}');
         CREATE TABLE accented (v); INSERT INTO accented VALUES ('{"é" * 256}');
         CREATE TABLE fits (v); INSERT INTO fits VALUES ('{"é" * 255}');""",
     [DATA_TOO_LONG, DATA_TOO_LONG],
     [("SELECT CHAR_LENGTH(v), LENGTH(v) FROM fits", [["255", "510"]])]),
    ("more than 65,535 bytes in a TEXT column fail, as too long or, cut inside a character, as not UTF-8",
     f"""CREATE TABLE ascii (x TEXT); INSERT INTO ascii VALUES ('{"y" * 70000}');
         CREATE TABLE accented (x TEXT); INSERT INTO accented VALUES ('{"é" * 40000}');
         CREATE TABLE fits (x TEXT); INSERT INTO fits VALUES ('{"y" * 65535}');
         CREATE TABLE fits_accented (x TEXT); INSERT INTO fits_accented VALUES ('{"é" * 32767 + "y"}');""",
     [DATA_TOO_LONG, INCORRECT_STRING],
     [("SELECT LENGTH(x) FROM fits", [["65535"]]), ("SELECT LENGTH(x) FROM fits_accented", [["65535"]])]),
    ("a geometry column becomes VARCHAR(255), which refuses the binary geometry",
     """CREATE TABLE features (fid INTEGER, geom POINT);
        INSERT INTO features VALUES (1, X'47500001E6100000010100000000000000000000000000000000000000');""",
     [INCORRECT_STRING], []),
    ("a column declared INTEGER_OR_TEXT becomes BIGINT, which refuses codes",
     "CREATE TABLE codes (code INTEGER_OR_TEXT); INSERT INTO codes VALUES (7), ('DM');",
     [INCORRECT_INTEGER],
     [("SELECT code FROM codes", [["7"]])]),
    ("more columns than InnoDB takes fail",
     f"CREATE TABLE wide ({columns_of(1018, 'TEXT')});",
     [(1005, "Can't create table `not_loading`.`wide` (errno: 185 \"Too many columns\")")], []),
    ("998 to 1,017 BIGINT columns pass InnoDB's row size",
     f"""CREATE TABLE b998 ({columns_of(998, 'INTEGER')}); CREATE TABLE b1017 ({columns_of(1017, 'INTEGER')});
         CREATE TABLE b997 ({columns_of(997, 'INTEGER')});""",
     [(1118, "Row size too large (> 8126)"), (1118, "Row size too large (> 8126)")],
     [("SELECT COUNT(*) FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'b997'", [["997"]])]),
    ("more than about 64 VARCHAR(255) columns pass the row size limit of 65,535 bytes",
     f"CREATE TABLE v65 ({columns_of(65, '')}); CREATE TABLE v64 ({columns_of(64, '')});",
     [(1118, "Row size too large. The maximum row size for the used table type, not counting BLOBs, is 65535")],
     [("SELECT COUNT(*) FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'v64'", [["64"]])]),
    ("names that end in a space, a line feed or a tab, and empty names, fail",
     """CREATE TABLE "space " (x); CREATE TABLE "feed
" (x); CREATE TABLE "tab	" (x); CREATE TABLE "" (x);
        CREATE TABLE c1 ("x " TEXT); CREATE TABLE c2 ("x
" TEXT); CREATE TABLE c3 ("x	" TEXT); CREATE TABLE c4 ("" TEXT);
        CREATE TABLE " lead" (" lead" TEXT);""",
     [TABLE_NAME] * 4 + [COLUMN_NAME] * 4,
     [("SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = ' lead'", [[" lead"]])]),
    ("names of more than 64 characters fail",
     f"""CREATE TABLE {named(65, "a")} (x); CREATE TABLE t ({named(65, "b")} TEXT);
         CREATE TABLE {named(64, "é")} ({named(64, "é")} TEXT);""",
     [TABLE_NAME, (1059, "Identifier name")],
     [("SELECT CHAR_LENGTH(COLUMN_NAME) FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME LIKE 'é%'", [["64"]])]),
    ("names with characters outside the Basic Multilingual Plane fail",
     """CREATE TABLE "\U0001F600" (x); CREATE TABLE t ("\U0001F600" TEXT);""",
     [(1300, "Invalid utf8mb4 character string")] * 2, []),
    # SQLite itself refuses names that differ only by the case of an ASCII letter.
    ("two columns whose names differ only by case fail; by an accent, they load",
     """CREATE TABLE cased ("é" TEXT, "É" TEXT); CREATE TABLE accented (e TEXT, "é" TEXT);""",
     [(1060, "Duplicate column name")],
     [("SELECT COUNT(*) FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'accented'", [["2"]])]),
    ("a table name with 51 characters outside [A-Za-z0-9_] fails; with 50 it loads",
     f"CREATE TABLE {named(51, '中')} (x); CREATE TABLE {named(50, '中')} (x); CREATE TABLE {named(50, '.')} (x);",
     [(1005, f"Can't create table `not_loading`.`{'中' * 51}` (errno: 36 \"File name too long\")")],
     [("SELECT COUNT(*) FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = DATABASE() AND CHAR_LENGTH(TABLE_NAME) = 50", [["2"]])]),
]


def client_errors(stderr):
    """(number, message) of each error the client reports, in order."""
    errors = []
    for line in stderr.splitlines():
        match = re.match(r"^ERROR (\d+) \([0-9A-Z]{5}\) at line \d+: (.*)$", line)
        if match:
            errors.append((int(match.group(1)), match.group(2)))
    return errors


def expect_not_loading(server, litedump, folder, database, sql, errors, queries, load_arguments=()):
    work = os.path.join(folder, database)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    connection = sqlite3.connect(os.path.join(work, "111.db"))
    connection.executescript(sql)
    connection.close()
    script = run_litedump(litedump, work)
    server.execute(f"DROP DATABASE IF EXISTS {database}; CREATE DATABASE {database} CHARACTER SET utf8mb4")
    _, stderr = server.load(database, script, ["--force", *load_arguments])
    got = client_errors(stderr)
    if len(got) != len(errors) or any(number != want or not message.startswith(start)
                                      for (number, message), (want, start) in zip(got, errors)):
        raise Mismatch(f"expected the errors {errors!r}, got {got!r}")
    for query, rows in queries:
        got_rows = server.query(query, database=database)
        if got_rows != rows:
            raise Mismatch(f"{query}: expected {rows!r}, got {got_rows!r}")
    server.execute(f"DROP DATABASE {database}")
    shutil.rmtree(work, ignore_errors=True)


def check_lower_case_table_names(server, litedump, folder):
    """On a server with lower_case_table_names=1, two tables whose names differ only by the case
    of a letter outside ASCII fail, and with --force the second one's rows land in the first. A
    server of its own: the setting is the server's, made when it starts."""
    own = MariaDB(os.path.join(folder, "lower_case_server"), ["--lower-case-table-names=1"])
    os.makedirs(own.folder)
    try:
        own.start()
        if own.query("SELECT @@lower_case_table_names") != [["1"]]:
            raise Mismatch("the server did not take lower_case_table_names=1, so the check proves nothing")
        expect_not_loading(own, litedump, folder, "lower_case",
                           """CREATE TABLE "\u00e9" (x TEXT); INSERT INTO "\u00e9" VALUES ('small');
                              CREATE TABLE "\u00c9" (x TEXT); INSERT INTO "\u00c9" VALUES ('capital');""",
                           [(1050, "Table")], [("SELECT x FROM \u00e9 ORDER BY x", [["capital"], ["small"]])])
    finally:
        own.stop()


# ---------------------------------------------------------------------------------------------
# Random databases

NAME_PIECES = ["a", "Z", "_", "0", "9", " ", "'", '"', "`", "\\", "-", ";", "(", ")", ".", "/", "$", "#",
               "\u00e9", "\u00c9", "\u00df", "\u0131", "\ufb01", "\u65e5", "\u044f", "\u05d0", "\t", "%", "*"]
TEXT_PIECES = NAME_PIECES + ["\0", "\r", "\n", "\r\n", "\x1a", "NULL", "\U0001F600", "\U0010FFFF", "\x7f",
                             "\\'", "--", "/*", "*/", "e\u0301", "\ufeff", "\u200b", " ", "abc", "xyz"]
PLAIN_WORDS = ["id", "name", "value", "t", "data", "order", "select", "key", "status", "Text", "limit",
               "offset", "group", "x1", "_hidden", "row", "rows", "table", "user", "count"]
TYPE_CHOICES = {
    "bigint": ["INTEGER", "integer", "UNSIGNED INTEGER", "\u0131nteger", "BIG INTEGER"],
    "text": ["TEXT", "LONGTEXT", "mediumtext", "text"],
    "float": ["REAL", "real", "Real"],
    "blob": ["BLOB", "blob"],
    "varchar": ["", "INT", "NUMERIC", "VARCHAR(20)", "DATE", "DOUBLE", "FLOAT", "BOOLEAN", "CLOB"],
}


def random_text(rng, max_chars, pieces=TEXT_PIECES):
    text = ""
    for _ in range(rng.randint(0, 12)):
        piece = rng.choice(pieces)
        if len(text) + len(piece) > max_chars:
            break
        text += piece
    return text


def random_name(rng, taken, index):
    """A name unique in `taken` however the server or SQLite folds case and accents."""
    if rng.random() < 0.3:
        word = rng.choice(PLAIN_WORDS)
        if word.casefold() not in taken:
            taken.add(word.casefold())
            return word
    # A tag no other name has keeps names apart under any collation.
    body = random_text(rng, 56, NAME_PIECES).rstrip(" ").replace("#", "")
    name = f"{body}#{index}"
    taken.add(name.casefold())
    return name


def random_real(rng, float_range):
    choice = rng.random()
    if choice < 0.1:
        return rng.choice([0.0, -0.0, math.inf, -math.inf, 1e15, 1e16, 1e-4, 1e-5])
    if float_range:
        return rng.choice([-1, 1]) * 10 ** rng.uniform(-45, 38.5) if rng.random() < 0.7 else rng.uniform(-1e6, 1e6)
    bits = rng.getrandbits(64)
    value = struct.unpack("d", struct.pack("Q", bits))[0]
    return value if math.isfinite(value) else 1.0


def random_value(rng, kind, max_chars):
    roll = rng.random()
    if roll < 0.08:
        return None
    if roll < 0.12:
        return ""
    if kind == "bigint":
        return rng.choice([rng.randint(-2**63, 2**63 - 1), rng.randint(-1000, 1000), 2**63 - 1, -2**63])
    if kind == "float":
        value = random_real(rng, True)
        return value if abs(value) <= 3.4e38 or math.isinf(value) else 1.0
    pick = rng.random()
    if pick < 0.15:
        return rng.randint(-2**63, 2**63 - 1)
    if pick < 0.3:
        return random_real(rng, False)
    if pick < 0.4 and kind == "blob":
        return bytes(rng.getrandbits(8) for _ in range(rng.randint(0, 40)))
    if pick < 0.45:
        return random_text(rng, max_chars).encode()  # bytes that are UTF-8, as a blob
    return random_text(rng, max_chars)


def build_random(seed):
    rng = random.Random(seed)

    def build(path):
        connection = sqlite3.connect(path)
        tables = set()
        for t in range(rng.randint(1, 4)):
            table = random_name(rng, tables, t)
            if table.casefold().startswith("sqlite_"):
                table = "_" + table
            columns, taken = [], set()
            if rng.random() < 0.3:
                columns.append(("id", "INTEGER", "id"))
                taken.add("id")
            for c in range(rng.randint(1, 6)):
                kind = rng.choice(list(TYPE_CHOICES))
                name = random_name(rng, taken, c)
                if name == "id" and kind == "bigint":
                    kind = "text"  # only the leading id column holds unique keys
                columns.append((name, rng.choice(TYPE_CHOICES[kind]), kind))
            definition = ", ".join('"' + n.replace('"', '""') + '" ' + ('"' + d + '"' if d else "")
                                   for n, d, _ in columns)
            quoted = '"' + table.replace('"', '""') + '"'
            connection.execute(f"CREATE TABLE {quoted} ({definition})")
            ids = rng.sample(range(1, 2**62), 60)
            for r in range(rng.randint(0, 25)):
                row = []
                for name, _, kind in columns:
                    if kind == "id":
                        row.append(ids[r])
                    else:
                        row.append(random_value(rng, kind, 255 if kind == "varchar" else 400))
                connection.execute(f"INSERT INTO {quoted} VALUES ({', '.join('?' * len(row))})", row)
        connection.commit()
        connection.close()

    return build


# ---------------------------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--litedump", required=True)
    parser.add_argument("--same-as", help="another build of litedump that must write the same scripts")
    args = parser.parse_args()
    litedump = os.path.abspath(args.litedump)
    global SAME_AS
    SAME_AS = os.path.abspath(args.same_as) if args.same_as else None
    count = int(os.environ.get("LITEDUMP_ROUNDTRIP_DATABASES", "200"))
    only_seed = os.environ.get("LITEDUMP_ROUNDTRIP_SEED")

    cases = []
    if only_seed is None:
        cases += [("corpus", check_corpus), ("corpus UTF-16", check_corpus_utf16),
                  ("NO_BACKSLASH_ESCAPES", check_no_backslash_escapes),
                  ("client character set", check_client_character_set), ("keywords", check_keywords)]
        cases += [(f"does not load: {claim}",
                   lambda server, litedump, folder, sql=sql, errors=errors, queries=queries:
                   expect_not_loading(server, litedump, folder, "not_loading", sql, errors, queries))
                  for claim, sql, errors, queries in NOT_LOADING]
        cases.append(("does not load: names that differ by case on a server with lower_case_table_names=1",
                      check_lower_case_table_names))
    seeds = [int(only_seed)] if only_seed is not None else range(1, count + 1)
    for seed in seeds:
        cases.append((f"random seed {seed}",
                      lambda server, litedump, folder, seed=seed:
                      round_trip(server, litedump, folder, build_random(seed), f"random_{seed}")))

    folder = tempfile.mkdtemp(prefix="litedump-roundtrip-")
    server = MariaDB(folder)
    passed = failed = 0
    try:
        server.start()
        for name, check in cases:
            try:
                check(server, litedump, folder)
                passed += 1
            except Mismatch as mismatch:
                failed += 1
                print(f"FAILED {name}: {mismatch}", flush=True)
    finally:
        server.stop()
        shutil.rmtree(folder, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
