#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Which folder of the tree includes which: one line per pair, "from -> to (count)", counting the
# #include "folder/..." lines of the sources. Run from the top of the tree (or pass it as $1).
cd "${1:-.}" || exit 1
git ls-files -- '*.cpp' '*.h' 2>/dev/null | grep -v '^tests/\|^bench/\|^fuzz/' |
while read -r file; do
    from=$(dirname "$file" | cut -d/ -f1-2 | sed 's#^platform/.*#platform#')
    sed -n 's/^#include "\([^"/]*\)\/.*/\1/p' "$file" | while read -r to; do
        [ "$from" = "$to" ] || echo "$from -> $to"
    done
done | sort | uniq -c | awk '{ printf "%-10s -> %-10s (%d)\n", $2, $4, $1 }'
