#!/usr/bin/env bash
# install.sh SOURCE BUILD: an install of BUILD into a scratch prefix, where man finds both pages;
# the class command and the --csv command of both READMEs, taken from the files, run against it
# as they show them; then the uninstall target leaves the prefix as it was.
check=install
source "$(dirname "$0")/check.sh"
source "$(dirname "$0")/readme.sh"
needs man
source=$(cd "$1" && pwd -P) build=$(cd "$2" && pwd -P)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
# A folder that is there before the install stays after the uninstall.
mkdir -p "$prefix/share/man/man1"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    fail "cmake --install failed:"$'\n'"$(cat "$work/install.log")"
test -x "$prefix/bin/valutazione" || fail "bin/valutazione was not installed"
test -f "$prefix/share/doc/valutazione/copyright" || fail "the licence was not installed"
test -f "$prefix/share/doc/valutazione/changelog.gz" || fail "the install put no changelog.gz"
for lang in en it; do
    page=$(LC_ALL=C.UTF-8 MANPATH="$prefix/share/man" man -L "$lang" -w valutazione) ||
        fail "man -L $lang finds no installed page"
    want="$prefix/share/man/man1/valutazione.1.gz"
    [ "$lang" = en ] || want="$prefix/share/man/$lang/man1/valutazione.1.gz"
    [ "$page" = "$want" ] || fail "man -L $lang found $page"
done

# run_installed FOLDER COMMAND: COMMAND run by the shell in FOLDER, finding the installed program.
run_installed() {
    (cd "$1" && PATH="$prefix/bin:$PATH" sh -c "$2")
}

# The class command, on the class file that the README shows saved as a spreadsheet saves it,
# writes the results that the README shows, and nothing on standard error.
for readme in "${readme_classes[@]}"; do
    file=$source/${readme%%|*}
    heading=${readme#*|}
    command=$(class_command "$file" "$heading")
    name=$(class_file "$command")
    [ -n "$name" ] || fail "the class command of $file names no class file: $command"
    scratch=$(mktemp -d "$work/class.XXXXXX")
    spreadsheet "$file" "$heading" >"$scratch/$name"
    block "$file" "$heading" text 2 >"$scratch.expected"
    [ -s "$scratch.expected" ] || fail "$file shows no results of its class command under '$heading'"
    run_installed "$scratch" "$command" >"$scratch.written" 2>"$scratch.messages" ||
        fail "the class command of $file failed:"$'\n'"$(cat "$scratch.messages")"
    [ ! -s "$scratch.messages" ] || fail "the class command of $file said:"$'\n'"$(cat "$scratch.messages")"
    cmp -s "$scratch.expected" "$scratch.written" ||
        fail "the class command of $file wrote:"$'\n'"$(cat -A "$scratch.written")"
done

# The --csv command that both READMEs show, run on a real export of the register, gives the sheet
# back as the suite expects it.
export=libreoffice-assenze-punto-e-virgola-utf8
fixtures=$source/tests/fixtures
for file in "$source/README.md" "$source/README.it.md"; do
    command=$(grep -o '`valutazione --classe [^`]* --csv > risultati.csv`' "$file" | head -n 1 |
        tr -d '`') || true
    [ -n "$command" ] || fail "$file shows no --csv command"
    scratch=$(mktemp -d "$work/csv.XXXXXX")
    cp "$fixtures/$export.csv" "$scratch/$(class_file "$command")"
    status=0
    run_installed "$scratch" "$command" 2>"$scratch/said" || status=$?
    want=$(awk -F'\t' -v name="$export-csv" '$1 == name { print $3 }' "$fixtures/cases.tsv")
    [ "$status" = "$want" ] || fail "the --csv command of $file exited with $status, not $want"
    cmp -s "$fixtures/expected/$export-csv.out" "$scratch/risultati.csv" ||
        fail "the --csv command of $file wrote:"$'\n'"$(cat -A "$scratch/risultati.csv")"
    cmp -s "$fixtures/expected/$export-csv.err" "$scratch/said" ||
        fail "the --csv command of $file said:"$'\n'"$(cat "$scratch/said")"
done

cmake --build "$build" --target uninstall >"$work/uninstall.log" 2>&1 ||
    fail "the uninstall target failed:"$'\n'"$(cat "$work/uninstall.log")"
left=$(cd "$prefix" && find . | sort | tr '\n' ' ')
[ "$left" = ". ./share ./share/man ./share/man/man1 " ] ||
    fail "the uninstall left in the prefix: $left"
