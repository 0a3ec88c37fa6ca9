#!/usr/bin/env python3
"""Runs the Windows program under Wine with standard error on a console and checks that a
failure report naming a non-ASCII table reads correctly there.

Wine backs a console with the terminal it runs on, so the program runs on a pseudo-terminal
here. Written through the console as UTF-16, the report reaches the terminal as the same
text; written as UTF-8 bytes, Wine's console would read them in its code page (437) and show
"donnÃ©es" for "données"."""

import argparse
import fcntl
import os
import pty
import re
import select
import sqlite3
import struct
import sys
import tempfile
import termios

# Characters of the Basic Multilingual Plane only: Wine's console turns each half of a
# surrogate pair into U+FFFD on its way to the terminal, whatever the program writes.
TABLE = "données_数据"


def run_on_terminal(command, cwd, env):
    """Runs `command` with stdin, stdout and stderr on one new pseudo-terminal, 200 columns
    wide so no line wraps; returns (exit status, everything written to the terminal)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execvpe(command[0], command, env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 200, 0, 0))
    output = b""
    while True:
        ready, _, _ = select.select([fd], [], [], 120)
        if not ready:
            os.kill(pid, 9)
            break
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # the terminal's other side closed
            break
        if not chunk:
            break
        output += chunk
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), output


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--program", required=True)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="litedump-console-") as work:
        database = sqlite3.connect(os.path.join(work, "111.db"))
        database.execute(f'CREATE TABLE "{TABLE}" (x TEXT)')
        database.execute(f"INSERT INTO \"{TABLE}\" VALUES (CAST(X'41FF' AS TEXT))")
        database.commit()
        database.close()

        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm")
        status, output = run_on_terminal([args.wine, args.program], work, env)

    # What the terminal shows: without its cursor and erase sequences and carriage returns.
    shown = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", output).replace(b"\r", b"")
    lines = [line for line in shown.decode("utf-8", "replace").split("\n") if line]
    failures = []
    if status != 1:
        failures.append(f"exit status {status}, not 1")
    if len(lines) != 1 or not lines[0].startswith("litedump: "):
        failures.append(f"not one report line: {lines!r}")
    elif f'table "{TABLE}"' not in lines[0]:
        failures.append(f"the table's name does not read as {TABLE!r} in: {lines[0]!r}")
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"terminal output: {output!r}", file=sys.stderr if failures else sys.stdout)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
