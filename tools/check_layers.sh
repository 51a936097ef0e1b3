#!/bin/sh
# Fails when a source file includes a folder its layer may not use: each folder may use the
# folders below it, never one above it or beside it. The build links each layer only to the
# layers below, but an include of a header alone (an inline function, a constant) would still
# compile; this catches it. Run from the top of the tree (or pass it as $1); `make test` runs it.
cd "${1:-.}" || exit 1

# What each folder may include besides itself (platform/ holds pc/ and tui/).
allowed() {
    case "$1" in
    platform) echo "" ;;
    compat | config | host) echo "platform" ;;
    core) echo "host config platform" ;;
    settings) echo "core host config platform" ;;
    download) echo "settings core host config platform" ;;
    upload) echo "download settings core host config platform" ;;
    session) echo "upload download settings core host config platform" ;;
    apps | tools) echo "*" ;;  # the programs; what they may link is the build's to say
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
    from=${file%%/*}
    may=$(allowed "$from")
    [ "$may" = "*" ] && continue
    for to in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"/]*\)\/.*/\1/p' "$file"); do
        [ "$to" = "$from" ] && continue
        case " $may " in
        *" $to "*) ;;
        *)
            echo "$file: includes $to/, which $from/ may not use"
            bad=1
            ;;
        esac
    done
done
[ $bad -eq 0 ] && echo "layers: every include goes to a folder below"
exit $bad
