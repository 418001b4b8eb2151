"""Runs the benchmark that bench/run has built for one standard library: long names against
the textbook form and the floor, then a typical run against the textbook form."""

import os
import re
import shutil
import subprocess
import sys
import time

LABEL, PROGRAM, TEXTBOOK, FLOOR, WORK = sys.argv[1:6]
SIZES_MIB = (16, 64, 256)
RUNS = 3  # of each command on each size, taken in turn; the fastest run counts
TYPICAL_RUNS = 300
# The typical run is mostly the loading and relocation of the C++ runtime, and each library
# function that the program calls on its main path costs one more symbol lookup, some 1,000 to
# 2,000 instructions, which no user could ever notice. So the program may take this much more
# than the textbook form: the target is there to catch a real regression, not to make the code
# bend around a lookup.
INSTRUCTION_MARGIN = 0.005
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


print(f"\n{LABEL}\n")
columns = ("MiB", "program s", "textbook s", "floor s", "/ textbook", "/ floor", "MiB/s",
           "peak RSS / name")
print("| " + " | ".join(columns) + " |")
print("|" + "|".join("-" * (len(c) + 1) + ":" for c in columns) + "|")
rows = {}
for size in SIZES_MIB:
    path = make_name(size)
    commands = (PROGRAM, TEXTBOOK, FLOOR)
    best = dict.fromkeys(commands, float("inf"))
    peak = 0
    for command in commands:
        run(command, path)  # warms the page cache and the allocator's pages
    for _ in range(RUNS):
        for command in commands:
            seconds, rss = run(command, path)
            best[command] = min(best[command], seconds)
            if command == PROGRAM:
                peak = max(peak, rss)
    os.remove(path)
    rows[size] = best[PROGRAM], best[PROGRAM] / best[TEXTBOOK], peak / (size * MIB)
    cells = (size, f"{best[PROGRAM]:.3f}", f"{best[TEXTBOOK]:.3f}", f"{best[FLOOR]:.3f}",
             f"{best[PROGRAM] / best[TEXTBOOK]:.2f}", f"{best[PROGRAM] / best[FLOOR]:.1f}",
             f"{size / best[PROGRAM]:.0f}", f"{peak / (size * MIB):.2f}")
    print("| " + " | ".join(str(c).rjust(len(h)) for c, h in zip(cells, columns)) + " |")

LARGEST, NEXT = SIZES_MIB[-1], SIZES_MIB[-2]
seconds, to_textbook, rss_ratio = rows[LARGEST]
growth = seconds / rows[NEXT][0]
longer = LARGEST / NEXT
missed = []


def target(name, ok):
    if not ok:
        missed.append(name)
    return f"{name} {'met' if ok else 'MISSED'}"


print(f"\nA name {longer:g} times as long ({NEXT} to {LARGEST} MiB) takes {growth:.2f} times "
      f"as long.")
print(f"Targets at {LARGEST} MiB: " + ", ".join((
    target("time <= 1.25 x textbook", to_textbook <= 1.25),
    target("peak RSS <= 2.2 x name", rss_ratio <= 2.2),
    target(f"{longer:g} x the name in <= {1.25 * longer:g} x the time",
           growth <= 1.25 * longer))))

typical = os.path.join(WORK, "typical")
with open(typical, "wb") as f:
    f.write(b"Mario 14\n")
times = {PROGRAM: [], TEXTBOOK: []}
for _ in range(TYPICAL_RUNS):
    for command in (PROGRAM, TEXTBOOK):
        times[command].append(run(command, typical)[0])
print(f'\nA typical run ("Mario 14"), median of {TYPICAL_RUNS} runs:')
counts = {}
for label, command in (("program", PROGRAM), ("textbook form", TEXTBOOK)):
    line = f"  {label:<14} {sorted(times[command])[TYPICAL_RUNS // 2] * 1e3:.3f} ms"
    if shutil.which("valgrind"):
        counts[command] = instructions(command, typical)
        if counts[command] is not None:
            line += f", {counts[command]:,} instructions"
    print(line)
if counts.get(PROGRAM) and counts.get(TEXTBOOK):
    print("Target: " + target(
        f"at most {INSTRUCTION_MARGIN:.1%} more instructions than the textbook form",
        counts[PROGRAM] <= (1 + INSTRUCTION_MARGIN) * counts[TEXTBOOK]))
if missed:
    sys.exit(f"{LABEL}: missed {'; '.join(missed)}")
