# The commands and examples that the READMEs show, taken from the files themselves, for the checks
# that run them. Sourced; the caller defines fail.

# block FILE HEADING TAG N: the Nth fenced block tagged TAG in the section under HEADING.
block() {
    awk -v heading="$2" -v tag="$3" -v n="$4" '
        /^## / { inside = ($0 == heading) }
        inside && !fenced && $0 == "```" tag { fenced = 1; count++; next }
        fenced && /^```$/ { fenced = 0; next }
        fenced && count == n { print }
    ' "$1"
}

# spreadsheet FILE HEADING: the class file shown under HEADING in FILE, which must be a spreadsheet
# export with a header and a decimal comma, as an Italian spreadsheet saves it: with a UTF-8
# byte-order mark, CR LF line ends, and an empty row.
spreadsheet() {
    local shown
    shown=$(block "$1" "$2" text 1)
    [ "${shown%%$'\n'*}" = "Nome;Punti" ] && grep -q '^[^;]*;[0-9]*,[0-9]' <<<"$shown" ||
        fail "$1 shows no class with the header Nome;Punti and a decimal comma under '$2'"
    awk 'NR == 1 { printf "\357\273\277" } NR == 3 { printf ";\r\n" } { printf "%s\r\n", $0 }' <<<"$shown"
}

# class_command FILE HEADING: the class command under HEADING in FILE, one line, which FILE must
# also show with the results sent to risultati.txt.
class_command() {
    local command
    command=$(block "$1" "$2" sh 1)
    [ -n "$command" ] && [ "$command" = "${command%%$'\n'*}" ] ||
        fail "$1 has no class command of one line under '$2'"
    grep -qF "\`$command > risultati.txt\`" "$1" || fail "$1 does not show: $command > risultati.txt"
    printf '%s\n' "$command"
}

# class_file COMMAND: the name that COMMAND gives after --classe.
class_file() {
    awk '{ for (i = 1; i < NF; i++) if ($i == "--classe") print $(i + 1) }' <<<"$1"
}

# The READMEs and the heading of the section where each shows a whole class.
readme_classes=("README.md|## A whole class" "README.it.md|## Una classe intera")
