#!/usr/bin/env bash
# complexity.sh SOURCE BUILD: no function of the program, in src/, has a cognitive complexity above
# 25, as clang-tidy counts it through the build's compile commands. Each one above is named.
check=complexity
source "$(dirname "$0")/check.sh"
needs clang-tidy
source=$(cd "$1" && pwd -P) build=$2
threshold=25

[ -f "$build/compile_commands.json" ] || fail "$build has no compile_commands.json"
config="{CheckOptions: [{key: readability-function-cognitive-complexity.Threshold, value: $threshold}]}"
report=$(mktemp)
trap 'rm -f "$report"' EXIT
# One clang-tidy a file, side by side; a header of src/ is read through every file that includes it.
find "$source/src" -type f -name '*.cpp' -print0 | sort -z |
    xargs -0 -n 1 -P "${CTEST_PARALLEL_LEVEL:-4}" clang-tidy --quiet -p "$build" \
        --checks='-*,readability-function-cognitive-complexity' --config="$config" \
        --header-filter="^$source/src/" >"$report" 2>&1 ||
    status=$?
# Only the warning of each function; clang-tidy's notes show where every increment comes from.
over=$(sed -n "s|^$source/\(src/[^:]*:[0-9]*\):[0-9]*: warning: function '\([^']*\)' has cognitive complexity of \([0-9]*\) (threshold $threshold).*|\1: \2: \3|p" \
    "$report" | sort -u -t: -k1,1 -k2,2n)
if [ -n "$over" ]; then
    printf 'functions with a cognitive complexity above %s (file:line: function: complexity):\n%s\n' \
        "$threshold" "$over" >&2
    fail "$(wc -l <<<"$over") functions are above $threshold; split each by job"
fi
[ "${status:-0}" = 0 ] || fail "clang-tidy failed:"$'\n'"$(cat "$report")"
