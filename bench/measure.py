"""Runs the benchmark that bench/run has built for: long names, then a typical run."""

import os
import re
import shutil
import subprocess
import sys
import time

PROGRAM, FLOOR, TEXTBOOK, WORK = sys.argv[1:5]
SIZES_MIB = (16, 64, 256)
RUNS = 5  # of each command on each size; the fastest run counts
TYPICAL_RUNS = 300
MIB = 1 << 20


def run(command, input_path):
    """Runs command with input_path as its standard input; returns (seconds, max RSS in bytes)."""
    with open(input_path, "rb") as stdin, open(os.devnull, "wb") as stdout:
        start = time.perf_counter()
        pid = os.posix_spawn(command, [command], os.environ, file_actions=[
            (os.POSIX_SPAWN_DUP2, stdin.fileno(), 0),
            (os.POSIX_SPAWN_DUP2, stdout.fileno(), 1),
        ])
        _, status, usage = os.wait4(pid, 0)
        seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{command} failed on {input_path}")
    return seconds, usage.ru_maxrss * 1024


def make_name(size_mib):
    path = os.path.join(WORK, f"name-{size_mib}")
    chunk = b"a" * MIB
    with open(path, "wb") as f:
        for _ in range(size_mib):
            f.write(chunk)
        f.write(b" 14\n")
    return path


def instructions(command, input_path):
    with open(input_path, "rb") as stdin:
        done = subprocess.run(
            ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", command],
            stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    found = re.search(r"Collected : (\d+)", done.stderr)
    return int(found.group(1)) if found else None


rows = {}
print(f"{'MiB':>5} {'program s':>10} {'floor s':>8} {'ratio':>6} {'MiB/s':>7} {'RSS/name':>9}")
for size in SIZES_MIB:
    path = make_name(size)
    best = {PROGRAM: float("inf"), FLOOR: float("inf")}
    peak = 0
    run(PROGRAM, path)  # warm the page cache and the allocator's pages
    run(FLOOR, path)
    for _ in range(RUNS):
        for command in (PROGRAM, FLOOR):
            seconds, rss = run(command, path)
            best[command] = min(best[command], seconds)
            if command == PROGRAM:
                peak = max(peak, rss)
    os.remove(path)
    ratio = best[PROGRAM] / best[FLOOR]
    rss_ratio = peak / (size * MIB)
    rows[size] = (best[PROGRAM], ratio, rss_ratio)
    print(f"{size:>5} {best[PROGRAM]:>10.3f} {best[FLOOR]:>8.3f} {ratio:>6.2f} "
          f"{size / best[PROGRAM]:>7.0f} {rss_ratio:>9.2f}")

seconds, ratio, rss_ratio = rows[SIZES_MIB[-1]]
growth = seconds / rows[SIZES_MIB[-2]][0]
print(f"\n256 MiB against 64 MiB: {growth:.2f} times as long")
met = lambda ok: "met" if ok else "MISSED"
print(f"targets at 256 MiB: time <= 3 x floor {met(ratio <= 3)}, "
      f"peak RSS <= 2.2 x name {met(rss_ratio <= 2.2)}, 4 x longer <= 5 x time {met(growth <= 5)}")

typical = os.path.join(WORK, "typical")
with open(typical, "wb") as f:
    f.write(b"Mario 14\n")
times = {PROGRAM: [], TEXTBOOK: []}
for _ in range(TYPICAL_RUNS):
    for command in (PROGRAM, TEXTBOOK):
        times[command].append(run(command, typical)[0])
print(f'\ntypical run ("Mario 14"), median of {TYPICAL_RUNS}:')
for label, command in (("program", PROGRAM), ("textbook form", TEXTBOOK)):
    line = f"  {label:<14} {sorted(times[command])[TYPICAL_RUNS // 2] * 1e3:.3f} ms"
    if shutil.which("valgrind"):
        count = instructions(command, typical)
        if count is not None:
            line += f", {count:,} instructions"
    print(line)
