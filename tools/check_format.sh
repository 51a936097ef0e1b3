#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Fails when a tracked C++ file differs from what the committed .clang-format gives, naming the
# files and showing the first lines of the difference. Pass --fix to format them in place.
cd "$(dirname "$0")/.." || exit 1
CLANG_FORMAT=${CLANG_FORMAT:-clang-format-14}
command -v "$CLANG_FORMAT" >/dev/null 2>&1 || CLANG_FORMAT=clang-format
command -v "$CLANG_FORMAT" >/dev/null 2>&1 || { echo "check_format: clang-format is not installed" >&2; exit 2; }
files=$(git ls-files -- '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    echo "$files" | xargs "$CLANG_FORMAT" -i
    exit 0
fi
bad=0
for f in $files; do
    if ! "$CLANG_FORMAT" "$f" | cmp -s - "$f"; then
        [ $bad -eq 0 ] && echo "check_format: these files differ from .clang-format ($($CLANG_FORMAT --version | sed 's/.*version //')); run tools/check_format.sh --fix" >&2
        echo "  $f" >&2
        "$CLANG_FORMAT" "$f" | diff -u "$f" - | sed -n '3,12p' >&2
        bad=1
    fi
done
exit $bad
