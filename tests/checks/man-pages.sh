#!/usr/bin/env bash
# man-pages.sh SOURCE VERSION: both manual pages render without a warning, no wider than an
# 80-column terminal, and name VERSION.
check=man-pages
source "$(dirname "$0")/check.sh"
needs man groff
source=$1 version=$2

for page in "$source/man/valutazione.1" "$source/man/it/valutazione.1"; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l --warnings "$page" 2>&1 >/dev/null) ||
        fail "man could not render $page"
    [ -z "$warnings" ] || fail "$page renders with warnings:"$'\n'"$warnings"
    width=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | LC_ALL=C.UTF-8 wc -L)
    [ "$width" -le 80 ] || fail "$page has lines of $width columns on an 80-column terminal"
    grep -q "^\.TH VALUTAZIONE 1 [0-9-]* \"valutazione $version\"" "$page" ||
        fail "$page does not name version $version"
done
