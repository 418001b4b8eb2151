"""Runs the benchmark that bench/run has built for one standard library: long names against
the textbook form and the floor, a typical run against the textbook form, then generated classes,
a list, a table and the table written back with --csv, against the same mapping written for mawk,
the table saved as UTF-16 against iconv to UTF-8 piped into mawk, and the table as a workbook
against the same table as CSV and against ssconvert then the program. Prints its results as
Markdown, which bench/run puts in bench/README.md."""

import filecmp
import os
import random
import re
import shutil
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import workbook  # noqa: E402 (bench/workbook.py)

LABEL, PROGRAM, TEXTBOOK, FLOOR, WORK = sys.argv[1:6]
SIZES_MIB = (16, 64, 256)
RUNS = 3  # of each command on each size, taken in turn; the fastest run counts
TYPICAL_RUNS = 300
# The typical run is mostly the loading and relocation of the C++ runtime. Built with immediate
# binding, as the program is, the loader also looks up every library function that a binary may
# call before main starts, about 900 instructions each: that part grows with what the program can
# do, not with what a run does, which is why on Linux the class is a module that only a class
# loads. The target from main on is the work of the run, and the program may take this much more
# than the textbook form there: the target is there to catch a real regression, not to make the
# code bend around a lookup. Both counts are printed, and the whole run has a target too: what the
# program links and binds at every start is paid by every dialogue.
INSTRUCTION_MARGIN = 0.005
WHOLE_RUN_MARGIN = 0.01
CLASS_SIZES = (1_000, 1_000_000)  # students; the targets are set at the largest
# Pairs of runs on each class, the program then its peer; the median counts. A pair runs both under
# the same load, so the ratio of a pair is steadier than either time.
CLASS_PAIRS = 11
PEAK_RUNS = 5  # of the program under GNU time on each class; the largest peak counts
MIB = 1 << 20


def fail(message):
    """Stops the benchmark on a fault of its own, with status 3: 1 is for a missed target."""
    print(message, file=sys.stderr)
    sys.exit(3)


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
        fail(f"{command} failed: {' '.join(arguments[-3:]) if arguments else input_path}")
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


print(f"\n### {LABEL}\n")
print(f"Long names, each followed by ` 14`: the fastest of {RUNS} runs of each, taken in turn.\n")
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
      f"as long.\n")
print(f"Targets at {LARGEST} MiB: " + ", ".join((
    target("time <= 1.25 x textbook", to_textbook <= 1.25),
    target("peak RSS <= 2.2 x name", rss_ratio <= 2.2),
    target(f"{longer:g} x the name in <= {1.25 * longer:g} x the time",
           growth <= 1.25 * longer))) + ".")

typical = os.path.join(WORK, "typical")
with open(typical, "wb") as f:
    f.write(b"Mario 14\n")
times = {PROGRAM: [], TEXTBOOK: []}
for _ in range(TYPICAL_RUNS):
    for command in (PROGRAM, TEXTBOOK):
        times[command].append(run(command, typical)[0])
print(f'\nA typical run ("Mario 14"): the median time of {TYPICAL_RUNS} runs of each, taken in '
      f'turn, and the instructions\ncounted by callgrind, in all and from `main` on.\n')
print("| binary | median ms | instructions in all | from main on |")
print("|--------|----------:|--------------------:|-------------:|")
counts, wholes = {}, {}
for label, command in (("program", PROGRAM), ("textbook form", TEXTBOOK)):
    whole = part = None
    if shutil.which("valgrind"):
        whole = instructions(command, typical)
        part = instructions(command, typical, from_main=True)
    wholes[command], counts[command] = whole, part
    print(f"| {label} | {sorted(times[command])[TYPICAL_RUNS // 2] * 1e3:.3f} | "
          f"{f'{whole:,}' if whole else 'not counted'} | "
          f"{f'{part:,}' if part else 'not counted'} |")
print()
if all((wholes.get(PROGRAM), wholes.get(TEXTBOOK), counts.get(PROGRAM), counts.get(TEXTBOOK))):
    print(f"The program takes {wholes[PROGRAM] / wholes[TEXTBOOK]:.3f} times the textbook form's "
          f"instructions in all, {counts[PROGRAM] / counts[TEXTBOOK]:.3f} from `main` on. "
          "Targets: " + ", ".join((
              target(f"in all, at most {WHOLE_RUN_MARGIN:.0%} more instructions than the textbook "
                     "form", wholes[PROGRAM] <= (1 + WHOLE_RUN_MARGIN) * wholes[TEXTBOOK]),
              target(f"from main on, at most {INSTRUCTION_MARGIN:.1%} more",
                     counts[PROGRAM] <= (1 + INSTRUCTION_MARGIN) * counts[TEXTBOOK]))) + ".")
else:
    print("Instructions: " + target("counted by callgrind (valgrind failed)", False) + ".")

# A class comes in four runs: a list typed by hand, a table exported by a spreadsheet, the same
# table written back as a sheet with --csv, and the table saved as UTF-16. Each is written in the
# work folder from a fixed seed, every row valid, so that each student gets a sentence, or a
# Risultato cell, from both the program and its peer.
FIRST_NAMES = ("Mario", "Maria", "Giulia", "Luca", "Chiara", "Francesco", "Sofia", "Alessandro",
               "Aurora", "Lorenzo", "Niccolò", "Zoe", "Matteo", "Beatrice", "Gabriele", "Anna")
SECOND_NAMES = ("Grazia", "Teresa", "Paolo", "Luisa", "Maria", "Pio")
SURNAMES = ("Rossi", "Russo", "Ferrari", "Esposito", "Bianchi", "Romano", "Colombo", "Ricci",
            "Marino", "Greco", "De Luca", "D'Angelo", "Galli", "Conti", "Mancini", "Fabbri")


def score_text(rng):
    """A score from 0 to 30 as teachers write one, with a decimal comma: one in eight with six
    decimals, as a mean or a weighted sum leaves it (`13,000001`: seven or more digits, which
    take the program's long path), three in eight whole points, two in eight half points, one in
    eight quarter points and one in eight tenths. Six decimals never round, in single precision,
    onto the other side of a threshold, so that awk, which reads a double, gives the same word."""
    kind = rng.randrange(8)
    whole = rng.randrange(31) if kind else rng.randrange(30)
    if kind == 0:
        return f"{whole},{rng.randrange(1_000_000):06d}"
    if kind <= 3 or whole == 30:
        return str(whole)
    if kind <= 5:
        return f"{whole},5"
    if kind == 6:
        return f"{whole},{rng.choice(('25', '75'))}"
    return f"{whole},{rng.randrange(1, 10)}"


def name_and_score(rng):
    """A first name, sometimes two, a surname, and a score."""
    name = rng.choice(FIRST_NAMES)
    if rng.random() < 0.2:
        name += " " + rng.choice(SECOND_NAMES)
    return name, rng.choice(SURNAMES), score_text(rng)


def list_line(rng, first=False):
    """A line of a list, as people type one: one- and two-word names, separated by spaces,
    semicolons, commas or a tab, with a decimal comma or point. The first line, which decides
    that the class is a list, has only spaces: one with a semicolon, a tab or a comma between
    non-digits would decide a table."""
    name, surname, score = name_and_score(rng)
    spaced = f"{surname} {name} {score.replace(',', '.')}"
    return (spaced if first else rng.choice((
        f"{name};{score}",
        f"{surname} {name};{score}",
        spaced,
        f"{surname};{name};{score}",
        f"{surname},{name},{score}",
        f"{name}\t{score}",
    ))) + "\n"


def table_row(rng):
    name, surname, score = name_and_score(rng)
    return f"{surname};{name};{score};{rng.randrange(41)}\r\n"


TABLE_HEAD = "Registro di classe 3B;;;\r\n;;;\r\nCognome;Nome;Punti;Assenze\r\n"
# A list starts with a header of words, a title that decides nothing, which both the program and
# awk skip; its first student's line, which decides the form, has only spaces. A table starts as a
# spreadsheet exports one: a title, an empty row, then the header. Saved as Unicode text, as
# Excel saves a sheet, it is UTF-16 in little-endian order with a byte-order mark, its cells
# separated by tabs.
CLASS_SHAPES = {
    "list": ("Nome Punti\n", list_line, "utf-8"),
    "table": (TABLE_HEAD, table_row, "utf-8"),
    "utf16": (TABLE_HEAD.replace(";", "\t"), lambda rng: table_row(rng).replace(";", "\t"),
              "utf-16"),
}


def make_class(shape, students):
    """Writes the class, the same students on every run; the other library's run may have written
    it already."""
    path = os.path.join(WORK, f"{shape}-{students}")
    if not os.path.exists(path):
        head, row, encoding = CLASS_SHAPES[shape]
        rng = random.Random(students)
        with open(path, "wb") as f:
            rows = [row(rng, True) if shape == "list" else row(rng)]
            rows.extend(row(rng) for _ in range(students - 1))
            f.write((head + "".join(rows)).encode(encoding))
    return path


# The same mapping for each run in one awk program. In a list, the score is the number that ends
# the line, with a decimal comma or point, and the name is what comes before it, each run of
# separators one space. In a table, the columns are those of its header, and what comes before
# the header is no student; the sheet is written back with the line ends of the platform and the
# Risultato cell after the score, and, as the program quotes them, the title and the scores with a
# decimal comma in quotes.
AWK_RESULT = '(score <= 6 ? "negativo" : score <= 13 ? "incerto" : "positivo")'
AWK_LIST = r"""
NR == 1 && !/[0-9]/ { next }
{
    match($0, /[0-9]+([.,][0-9]+)?$/)
    name = substr($0, 1, RSTART - 1)
    score = substr($0, RSTART)
    gsub(/[ \t;,]+/, " ", name)
    sub(/ $/, "", name)
    sub(/,/, ".", score)
    score += 0
    print "Lo studente " name " ha conseguito il risultato: " RESULT " "
}
""".replace("RESULT", AWK_RESULT)
AWK_TABLE = r"""
!header { header = $1 == "Cognome"; next }
{
    score = $3
    sub(/,/, ".", score)
    score += 0
    print "Lo studente " $1 " " $2 " ha conseguito il risultato: " RESULT " "
}
""".replace("RESULT", AWK_RESULT)
AWK_CSV = r"""
{ sub(/\r$/, "") }
!header {
    header = $1 == "Cognome"
    print header ? $1 ";" $2 ";" $3 ";Risultato;" $4 : \
        $1 == "" ? $0 : "\"" $1 "\"" substr($0, length($1) + 1)
    next
}
{
    score = $3
    sub(/,/, ".", score)
    written = score == $3 ? $3 : "\"" $3 "\""
    score += 0
    print $1 ";" $2 ";" written ";" RESULT ";" $4
}
""".replace("RESULT", AWK_RESULT)

AWK, TIME, ICONV = shutil.which("mawk"), shutil.which("time"), shutil.which("iconv")
if AWK is None or TIME is None or ICONV is None:
    fail(f"{LABEL}: the class needs mawk, GNU time and iconv, and one is not installed")
# Each run's name, its class, the program's arguments after --classe FILE, its peer (a pipeline,
# a command a stage, the class's path given to the first), what the peer is called in the tables,
# and the target: the program's time at most this much of its peer's.
CLASS_RUNS = (
    ("list", "list", (), ((AWK, AWK_LIST),), "mawk", 0.20),
    ("table", "table", (), ((AWK, "-F;", AWK_TABLE),), "mawk", 0.20),
    ("--csv", "table", ("--csv",), ((AWK, "-F;", AWK_CSV),), "mawk", 0.20),
    ("UTF-16", "utf16", (), ((ICONV, "-f", "UTF-16", "-t", "UTF-8"), (AWK, "-F\t", AWK_TABLE)),
     "iconv | mawk", 0.22),
)


def run_pipeline(stages, output_path):
    """Runs the commands of stages, each piped into the next, the first reading nothing, the last
    writing output_path; returns the seconds until the last has ended."""
    with open(os.devnull, "rb") as stdin, open(output_path, "wb") as stdout:
        start = time.perf_counter()
        pids, reading = [], stdin.fileno()
        for i, stage in enumerate(stages):
            last = i == len(stages) - 1
            if not last:
                next_reading, writing = os.pipe()
            else:
                next_reading, writing = None, stdout.fileno()
            pids.append(os.posix_spawn(stage[0], list(stage), os.environ, file_actions=[
                (os.POSIX_SPAWN_DUP2, reading, 0), (os.POSIX_SPAWN_DUP2, writing, 1)]))
            if reading != stdin.fileno():
                os.close(reading)
            if not last:
                os.close(writing)
                reading = next_reading
        statuses = [os.waitpid(pid, 0)[1] for pid in pids]
        seconds = time.perf_counter() - start
    if any(os.waitstatus_to_exitcode(status) != 0 for status in statuses):
        fail(f"{' | '.join(stage[0] for stage in stages)} failed")
    return seconds


def awk_version(awk):
    done = subprocess.run([awk, "-W", "version"], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True)
    lines = (done.stdout or done.stderr).splitlines()
    return lines[0] if lines else "version unknown"


def peak_rss(command, arguments, output_path):
    """Runs command once under GNU time; returns its peak RSS in bytes. Linux counts in a
    program's peak the peak of the memory it was started from, which for a program that Python
    starts is Python's own, several times the program's; GNU time starts it from a small one."""
    report = os.path.join(WORK, "peak")
    with open(output_path, "wb") as output:
        subprocess.run([TIME, "-f", "%M", "-o", report, command, *arguments],
                       stdin=subprocess.DEVNULL, stdout=output, check=True)
    with open(report) as f:
        return int(f.read().split()[-1]) * 1024


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


print(f"\nA class: the program (`--classe FILE`) against its peer doing the same mapping, mawk "
      f"({awk_version(AWK)}) in one\nprogram, or for UTF-16 `iconv -f UTF-16 -t UTF-8 FILE` piped "
      f"into it; both write to a file. The median of\n{CLASS_PAIRS} pairs, each the program then "
      f"its peer, and the lowest and the highest of the pairs' ratios.\n")
columns = ("run", "students", "program s", "peer", "peer s", "/ peer", "/ peer range",
           "peak RSS MiB")
widths = [max(len(columns[0]), 6), max(len(columns[1]), len(f"{CLASS_SIZES[-1]:,}")),
          len(columns[2]), len("iconv \\| mawk"), *map(len, columns[4:])]
widths[6] = max(widths[6], len("0.00 to 0.00"))
LEFT = (0, 3)
print("| " + " | ".join(c.ljust(w) if i in LEFT else c.rjust(w)
                        for i, (c, w) in enumerate(zip(columns, widths))) + " |")
print("|" + "|".join(("-" * (w + 2)) if i in LEFT else ("-" * (w + 1) + ":")
                     for i, w in enumerate(widths)) + "|")
output = os.path.join(WORK, "output")
classes = {}
for name, shape, program_arguments, peer, peer_name, _ in CLASS_RUNS:
    for students in CLASS_SIZES:
        path = make_class(shape, students)
        arguments = ("--classe", path, *program_arguments)
        pipelines = {"program": ((PROGRAM, *arguments),),
                     "peer": ((*peer[0], path), *peer[1:])}

        # A comparison is fair only if both write the same bytes; the check warms the page cache.
        outputs = {}
        for key, stages in pipelines.items():
            outputs[key] = os.path.join(WORK, f"check-{key}")
            run_pipeline(stages, outputs[key])
        if not filecmp.cmp(outputs["program"], outputs["peer"], shallow=False):
            fail(f"{LABEL}: the program and {peer_name} write different bytes for {name} on "
                     f"{path}")
        for path_written in outputs.values():
            os.remove(path_written)

        times = {key: [] for key in pipelines}
        for _ in range(CLASS_PAIRS):
            for key, stages in pipelines.items():
                times[key].append(run_pipeline(stages, output))
        ratios = [p / a for p, a in zip(times["program"], times["peer"])]
        peak = max(peak_rss(PROGRAM, arguments, output) for _ in range(PEAK_RUNS))
        os.remove(output)
        classes[name, students] = median(ratios), peak
        cells = (name, f"{students:,}", f"{median(times['program']):.3f}",
                 peer_name.replace("|", "\\|"),
                 f"{median(times['peer']):.3f}", f"{median(ratios):.3f}",
                 f"{min(ratios):.2f} to {max(ratios):.2f}", f"{peak / MIB:.2f}")
        print("| " + " | ".join(c.ljust(w) if i in LEFT else c.rjust(w)
                                for i, (c, w) in enumerate(zip(cells, widths))) + " |")


SMALL, LARGE = CLASS_SIZES
print()
for name, *_, peer_name, most in CLASS_RUNS:
    to_peer, large_peak = classes[name, LARGE]
    growth = large_peak - classes[name, SMALL][1]
    print(f"- {name}, {LARGE:,} students: {to_peer:.3f} of `{peer_name}`'s time, and the peak RSS "
          f"changes by {growth / 1024:+,.0f} KiB from {SMALL:,}; targets: " + ", ".join((
              target(f"{name} time <= {most:g} x `{peer_name}`", to_peer <= most),
              target(f"{name} peak RSS <= {SMALL:,} students' + 1 MiB", growth <= MIB))) + ".")

# The table's class as a workbook, .xlsx and .ods, written by bench/workbook.py from the same CSV:
# the program on the workbook against the program on the CSV, and against what a user without it
# would do, Gnumeric's ssconvert to CSV and then the program on that.
WORKBOOK_FORMATS = ("xlsx", "ods")
WORKBOOK_TO_CSV = 3.0  # the program's time on the workbook at most this much of its time on the CSV
WORKBOOK_TO_CONVERTER = 0.1  # and at most this much of the converter's and the program's
WORKBOOK_PEAK_SLACK = 4 * MIB  # a million students' peak within this of a thousand's
CONVERTER_RUNS = 3  # ssconvert takes seconds on a million; the median counts
SSCONVERT = shutil.which("ssconvert")


def make_workbook(form, students):
    """Writes the table's class as a workbook; the other library's run may have written it."""
    path = os.path.join(WORK, f"table-{students}.{form}")
    if not os.path.exists(path):
        workbook.write(make_class("table", students), path)
    return path


def converter_seconds(path):
    """The median time of ssconvert writing path as CSV, kept in the work folder for the other
    library's run, which would measure the same program; returns it and the CSV."""
    converted, kept = path + ".csv", path + ".ssconvert-seconds"
    if not os.path.exists(kept):
        times = []
        for _ in range(CONVERTER_RUNS):
            start = time.perf_counter()
            subprocess.run([SSCONVERT, path, converted], check=True, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           env={**os.environ, "LC_ALL": "C.UTF-8"})
            times.append(time.perf_counter() - start)
        with open(kept, "w") as f:
            f.write(repr(median(times)))
    with open(kept) as f:
        return float(f.read()), converted


def sentences(path):
    """The program's standard output on path, its exit status and its standard error."""
    done = subprocess.run([PROGRAM, "--classe", path], stdin=subprocess.DEVNULL,
                          capture_output=True)
    return done.stdout, done.returncode, done.stderr.decode(errors="replace").strip()


print(f"\nA workbook: the program on the table's class saved as a workbook by bench/workbook.py, "
      f"against the program\non the same class as CSV (the median of {CLASS_PAIRS} pairs, and "
      f"the range of their ratios), and against\nssconvert to CSV then the program (the median "
      f"of {CONVERTER_RUNS} conversions plus the program's median on the result).\n")
columns = ("form", "students", "program s", "CSV s", "/ CSV", "/ CSV range", "converter s",
           "/ converter", "peak RSS MiB")
widths = [max(len(columns[0]), 4), max(len(columns[1]), len(f"{CLASS_SIZES[-1]:,}")),
          *map(len, columns[2:])]
widths[5] = max(widths[5], len("000.00 to 000.00"))
print("| " + " | ".join(c.ljust(w) if i == 0 else c.rjust(w)
                        for i, (c, w) in enumerate(zip(columns, widths))) + " |")
print("|" + "|".join(("-" * (w + 2)) if i == 0 else ("-" * (w + 1) + ":")
                     for i, w in enumerate(widths)) + "|")
workbooks = {}
for form in WORKBOOK_FORMATS:
    for students in CLASS_SIZES:
        table = make_class("table", students)
        path = make_workbook(form, students)
        # The program must give the workbook's class the sentences it gives the CSV's.
        expected, read = sentences(table), sentences(path)
        if read[1] != 0:
            print(f"| {form.ljust(widths[0])} | {f'{students:,}'.rjust(widths[1])} | not measured: "
                  f"{read[2] or f'exit status {read[1]}'} |")
            workbooks[form, students] = None
            continue
        if read != expected:
            fail(f"{LABEL}: the program gives {path} other sentences than {table}")
        converter, converted = converter_seconds(path)
        if sentences(converted) != expected:
            fail(f"{LABEL}: the program gives ssconvert's {converted} other sentences than "
                     f"{table}")
        commands = {path: ("--classe", path), table: ("--classe", table),
                    converted: ("--classe", converted)}
        times = {key: [] for key in commands}
        for _ in range(CLASS_PAIRS):
            for key, arguments in commands.items():
                times[key].append(run(PROGRAM, os.devnull, arguments, output)[0])
        ratios = [w / c for w, c in zip(times[path], times[table])]
        to_converter = median(times[path]) / (converter + median(times[converted]))
        peak = max(peak_rss(PROGRAM, commands[path], output) for _ in range(PEAK_RUNS))
        os.remove(output)
        workbooks[form, students] = median(ratios), to_converter, peak
        cells = (form, f"{students:,}", f"{median(times[path]):.3f}",
                 f"{median(times[table]):.3f}", f"{median(ratios):.2f}",
                 f"{min(ratios):.2f} to {max(ratios):.2f}",
                 f"{converter + median(times[converted]):.3f}", f"{to_converter:.3f}",
                 f"{peak / MIB:.2f}")
        print("| " + " | ".join(c.ljust(w) if i == 0 else c.rjust(w)
                                for i, (c, w) in enumerate(zip(cells, widths))) + " |")

print()
for form in WORKBOOK_FORMATS:
    if workbooks[form, LARGE] is None or workbooks[form, SMALL] is None:
        print(f"- .{form}: " + target(f".{form} read by the program", False) + ".")
        continue
    to_csv, to_converter, large_peak = workbooks[form, LARGE]
    growth = large_peak - workbooks[form, SMALL][2]
    print(f"- .{form}, {LARGE:,} students: the peak RSS changes by {growth / 1024:+,.0f} KiB "
          f"from {SMALL:,}; targets: " + ", ".join((
              target(f".{form} time <= {WORKBOOK_TO_CSV:g} x CSV", to_csv <= WORKBOOK_TO_CSV),
              target(f".{form} time <= {WORKBOOK_TO_CONVERTER:g} x ssconvert and the program",
                     to_converter <= WORKBOOK_TO_CONVERTER),
              target(f".{form} peak RSS <= {SMALL:,} students' + {WORKBOOK_PEAK_SLACK // MIB} MiB",
                     growth <= WORKBOOK_PEAK_SLACK))) + ".")
print()
if missed:
    print(f"{LABEL}: missed {'; '.join(missed)}.")
    sys.exit(1)
print(f"{LABEL}: every target was met.")
