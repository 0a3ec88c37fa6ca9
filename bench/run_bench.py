#!/usr/bin/env python3
"""Compares litedump with the limits of the machine and with the SQLite shell's .dump, on one
database per shape of data (bench/shapes.py).

Builds everything in Release twice, with SQLite compiled in (build-bench/) and linked from the
system (build-bench-system/), generates each database once (kept in the work folder), then
runs, in rounds, litedump and its read floor (bench/read_floor: steps every row and touches
every value, writes nothing) of each build, `sqlite3 FILE .dump`, and the write floor (`dd`
writing as many bytes as litedump wrote, from /dev/zero, and flushing them to the disk, as
litedump does), each writing to a file. It prints one
table: the median wall times, the compiled-in build against .dump, against its read floor +
write floor and against the system-linked build, and peak memory.

With --instructions it times nothing: it runs litedump and its read floor under callgrind
(valgrind's instruction counter: exact and the same from run to run, where a virtual machine
has no hardware counters) on the mixed, integers, texts and reals shapes and prints the
instructions of each, litedump's own beyond the floor per value, per row and per byte of text,
and the functions of litedump's own that take the most; then bench/format_instructions for
instructions per value of the integers' and the reals' mixes, litedump against std::to_chars,
{fmt} and Dragonbox (those two where the build found them: Debian's libfmt-dev and
libdragonbox-dev).

Usage: bench/run_bench.py [--rows N] [--runs K] [--work DIR] [--cpu C] [--shapes A,B] [--memory-check]
                          [--instructions]
  --rows N        rows of the mixed shape (default 400,000; a quarter as many untyped)
  --shapes A,B    only these shapes (names as printed, e.g. "many tables,texts")
  --cpu C         runs every program on CPU C (default: the last one), so that all share one
                  core's speed; on a shared virtual machine cores differ from each other
  --memory-check  also exports a mixed table 4 times as large and compares the peak memory

The ratios are the medians of the ratios of each round, whose runs follow each other.
"""
import argparse
import filecmp
import os
import pathlib
import re
import shutil
import statistics
import subprocess
import sys
import time

from shapes import SHAPES

ROOT = pathlib.Path(__file__).resolve().parent.parent


def build(build_dir, system_sqlite):
    subprocess.run([str(ROOT / "tools" / "sqlite-amalgamation.sh")], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                    "-DLITEDUMP_BENCHMARKS=ON", f"-DLITEDUMP_SYSTEM_SQLITE={'ON' if system_sqlite else 'OFF'}"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build_dir), "-j", str(os.cpu_count() or 2)], check=True,
                   stdout=subprocess.DEVNULL)


PIN = []


def timed(command, cwd, output, creates=None):
    """Runs command with stdout to `output`; returns (wall seconds, peak RSS in KiB).

    Every program starts with an empty output file: `output` is truncated when it is opened,
    and `creates`, the file the program writes itself, is removed beforehand, so that freeing
    the previous run's pages is charged to none of them.

    The peak is read by GNU time, whose own footprint before it starts the command is far
    smaller than any of the programs measured (a fork of this Python process is not)."""
    if creates is not None and creates.exists():
        creates.unlink()
    # What earlier runs wrote goes to the disk first, so that its write-back does not land
    # in the middle of this run.
    os.sync()
    with open(output, "wb") as out:
        start = time.perf_counter()
        result = subprocess.run([*PIN, "/usr/bin/time", "-f", "%M %U %S", *command], cwd=cwd, stdout=out,
                                stderr=subprocess.PIPE, text=True)
        wall = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"{command[0]} failed: {result.stderr}")
    peak, user, system = result.stderr.strip().splitlines()[-1].split()
    return wall, int(peak), float(user) + float(system)


def make_database(tools, path, build, rows):
    if path.exists():
        return
    partial = path.with_suffix(".partial")
    if partial.exists():
        partial.unlink()
    if build.__name__ == "mixed":
        build(partial, tools, rows)
    else:
        build(partial, tools)
    partial.rename(path)


# The compiled-in build against the system-linked one: at most these, and never slower.
TARGETS = {"mixed": 0.85, "integers": 0.80, "reals": 0.70}


def measure_shape(name, description, database, build_dir, system_dir, runs):
    run_dir = database.parent / "run"
    shutil.rmtree(run_dir, ignore_errors=True)
    run_dir.mkdir()
    os.link(database, run_dir / "111.db")
    litedump = [str(build_dir / "litedump")]
    floor = [str(build_dir / "bench" / "read_floor"), "111.db"]
    system = [str(system_dir / "litedump")]
    system_floor = [str(system_dir / "bench" / "read_floor"), "111.db"]
    shell = ["sqlite3", "111.db", ".dump"]
    # One run of each first, so every one of them starts with the file in the page cache; the
    # two builds' scripts must be the same bytes.
    timed(system, run_dir, run_dir / "warm-up.out")
    os.replace(run_dir / "output.sql", run_dir / "system.sql")
    for command in (litedump, floor, system_floor, shell):
        timed(command, run_dir, run_dir / "warm-up.out")
    if not filecmp.cmp(run_dir / "output.sql", run_dir / "system.sql", shallow=False):
        sys.exit(f"{name}: the compiled-in and system-linked builds wrote different scripts")
    (run_dir / "system.sql").unlink()
    mib = max(1, round((run_dir / "output.sql").stat().st_size / 2**20))
    # Flushed to the disk before it ends, as litedump flushes its script.
    write = ["dd", "if=/dev/zero", "of=written.out", "bs=1M", f"count={mib}", "conv=fdatasync", "status=none"]
    contenders = [
        ("litedump", litedump, run_dir / "stdout.txt", run_dir / "output.sql"),
        ("floor", floor, run_dir / "floor.out", None),
        ("system", system, run_dir / "stdout.txt", run_dir / "output.sql"),
        ("system floor", system_floor, run_dir / "floor.out", None),
        ("dump", shell, run_dir / "dump.sql", None),
        ("write", write, run_dir / "dd.out", run_dir / "written.out"),
    ]
    results = {key: ([], [], []) for key, _, _, _ in contenders}
    for _ in range(runs):
        for key, command, output, creates in contenders:
            for series, value in zip(results[key], timed(command, run_dir, output, creates)):
                series.append(value)
    walls = {key: results[key][0] for key in results}
    median = {key: statistics.median(w) for key, w in walls.items()}
    vs_dump = statistics.median(o / d for o, d in zip(walls["litedump"], walls["dump"]))
    vs_limit = statistics.median(o / (f + w) for o, f, w in zip(walls["litedump"], walls["floor"], walls["write"]))
    vs_system = statistics.median(o / s for o, s in zip(walls["litedump"], walls["system"]))
    floor_vs_system = statistics.median(f / s for f, s in zip(walls["floor"], walls["system floor"]))
    spread = max((max(w) - min(w)) / statistics.median(w) for w in walls.values())
    peak = max(results["litedump"][1]) / 1024
    target = TARGETS.get(name, 1.0)
    met = vs_system <= target
    shutil.rmtree(run_dir)
    system_peak = max(results["system"][1]) / 1024
    return [description, f"{median['litedump']:.3f} s", f"{median['dump']:.3f} s", f"{vs_dump:.2f}",
            f"{median['floor']:.3f} s", f"{median['write']:.3f} s", f"{vs_limit:.2f}",
            f"{median['system']:.3f} s", f"{vs_system:.2f}", f"{floor_vs_system:.2f}",
            f"{peak:.1f} / {system_peak:.1f} MiB",
            f"<= {target:.2f}: {'yes' if met else 'NO'}", f"{spread * 100:.0f} %"], met


def callgrind(command, cwd):
    """Runs command under callgrind; returns (total instructions, {function: own instructions})."""
    out = cwd / "callgrind.out"
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", *command], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    report = subprocess.run(["callgrind_annotate", "--threshold=100", str(out)], capture_output=True, text=True,
                            check=True).stdout
    out.unlink()
    total, functions = 0, {}
    for line in report.splitlines():
        match = re.match(r"\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+(.*?)(?: \[[^]]*\])?$", line)
        if not match:
            continue
        count, name = int(match.group(1).replace(",", "")), match.group(2)
        if name == "PROGRAM TOTALS":
            total = count
        else:
            functions[name.partition(":")[2] or name] = count
    return total, functions


def database_counts(database):
    """Rows, values and bytes of text (as UTF-8) of every table of `database`."""
    import sqlite3
    connection = sqlite3.connect(database)
    rows = values = text_bytes = 0
    for (table,) in connection.execute("SELECT name FROM sqlite_master WHERE type='table'").fetchall():
        quoted = '"' + table.replace('"', '""') + '"'
        columns = [c[1] for c in connection.execute(f"PRAGMA table_info({quoted})")]
        count = connection.execute(f"SELECT count(*) FROM {quoted}").fetchone()[0]
        rows += count
        values += count * len(columns)
        for column in columns:
            name = '"' + column.replace('"', '""') + '"'
            text_bytes += connection.execute(
                f"SELECT coalesce(sum(length(CAST({name} AS BLOB))), 0) FROM {quoted} WHERE typeof({name}) = 'text'"
            ).fetchone()[0]
    connection.close()
    return rows, values, text_bytes


def instructions(build_dir, tools, work, rows):
    if shutil.which("valgrind") is None:
        sys.exit("needs valgrind: apt-get install valgrind")
    print("| shape | litedump | read floor | litedump / floor | beyond the floor: a value | a row | a byte of text "
          "| litedump's own, most first |")
    print("|---|---|---|---|---|---|---|---|")
    for name in ("mixed", "integers", "texts", "reals"):
        description, build_shape = SHAPES[name]
        description = description.format(rows=f"{rows:,}", quarter=f"{rows // 4:,}")
        folder = work / name.replace(" ", "-")
        folder.mkdir(exist_ok=True)
        database = folder / (f"{rows}.db" if name == "mixed" else "shape.db")
        make_database(tools, database, build_shape, rows)
        run_dir = folder / "run-instructions"
        shutil.rmtree(run_dir, ignore_errors=True)
        run_dir.mkdir()
        os.link(database, run_dir / "111.db")
        total, functions = callgrind([str(build_dir / "litedump")], run_dir)
        floor, _ = callgrind([str(tools / "read_floor"), "111.db"], run_dir)
        shutil.rmtree(run_dir)
        row_count, value_count, text_bytes = database_counts(database)
        beyond = total - floor
        own = sorted(((count, function) for function, count in functions.items() if "litedump::" in function),
                     reverse=True)[:5]
        own_text = ", ".join(f"{f.replace('(anonymous namespace)::', '').split('(')[0].replace('litedump::', '')} "
                             f"{c / 1e6:.0f} M" for c, f in own)
        per_byte = f"{beyond / text_bytes:.2f}" if text_bytes else "-"
        print(f"| {description} | {total / 1e9:.3f} G | {floor / 1e9:.3f} G | {total / floor:.2f} | "
              f"{beyond / value_count:.1f} | {beyond / row_count:.0f} | {per_byte} | {own_text} |", flush=True)

    count = 400_000
    program = tools / "format_instructions"
    print()
    print(f"instructions a value beyond an empty loop, {count:,} values of each mix:")
    print("| values | litedump | std::to_chars | {fmt} | Dragonbox |")
    print("|---|---|---|---|---|")
    run_dir = work / "run-format"
    run_dir.mkdir(exist_ok=True)
    for kind, label in (("integers", "integers of the integers shape"), ("reals", "reals of the reals shape")):
        empty, _ = callgrind([str(program), kind, "none", str(count)], run_dir)
        cells = []
        for contender in ("litedump", "to_chars", "fmt", "dragonbox"):
            probe = subprocess.run([str(program), kind, contender, "1"], capture_output=True)
            if probe.returncode != 0:
                cells.append("-")
                continue
            total, _ = callgrind([str(program), kind, contender, str(count)], run_dir)
            cells.append(f"{(total - empty) / count:.0f}")
        print(f"| {label} | " + " | ".join(cells) + " |", flush=True)
    shutil.rmtree(run_dir)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=400_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--work", default=str(ROOT / "build-bench" / "work"))
    parser.add_argument("--memory-check", action="store_true")
    parser.add_argument("--shapes", default=",".join(SHAPES))
    parser.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)))
    parser.add_argument("--instructions", action="store_true")
    args = parser.parse_args()
    if args.instructions:
        build_dir = ROOT / "build-bench"
        build(build_dir, False)
        work = pathlib.Path(args.work)
        work.mkdir(parents=True, exist_ok=True)
        instructions(build_dir, build_dir / "bench", work, args.rows)
        return
    if shutil.which("taskset"):
        PIN.extend(["taskset", "-c", str(args.cpu)])

    build_dir, system_dir = ROOT / "build-bench", ROOT / "build-bench-system"
    build(build_dir, False)
    build(system_dir, True)
    tools = build_dir / "bench"
    work = pathlib.Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    if shutil.which("sqlite3") is None:
        sys.exit("needs the SQLite shell: apt-get install sqlite3")
    print(f"pinned to CPU {args.cpu}" if PIN else "not pinned: no taskset", flush=True)

    header = ["shape", "litedump", "`.dump`", "vs `.dump`", "read floor", "write floor",
              "litedump / (read + write)", "system-linked", "compiled-in / system-linked",
              "its read floors", "peak memory (compiled-in / system)", "target (compiled-in / system)", "spread"]
    rows, all_met = [], True
    for name in args.shapes.split(","):
        description, build_shape = SHAPES[name]
        description = description.format(rows=f"{args.rows:,}", quarter=f"{args.rows // 4:,}")
        folder = work / name.replace(" ", "-")
        folder.mkdir(exist_ok=True)
        database = folder / (f"{args.rows}.db" if name == "mixed" else "shape.db")
        make_database(tools, database, build_shape, args.rows)
        row, met = measure_shape(name, description, database, build_dir, system_dir, args.runs)
        all_met &= met
        rows.append(row)
        print(" | ".join(row), flush=True)

    print()
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print(f"\n{args.runs} rounds; spread is the largest (max - min) / median of any contender's wall times")
    print("every target met" if all_met else "some target NOT met")

    if args.memory_check:
        small, big = work / "mixed" / f"{args.rows}.db", work / "mixed" / f"{args.rows * 4}.db"
        make_database(tools, small, SHAPES["mixed"][1], args.rows)
        make_database(tools, big, SHAPES["mixed"][1], args.rows * 4)
        peaks = []
        for database in (small, big):
            run_dir = work / "run-memory"
            shutil.rmtree(run_dir, ignore_errors=True)
            run_dir.mkdir()
            os.link(database, run_dir / "111.db")
            peaks.append(timed([str(build_dir / "litedump")], run_dir, run_dir / "stdout.txt")[1] / 1024)
            shutil.rmtree(run_dir)
        print(f"peak memory, mixed {args.rows:,} rows: {peaks[0]:.1f} MiB; {args.rows * 4:,} rows: {peaks[1]:.1f} MiB; "
              f"difference {abs(peaks[1] - peaks[0]):.1f} MiB (target at most 2)")


if __name__ == "__main__":
    main()
