#!/usr/bin/env bash
# skips.sh SOURCE BUILD PLATFORM: the whole suite of BUILD passes against the program built for
# PLATFORM, windows under Wine or arm64 under qemu-user, and the tests it skips there are exactly
# those of tests/PLATFORM-skips.txt.
check=$3-skips
source "$(dirname "$0")/check.sh"
source=$(cd "$1" && pwd -P) build=$2

case $3 in
windows)
    needs wine setarch
    wrapper=$source/tests/wine
    program=${VALUTAZIONE_EXE:-$source/build-windows/valutazione.exe}
    export VALUTAZIONE_TARGET=windows
    # Wine's first start would hold the suite's pipes open, so the prefix must be ready first.
    if [ ! -d "${WINEPREFIX:-/nonexistent}/drive_c/windows/system32" ]; then
        printf '%s: skipped, as WINEPREFIX names no Wine prefix made ready (CONTRIBUTING.md says how)\n' \
            "$check"
        exit "$skipped"
    fi
    ;;
qemu)
    needs qemu-aarch64-static
    wrapper=$source/tests/qemu
    program=${VALUTAZIONE_EXE:-$source/build-arm64/valutazione}
    ;;
*) fail "no platform $3: windows or qemu" ;;
esac
if [ ! -e "$program" ]; then
    printf '%s: skipped, as there is no %s to test (CONTRIBUTING.md says how to build it)\n' \
        "$check" "$program"
    exit "$skipped"
fi
list=$source/tests/$3-skips.txt

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The checks are left out: this one among them, and the others test no program.
VALUTAZIONE_PROGRAM=$wrapper ctest --test-dir "$build" --output-on-failure -LE checks \
    -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" >"$log" 2>&1 || fail "the suite failed under $3:"$'\n'"$(cat "$log")"
seen=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log" |
    sed 's/  # GetParam() = .*//' | sort)
skips=$(sed '/^#/d; /^$/d' "$list" | sort)
if [ "$seen" != "$skips" ]; then
    diff -u --label "$list" --label skipped <(printf '%s\n' "$skips") <(printf '%s\n' "$seen") >&2 || true
    fail "the tests skipped under $3 are not those of $list"
fi
printf '%s: the suite passed, and skipped only the tests of %s\n' "$check" "$list"
