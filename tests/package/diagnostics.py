"""The example reports that the manual page shows under DIAGNOSTICS, and for each a folder in
which the program prints exactly that report. package_test.py checks that each example has its
folder here and that the program prints each one.

Each setup gets an empty folder, prepares it, and returns what must stay alive while the
program runs (a connection holding a lock, or None). A report that names the folder names it
as /srv/data, as the manual page does."""

import fcntl
import os
import re
import sqlite3
import subprocess

DOCUMENTED_FOLDER = "/srv/data"


def _database(folder, sql, name="111.db"):
    database = sqlite3.connect(os.path.join(folder, name))
    database.executescript(sql)
    database.close()


def _wal_database(folder, sql):
    """A WAL database whose last changes are only in its -wal: the connection that wrote them
    stays open, so the log is not folded back into the database; the caller closes it."""
    database = sqlite3.connect(os.path.join(folder, "111.db"), isolation_level=None)
    database.execute("PRAGMA page_size = 4096")
    database.execute("PRAGMA journal_mode = WAL")
    database.execute("PRAGMA wal_autocheckpoint = 0")
    for statement in sql:
        database.execute(statement)
    return database


def not_a_database(folder):
    with open(os.path.join(folder, "111.db"), "w", encoding="ascii") as text:
        text.write("id,title\n1,first\n" * 20)


def text_not_utf8(folder):
    _database(folder, """CREATE TABLE events (id INTEGER, title TEXT);
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1233)
        INSERT INTO events SELECT i, 'event ' || i FROM n;
        INSERT INTO events VALUES (1234, CAST(X'6361666580' AS TEXT));""")


def missing_module(folder):
    # A virtual table of an extension that this SQLite does not have.
    _database(folder, """CREATE TABLE documents (id INTEGER, body TEXT);
        PRAGMA writable_schema = ON;
        INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql) VALUES
          ('table', 'vectors', 'vectors', 0, 'CREATE VIRTUAL TABLE vectors USING vec0(embedding float[4])');""")


def script_is_a_folder(folder):
    _database(folder, "CREATE TABLE t (x);")
    os.mkdir(os.path.join(folder, "output.sql"))


def disk_full(folder):
    _database(folder, "CREATE TABLE t (x); INSERT INTO t VALUES (1);")
    os.symlink("/dev/full", os.path.join(folder, "output.sql"))


def script_is_the_wal(folder):
    writer = _wal_database(folder, ["CREATE TABLE t (x)", "INSERT INTO t VALUES ('only in the log')"])
    os.symlink("111.db-wal", os.path.join(folder, "output.sql"))
    return writer


def database_is_a_device(folder):
    os.symlink("/dev/zero", os.path.join(folder, "111.db"))


def empty_beside_its_wal(folder):
    # Three pages of changes in the log (the new table's schema and root page, then its row)
    # and an empty database file beside it, as a copy made without the database leaves it.
    source = os.path.join(folder, "source")
    os.mkdir(source)
    writer = _wal_database(source, ["CREATE TABLE t (x)", "INSERT INTO t VALUES ('only in the log')"])
    with open(os.path.join(source, "111.db-wal"), "rb") as log:
        wal = log.read()
    writer.close()
    with open(os.path.join(folder, "111.db-wal"), "wb") as log:
        log.write(wal)
    open(os.path.join(folder, "111.db"), "wb").close()


def wal_is_a_folder(folder):
    # A database in WAL mode whose log, which the library must open, is a folder.
    _wal_database(folder, ["CREATE TABLE t (x)"]).close()
    os.mkdir(os.path.join(folder, "111.db-wal"))


def locked(folder):
    # Another process's write transaction, held for longer than the program waits.
    _database(folder, "CREATE TABLE t (x);")
    holder = sqlite3.connect(os.path.join(folder, "111.db"), isolation_level=None)
    holder.execute("BEGIN EXCLUSIVE")
    return holder


def wal_index_locked(folder):
    # Another process holds the read marks of the WAL index (bytes 120 to 127 of the -shm),
    # while a connection of its keeps the index valid, for longer than the program waits.
    holder = _wal_database(folder, ["CREATE TABLE t (x)", "INSERT INTO t VALUES (1)"])
    holder.execute("SELECT count(*) FROM t").fetchall()
    shm = os.open(os.path.join(folder, "111.db-shm"), os.O_RDWR)
    fcntl.lockf(shm, fcntl.LOCK_EX | fcntl.LOCK_NB, 8, 120)

    class Held:
        def close(self):
            os.close(shm)
            holder.close()

    return Held()


SETUPS = {
    "litedump: 111.db: file is not a database": not_a_database,
    'litedump: 111.db: table "events": cannot read its rows: row 1234, column "title": text is not valid UTF-8':
        text_not_utf8,
    'litedump: 111.db: table "vectors": cannot read its rows: no such module: vec0': missing_module,
    "litedump: cannot create output.sql: Is a directory": script_is_a_folder,
    "litedump: cannot write output.sql: No space left on device": disk_full,
    "litedump: cannot write output.sql: it is the same file as /srv/data/111.db-wal; nothing was changed":
        script_is_the_wal,
    "litedump: cannot export 111.db: it is a character device, not a database file; nothing was changed":
        database_is_a_device,
    "litedump: cannot export 111.db: it is empty, but 111.db-wal beside it holds 12392 bytes of the database's "
    "changes, which opening it would delete; nothing was changed": empty_beside_its_wal,
    "litedump: 111.db: cannot read its text encoding: unable to open database file (Is a directory)": wal_is_a_folder,
    "litedump: 111.db: cannot read its text encoding: database is locked": locked,
    "litedump: 111.db: cannot read its text encoding: the WAL index of 111.db is locked by another process":
        wal_index_locked,
}


def report_in(program, folder, setup):
    """Prepares `folder` with `setup`, runs `program` there; returns (exit status, standard
    output, the report as text with the folder written as the documents write it)."""
    kept = setup(folder)
    try:
        result = subprocess.run([program], cwd=folder, capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
    finally:
        if kept is not None:
            kept.close()
    report = result.stderr.decode("utf-8").replace(os.path.realpath(folder), DOCUMENTED_FOLDER)
    return result.returncode, result.stdout, report


def manual_examples(rendered):
    """The example reports of a manual page rendered as plain text: the lines of its
    DIAGNOSTICS section that start with the program's name."""
    section = re.search(r"^DIAGNOSTICS\n(.*?)(?=^\S)", rendered, re.M | re.S)
    if not section:
        raise ValueError("the manual page has no DIAGNOSTICS section")
    return [line.strip() for line in section.group(1).splitlines() if line.strip().startswith("litedump: ")]
