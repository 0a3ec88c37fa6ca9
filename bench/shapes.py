"""The benchmark's databases, one per shape of data: each stresses another part of an export.

Every database is built once into the work folder and kept, keyed by its name."""
import random
import sqlite3
import subprocess

MIB = 1 << 20


def _fill(path, script, batches, encoding=None):
    """Builds the database at `path`: `script` first, then each (sql, rows) of `batches`."""
    connection = sqlite3.connect(path)
    connection.execute("PRAGMA journal_mode = OFF")
    connection.execute("PRAGMA synchronous = OFF")
    if encoding:
        connection.execute(f"PRAGMA encoding = '{encoding}'")
    connection.executescript(script)
    for sql, rows in batches:
        connection.executemany(sql, rows)
    connection.commit()
    connection.close()


def many_tables(path, tools):
    script = "".join(f"CREATE TABLE t{i} (id INTEGER, name TEXT, price REAL);"
                     f"INSERT INTO t{i} VALUES ({i}, 'row of table {i}', {i}.5);" for i in range(5000))
    _fill(path, script, [])


def blobs(path, tools):
    rng = random.Random(3)
    _fill(path, "CREATE TABLE b (id INTEGER, data BLOB);",
          [("INSERT INTO b VALUES (?, ?)", ((i, rng.randbytes(MIB)) for i in range(300)))])


def integers(path, tools):
    rng = random.Random(4)
    _fill(path, "CREATE TABLE n (a INTEGER, b INTEGER, c INTEGER, d INTEGER);",
          [("INSERT INTO n VALUES (?, ?, ?, ?)",
            ((i, rng.randint(-1000, 1000), rng.randint(-2**63, 2**63 - 1), rng.randint(0, 10**9))
             for i in range(2_000_000)))])


TEXT_PIECES = ["plain words ", "O'Brien ", "C:\\path\\to ", "line\nbreak ", "caf\u00e9 ", "\u65e5\u672c\u8a9e ",
               "\U0001F600 ", "quote\"d ", "tab\there ", "ASCII only and rather long for a piece "]


def _text(rng, length):
    parts, size = [], 0
    while size < length:
        piece = rng.choice(TEXT_PIECES)
        parts.append(piece)
        size += len(piece)
    return "".join(parts)[:length]


def texts(path, tools, encoding=None):
    rng = random.Random(5)
    _fill(path, "CREATE TABLE t (id INTEGER, body TEXT);",
          [("INSERT INTO t VALUES (?, ?)", ((i, _text(rng, 2000)) for i in range(50_000)))], encoding)


def texts_utf16(path, tools):
    texts(path, tools, "UTF-16le")


def reals(path, tools):
    rng = random.Random(6)
    columns = ", ".join(f"r{i} REAL" for i in range(500))
    marks = ", ".join("?" * 500)
    _fill(path, f"CREATE TABLE r ({columns});",
          [(f"INSERT INTO r VALUES ({marks})",
            ([rng.choice([rng.uniform(-1e6, 1e6), rng.random(), rng.uniform(-1, 1) * 10 ** rng.randint(-300, 300)])
              for _ in range(500)] for _ in range(4000)))])


def huge_row(path, tools):
    connection = sqlite3.connect(path)
    connection.execute("PRAGMA journal_mode = OFF")
    connection.execute("CREATE TABLE h (t TEXT, b BLOB)")
    # Made by the library, so that this process never holds the 400 MB itself.
    connection.execute("INSERT INTO h SELECT replace(hex(zeroblob(100000000)), '00', 'ab'), zeroblob(200000000)")
    connection.commit()
    connection.close()


def mixed(path, tools, rows):
    subprocess.run([str(tools / "make_bench_db"), str(path), str(rows)], check=True)


SHAPES = {
    "mixed": ("{rows} rows of every kind + {quarter} untyped", mixed),
    "many tables": ("5,000 tables of one row each", many_tables),
    "blobs": ("300 blobs of 1 MiB", blobs),
    "integers": ("2M rows of 4 integers", integers),
    "texts": ("50k texts of 2,000 chars: quotes, backslashes, LF, multibyte", texts),
    "texts UTF-16": ("the same texts in a UTF-16le database", texts_utf16),
    "reals": ("4,000 rows of 500 reals", reals),
    "huge row": ("one row: a 200 MB text and a 200 MB blob", huge_row),
}
