#!/usr/bin/env bash
# readme-run.sh SOURCE PROGRAM: README.md's run command is there, word for word, and the program
# it runs, given empty input, asks its two questions and writes the sentence of an empty answer.
check=readme-run
source "$(dirname "$0")/check.sh"
source=$1 program=$2

readme_run='cmake -S . -B build && cmake --build build && ./build/valutazione'
grep -qxF "$readme_run" "$source/README.md" || fail "README.md no longer holds: $readme_run"
out=$("$program" </dev/null) || fail "the README's run command failed"
want="Nome dello studente: Punti totalizzati: Lo studente  ha conseguito il risultato: negativo "
[ "${out##*$'\n'}" = "$want" ] || fail "the README's run command wrote: ${out##*$'\n'}"
