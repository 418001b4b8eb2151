#!/usr/bin/env bash
# format.sh SOURCE: every C++ file of the program, the tests and the benchmark, headers included,
# is as clang-format writes it with the project's .clang-format.
check=format
source "$(dirname "$0")/check.sh"
needs clang-format
cd "$1"

find src tests bench -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0 |
    sort -z | xargs -0 clang-format --dry-run --Werror ||
    fail "the files above are not formatted: run clang-format -i on them"
