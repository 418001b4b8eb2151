# What every check shares. Sourced.
set -euo pipefail

# CTest counts this status as a skip (SKIP_RETURN_CODE), not as a failure.
skipped=77

fail() {
    printf '%s: %s\n' "$check" "$*" >&2
    exit 1
}

# needs TOOL...: skips the check, saying which tool is missing, unless every TOOL is installed.
needs() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            printf '%s: skipped, as %s is not installed\n' "$check" "$tool"
            exit "$skipped"
        fi
    done
}
