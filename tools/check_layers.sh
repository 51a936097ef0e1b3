#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Fails when a source file includes a folder its layer may not use: each folder may use the
# folders below it, never one above it or beside it. The build links each layer only to the
# layers below, but an include of a header alone (an inline function, a constant) would still
# compile; this catches it. Run from the top of the tree (or pass it as $1); `make test` runs it.
cd "${1:-.}" || exit 1

# The layer of a path: platform/pc/ and platform/tui/ are layers of their own, as are the
# programs in apps/ and each tool in tools/.
layer_of() {
    case "$1" in
    platform/pc/*) echo "platform/pc" ;;
    platform/tui/*) echo "platform/tui" ;;
    apps/corvset_main.cpp) echo "apps/corvset" ;;
    apps/*) echo "apps/door" ;;
    tools/*/*) echo "$1" | cut -d/ -f1-2 ;;
    *) echo "${1%%/*}" ;;
    esac
}

# What each layer may include besides itself, from the bottom up: the virtual PC, the DOS
# services on it, the text-window kit; the configuration file and screens, the adapters, the
# host's files; the door's layers; the programs. A header named whole is one file of a layer
# that the layer may not use otherwise.
allowed() {
    case "$1" in
    platform/pc) echo "" ;;
    platform) echo "platform/pc" ;;
    platform/tui) echo "platform platform/pc" ;;
    config) echo "platform/tui platform platform/pc" ;;
    compat | host) echo "platform platform/pc" ;;
    core) echo "host config platform platform/pc" ;;
    settings) echo "core host config platform platform/pc" ;;
    download) echo "settings core host config platform platform/pc" ;;
    upload) echo "download settings core host config platform platform/pc" ;;
    session) echo "upload download settings core host config platform platform/pc" ;;
    apps/door) echo "session host/edition.h" ;;
    apps/corvset) echo "config" ;;
    tools/mkbbs) echo "host config platform platform/pc download/qwk_layout.h" ;;
    tools/bbscheck) echo "host platform platform/pc" ;;
    *) echo "?" ;;
    esac
}

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    files=$(git ls-files -- '*.cpp' '*.h')
else
    files=$(find . -name '*.cpp' -o -name '*.h' | sed 's#^\./##')
fi

bad=0
for file in $(printf '%s\n' "$files" | grep -v '^tests/\|^bench/\|^fuzz/\|^build'); do
    [ -f "$file" ] || continue
    from=$(layer_of "$file")
    may=$(allowed "$from")
    for inc in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\/[^"]*\)".*/\1/p' "$file"); do
        to=$(layer_of "$inc")
        [ "$to" = "$from" ] && continue
        case " $may " in
        *" $to "* | *" $inc "*) ;;
        *)
            echo "$file: includes $inc, which $from/ may not use"
            bad=1
            ;;
        esac
    done
done
# The running door's state is session/'s: below it every function gets the state it reads
# passed in. An include of session/running_door.h from below already fails above; this also
# catches a declaration of the global of its own (extern DoorState door;) below session/.
for file in $(printf '%s\n' "$files" | grep -v '^tests/\|^bench/\|^fuzz/\|^build\|^session/\|^apps/'); do
    [ -f "$file" ] || continue
    if grep -qE '^(extern[[:space:]]+)?DoorState[[:space:]]+door[[:space:]]*[;={]' "$file"; then
        echo "$file: names the running door's state, which only session/ and apps/ may read"
        bad=1
    fi
done
[ $bad -eq 0 ] && echo "layers: every include goes to a folder below"
exit $bad
