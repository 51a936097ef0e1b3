#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Fails when a layer's library needs a symbol that only a library above it (or beside it)
# defines. The programs link every layer, so such a call can still link when the object that
# defines it is pulled in for another reason; this looks at each library on its own.
#   tools/check_links.sh BUILD_DIR
cd "${1:?build directory}" || exit 1
command -v nm >/dev/null || { echo "links: nm not found"; exit 1; }

work=$(mktemp -d /tmp/corvidex-links-XXXXXX) || exit 1
trap 'rm -rf "$work"' EXIT

# The names a library defines (or needs: -u), one a line, sorted.
symbols() {
    nm -P "$2" "$1" 2>/dev/null | awk 'NF >= 2 && $1 !~ /:$/ { print $1 }' | sort -u
}

# library, then the libraries it may use; the door's layers once per edition.
layers() {
    echo "corvidex_pc"
    echo "corvidex_platform corvidex_pc"
    echo "corvidex_tui corvidex_platform corvidex_pc"
    echo "corvidex_config corvidex_platform corvidex_pc"
    echo "corvset_lib corvidex_config corvidex_tui corvidex_platform corvidex_pc"
    echo "corvidex_compat corvidex_platform corvidex_pc"
    for e in 64 32; do
        below="corvidex_config corvidex_platform corvidex_pc"
        echo "corvidex_host$e corvidex_platform corvidex_pc"
        below="corvidex_host$e $below"
        for layer in core settings download upload session; do
            echo "corvidex_$layer$e $below"
            below="corvidex_$layer$e $below"
        done
        echo "corvidex_bbsgen$e corvidex_host$e corvidex_config corvidex_platform corvidex_pc"
    done
}

layers | while read -r lib below; do
    [ -f "lib$lib.a" ] || { echo "links: no lib$lib.a"; echo 1 >"$work/bad"; continue; }
    symbols "lib$lib.a" --defined-only >"$work/def.$lib"
done
[ -f "$work/bad" ] && exit 1
cat "$work"/def.* | sort -u >"$work/def.all"

bad=0
layers >"$work/layers"
while read -r lib below; do
    : >"$work/ok"
    cat "$work/def.$lib" >>"$work/ok"
    for b in $below; do cat "$work/def.$b" >>"$work/ok"; done
    sort -u "$work/ok" -o "$work/ok"
    # Needed here, defined by some layer of the project, but by none this one may use.
    symbols "lib$lib.a" -u | comm -23 - "$work/ok" | comm -12 - "$work/def.all" >"$work/up"
    if [ -s "$work/up" ]; then
        bad=1
        sed "s/^/$lib needs a layer above: /" "$work/up" | c++filt | head -20
    fi
done <"$work/layers"
[ $bad -eq 0 ] && echo "links: every layer needs only the layers below it"
exit $bad
