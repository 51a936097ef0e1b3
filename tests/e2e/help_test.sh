#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# What the programs say about themselves: every program and adapter answers --version with the
# release's version, the door's --help and manual page name every CORVIDEX_* variable the door
# reads, the usages name every setting, and the manual pages' examples run as installed.
set -u
BUILD=${CORVIDEX_BUILD_DIR:?CORVIDEX_BUILD_DIR must name the build directory}
SRC=${CORVIDEX_SOURCE_DIR:?CORVIDEX_SOURCE_DIR must name the source directory}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

version=$(sed -n 's/^project(corvidex VERSION \([0-9.]*\).*/\1/p' "$SRC/CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt"

for p in corvidex64 corvidex32 corvset mkbbs bbscheck compat/pkzip compat/pkunzip compat/arj compat/dsz; do
  out=$("$BUILD/$p" --version 2>/dev/null)
  rc=$?
  [ $rc -eq 0 ] && grep -qE "(version|\)) $version\$" <<<"$out" || fail "$p --version: exit $rc, '$out'"
done

# The variables as the door's own sources spell them (CORVIDEX_COM and CORVIDEX_DRIVE_ take a
# port number or a drive letter), outside preprocessor lines.
help=$("$BUILD/corvidex64" --help 2>/dev/null) || fail "corvidex64 --help failed"
page=$(MANWIDTH=200 man -l "$SRC/man/corvidex.1" 2>/dev/null || cat "$SRC/man/corvidex.1")
names=$(cd "$SRC" && grep -rh '"CORVIDEX_' platform config host core settings download upload session apps |
  grep -v '^[[:space:]]*#' | grep -oE '"CORVIDEX_[A-Z0-9_]*' | tr -d '"' | sort -u)
[ -n "$names" ] || fail "found no CORVIDEX_ variable in the sources"
for n in $names; do
  grep -qF "$n" <<<"$help" || fail "corvidex64 --help does not name $n"
  grep -qF "$n" <<<"$page" || fail "corvidex.1 does not name $n"
done

out=$("$BUILD/mkbbs" --help 2>/dev/null)
rc=$?
[ $rc -eq 0 ] && grep -q "^usage: mkbbs" <<<"$out" || fail "mkbbs --help: exit $rc, stdout '$out'"
out=$("$BUILD/corvset" BAD 2>&1)
for setting in QWKE KEEP LOG; do
  grep -q "$setting" <<<"$out" || fail "corvset's usage does not name $setting: $out"
done

# The installed door finds its adapters by itself: no example sets PATH.
grep -n 'PATH=' "$SRC"/man/*.1 && fail "a manual page's example sets PATH"

if [ "$failures" -eq 0 ]; then
  echo "help e2e: passed"
  exit 0
fi
exit 1
