"""Runs the benchmark that bench/run has built for one standard library: long names against
the textbook form and the floor, a typical run against the textbook form, then a generated class
against the same mapping written in awk."""

import filecmp
import os
import random
import re
import shutil
import subprocess
import sys
import time

LABEL, PROGRAM, TEXTBOOK, FLOOR, WORK = sys.argv[1:6]
SIZES_MIB = (16, 64, 256)
RUNS = 3  # of each command on each size, taken in turn; the fastest run counts
TYPICAL_RUNS = 300
# The typical run is mostly the loading and relocation of the C++ runtime. Built with immediate
# binding, as the program is, the loader also looks up every library function that a binary may
# call before main starts, some 1,000 to 2,000 instructions each: that part grows with what the
# program can do, its class mode included, not with what a run does. So the target is set on the
# instructions from main on, which is the work of the run, and the program may take this much
# more than the textbook form there: the target is there to catch a real regression, not to make
# the code bend around a lookup. Both counts are printed.
INSTRUCTION_MARGIN = 0.005
CLASS_SIZES = (1_000, 1_000_000)  # students; the time is compared at the largest
CLASS_RUNS = 5  # of the program and of awk on each class, taken in turn; the fastest run counts
MIB = 1 << 20


def run(command, input_path, arguments=(), output_path=os.devnull):
    """Runs command with arguments and input_path as its standard input; returns (seconds, max RSS
    in bytes)."""
    with open(input_path, "rb") as stdin, open(output_path, "wb") as stdout:
        start = time.perf_counter()
        pid = os.posix_spawn(command, [command, *arguments], os.environ, file_actions=[
            (os.POSIX_SPAWN_DUP2, stdin.fileno(), 0),
            (os.POSIX_SPAWN_DUP2, stdout.fileno(), 1),
        ])
        _, status, usage = os.wait4(pid, 0)
        seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{command} failed on {arguments[-1] if arguments else input_path}")
    return seconds, usage.ru_maxrss * 1024


def make_name(size_mib):
    path = os.path.join(WORK, f"name-{size_mib}")
    chunk = b"a" * MIB
    with open(path, "wb") as f:
        for _ in range(size_mib):
            f.write(chunk)
        f.write(b" 14\n")
    return path


def instructions(command, input_path, from_main=False):
    """Counts the instructions of a run with callgrind, in all or only from main on."""
    toggle = ["--toggle-collect=main"] if from_main else []
    with open(input_path, "rb") as stdin:
        done = subprocess.run(
            ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", *toggle, command],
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
        whole = instructions(command, typical)
        counts[command] = instructions(command, typical, from_main=True)
        if whole is not None and counts[command] is not None:
            line += f", {whole:,} instructions in all, {counts[command]:,} from main on"
    print(line)
if counts.get(PROGRAM) and counts.get(TEXTBOOK):
    print("Target: " + target(
        f"from main on, at most {INSTRUCTION_MARGIN:.1%} more instructions than the textbook form",
        counts[PROGRAM] <= (1 + INSTRUCTION_MARGIN) * counts[TEXTBOOK]))

# The class is written in the shapes that spreadsheets export and people type, every line valid,
# so that each student gets a sentence from both the program and awk.
FIRST_NAMES = ("Mario", "Maria", "Giulia", "Luca", "Chiara", "Francesco", "Sofia", "Alessandro",
               "Aurora", "Lorenzo", "Niccolò", "Zoe", "Matteo", "Beatrice", "Gabriele", "Anna")
SECOND_NAMES = ("Grazia", "Teresa", "Paolo", "Luisa", "Maria", "Pio")
SURNAMES = ("Rossi", "Russo", "Ferrari", "Esposito", "Bianchi", "Romano", "Colombo", "Ricci",
            "Marino", "Greco", "De Luca", "D'Angelo", "Galli", "Conti", "Mancini", "Fabbri")


def student(rng):
    name = rng.choice(FIRST_NAMES)
    if rng.random() < 0.2:
        name += " " + rng.choice(SECOND_NAMES)
    surname = rng.choice(SURNAMES)
    tenths = rng.randrange(301)
    score = str(tenths // 10) if tenths % 10 == 0 else f"{tenths // 10},{tenths % 10}"
    return rng.choice((
        f"{name};{score}",
        f"{surname} {name};{score}",
        f"{surname} {name} {score.replace(',', '.')}",
        f"{surname};{name};{score}",
        f"{surname},{name},{score}",
        f"{name}\t{score}",
    ))


def make_class(students):
    """Writes a header and the students, the same ones on every run; the other library's run
    may have written them already."""
    path = os.path.join(WORK, f"class-{students}")
    if not os.path.exists(path):
        rng = random.Random(students)
        with open(path, "wb") as f:
            f.write(b"Nome;Punti\n")
            f.write("".join(student(rng) + "\n" for _ in range(students)).encode())
    return path


# The same mapping for such lines in one awk program: the score is the number that ends the line,
# with a decimal comma or point; the name is what comes before it, each run of separators one
# space.
AWK_MAPPING = r"""
NR == 1 && !/[0-9]/ { next }
{
    match($0, /[0-9]+([.,][0-9]+)?$/)
    name = substr($0, 1, RSTART - 1)
    score = substr($0, RSTART)
    gsub(/[ \t;,]+/, " ", name)
    sub(/ $/, "", name)
    sub(/,/, ".", score)
    score += 0
    print "Lo studente " name " ha conseguito il risultato: " \
        (score <= 6 ? "negativo" : score <= 13 ? "incerto" : "positivo") " "
}
"""


def awk_version(awk):
    for option in (["-W", "version"], ["--version"]):
        done = subprocess.run([awk, *option], stdin=subprocess.DEVNULL, capture_output=True,
                              text=True)
        if done.returncode == 0 and done.stdout.strip():
            return done.stdout.splitlines()[0]
    return "version unknown"


def peak_rss(command, arguments):
    """Runs command once under GNU time; returns its peak RSS in bytes. Linux counts in a
    program's peak the peak of the memory it was started from, which for a program that Python
    starts is Python's own, several times the program's; GNU time starts it from a small one."""
    report = os.path.join(WORK, "peak")
    subprocess.run([TIME, "-f", "%M", "-o", report, command, *arguments],
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    with open(report) as f:
        return int(f.read().split()[-1]) * 1024


AWK, TIME = shutil.which("awk"), shutil.which("time")
if AWK is None or TIME is None:
    sys.exit(f"{LABEL}: the class needs awk and GNU time, and one is not installed")
print(f"\nA class, one student a line: the program (--classe FILE) against the same mapping in "
      f"one awk program,\nthe fastest of {CLASS_RUNS} runs each; awk is {AWK} = "
      f"{os.path.realpath(AWK)} ({awk_version(AWK)}).\n")
columns = ("students", "program s", "awk s", "/ awk", "program peak RSS MiB")
widths = [max(len(columns[0]), len(f"{CLASS_SIZES[-1]:,}")), *map(len, columns[1:])]
print("| " + " | ".join(c.rjust(w) for c, w in zip(columns, widths)) + " |")
print("|" + "|".join("-" * (w + 1) + ":" for w in widths) + "|")
classes = {}
for students in CLASS_SIZES:
    path = make_class(students)
    commands = {PROGRAM: ("--classe", path), AWK: (AWK_MAPPING, path)}

    # A comparison is fair only if both write the same sentences; the check warms the page cache.
    outputs = {}
    for command, arguments in commands.items():
        outputs[command] = os.path.join(WORK, f"sentences-{len(outputs)}")
        run(command, os.devnull, arguments, outputs[command])
    if not filecmp.cmp(outputs[PROGRAM], outputs[AWK], shallow=False):
        sys.exit(f"{LABEL}: the program and awk write different sentences for {path}")
    for output in outputs.values():
        os.remove(output)

    best = dict.fromkeys(commands, float("inf"))
    for _ in range(CLASS_RUNS):
        for command, arguments in commands.items():
            best[command] = min(best[command], run(command, os.devnull, arguments)[0])
    peak = max(peak_rss(PROGRAM, commands[PROGRAM]) for _ in range(CLASS_RUNS))
    classes[students] = best[PROGRAM] / best[AWK], peak
    cells = (f"{students:,}", f"{best[PROGRAM]:.3f}", f"{best[AWK]:.3f}",
             f"{best[PROGRAM] / best[AWK]:.2f}", f"{peak / MIB:.2f}")
    print("| " + " | ".join(c.rjust(w) for c, w in zip(cells, widths)) + " |")

SMALL, LARGE = CLASS_SIZES
to_awk, large_peak = classes[LARGE]
growth = large_peak - classes[SMALL][1]
print(f"\nFrom {SMALL:,} to {LARGE:,} students the peak RSS changes by "
      f"{growth / 1024:+,.0f} KiB.")
print(f"Targets at {LARGE:,} students: " + ", ".join((
    target("time <= 0.4 x awk", to_awk <= 0.4),
    target(f"peak RSS <= {SMALL:,} students' + 1 MiB", growth <= MIB))))
if missed:
    sys.exit(f"{LABEL}: missed {'; '.join(missed)}")
