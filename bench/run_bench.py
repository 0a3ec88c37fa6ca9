#!/usr/bin/env python3
"""Compares litedump with the read floor and with the SQLite shell's .dump.

Builds everything in Release, generates the benchmark database once, then runs litedump, the
read floor and `sqlite3 FILE .dump` in turn several times (each writing to a file), and prints
the median wall times, the two ratios and each one's peak memory.

Usage: bench/run_bench.py [--rows N] [--runs K] [--work DIR] [--cpu C] [--memory-check]
  --cpu C         runs every program on CPU C (default: the last one), so that the three share
                  one core's speed; on a shared virtual machine cores differ from each other
  --memory-check  also exports a table 4 times as large and compares the peak memory

The ratios are the medians of the ratios of each round, whose three runs follow each other.
"""
import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent


def build(build_dir):
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                    "-DLITEDUMP_BENCHMARKS=ON"], check=True, stdout=subprocess.DEVNULL)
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


def report(name, walls, peaks, cpus):
    median = statistics.median(walls)
    print(f"{name:10} median {median:7.3f} s  (runs: {', '.join(f'{w:.3f}' for w in walls)})  "
          f"cpu {statistics.median(cpus):6.3f} s  peak memory {max(peaks) / 1024:6.1f} MiB", flush=True)
    return median, max(peaks)


def make_database(tools, path, rows):
    if not path.exists():
        subprocess.run([str(tools / "make_bench_db"), str(path), str(rows)], check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--work", default=str(ROOT / "build-bench" / "work"))
    parser.add_argument("--memory-check", action="store_true")
    parser.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)))
    args = parser.parse_args()
    if shutil.which("taskset"):
        PIN.extend(["taskset", "-c", str(args.cpu)])

    build_dir = ROOT / "build-bench"
    build(build_dir)
    tools = build_dir / "bench"
    work = pathlib.Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    if shutil.which("sqlite3") is None:
        sys.exit("needs the SQLite shell: apt-get install sqlite3")

    database = work / f"bench-{args.rows}.db"
    make_database(tools, database, args.rows)
    run_dir = work / "run"
    run_dir.mkdir(exist_ok=True)
    shutil.copyfile(database, run_dir / "111.db")
    print(f"pinned to CPU {args.cpu}" if PIN else "not pinned: no taskset", flush=True)
    print(f"database: {args.rows} rows in 'mixed' and {args.rows // 4} in 'untyped', "
          f"{database.stat().st_size / 2**20:.0f} MiB", flush=True)

    # One run of each first, so every one of them starts with the file in the page cache.
    for command in ([str(build_dir / "litedump")], [str(tools / "read_floor"), "111.db"], ["sqlite3", "111.db", ".dump"]):
        timed(command, run_dir, run_dir / "warm-up.out")
    (run_dir / "warm-up.out").unlink()

    # Rounds of one run each, so that a passing disturbance of the machine hits all three alike.
    contenders = [
        ("litedump", [str(build_dir / "litedump")], run_dir / "stdout.txt", run_dir / "output.sql"),
        ("read floor", [str(tools / "read_floor"), "111.db"], run_dir / "floor.out", None),
        ("sqlite3", ["sqlite3", "111.db", ".dump"], run_dir / "dump.sql", None),
    ]
    results = {name: ([], [], []) for name, _, _, _ in contenders}
    for _ in range(args.runs):
        for name, command, output, creates in contenders:
            for series, value in zip(results[name], timed(command, run_dir, output, creates)):
                series.append(value)
    _, our_peak = report("litedump", *results["litedump"])
    report("read floor", *results["read floor"])
    report("sqlite3", *results["sqlite3"])
    ours, floors, shells = results["litedump"][0], results["read floor"][0], results["sqlite3"][0]
    to_shell = statistics.median(o / s for o, s in zip(ours, shells))
    to_floor = statistics.median(o / f for o, f in zip(ours, floors))
    print(f"litedump / sqlite3 .dump: {to_shell:.2f}   (target at most 0.40)")
    print(f"litedump / read floor:    {to_floor:.2f}   (target at most 2.00)")
    print(f"litedump peak memory:     {our_peak / 1024:.1f} MiB (target at most 16)")

    if args.memory_check:
        big = work / f"bench-{args.rows * 4}.db"
        make_database(tools, big, args.rows * 4)
        big_dir = work / "run-big"
        big_dir.mkdir(exist_ok=True)
        shutil.copyfile(big, big_dir / "111.db")
        _, big_peak, _ = timed([str(build_dir / "litedump")], big_dir, big_dir / "stdout.txt")
        print(f"peak memory, {args.rows} rows: {our_peak / 1024:.1f} MiB; {args.rows * 4} rows: "
              f"{big_peak / 1024:.1f} MiB; difference {abs(big_peak - our_peak) / 1024:.1f} MiB (target at most 2)")
        shutil.rmtree(big_dir)


if __name__ == "__main__":
    main()
