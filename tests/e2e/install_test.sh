#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# `cmake --install` of the build into a temporary prefix: the programs run from there, the
# DOS-command adapters sit alone in their own directory and work from it, and every manual page
# renders without warnings.
set -u
BUILD=${CORVIDEX_BUILD_DIR:?CORVIDEX_BUILD_DIR must name the build directory}
WORK=$(mktemp -d /tmp/corvidex-install-XXXXXX)
PREFIX="$WORK/prefix"
COMPAT="$PREFIX/lib/corvidex/compat"
failures=0
trap 'rm -rf "$WORK"' EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 ||
  { cat "$WORK/install.log"; echo "FAIL: cmake --install"; exit 1; }

pages=(corvidex64 corvidex32 corvset mkbbs)
programs=(corvidex64 corvidex32 corvset mkbbs)
if [ -x "$BUILD/bbscheck" ]; then programs+=(bbscheck); pages+=(bbscheck); fi
for p in "${programs[@]}"; do
  [ -x "$PREFIX/bin/$p" ] || fail "bin/$p not installed"
done

# The adapters' directory holds the adapters and nothing else, so that putting it first on the
# doors' PATH shadows no other program.
want=$(cd "$BUILD/compat" && ls | sort | tr '\n' ' ')
got=$(cd "$COMPAT" 2>/dev/null && ls | sort | tr '\n' ' ')
[ -n "$want" ] && [ "$got" = "$want" ] || fail "compat directory holds '$got', want '$want'"
for a in pkzip pkunzip arj dsz; do
  [ -x "$COMPAT/$a" ] || fail "adapter $a not installed"
done

# The installed door in a directory without a BBS: the start-up refusal, exit code 0.
mkdir -p "$WORK/empty"
out=$(cd "$WORK/empty" && "$PREFIX/bin/corvidex64" LOCAL </dev/null 2>&1)
rc=$?
[ $rc -eq 0 ] || fail "corvidex64 without a BBS exited $rc"
grep -qF "Corvidex/QWK Error : Config.dat NOT FOUND." <<<"$out" || fail "no Config.dat message: $out"

# Both editions on an installed mkbbs demo: the main menu, then Q back to the BBS.
for edition in 64 32; do
  bbs="$WORK/bbs$edition"
  "$PREFIX/bin/mkbbs" --edition "$edition" "$bbs" >/dev/null || { fail "mkbbs --edition $edition"; continue; }
  out=$(cd "$bbs" && printf '1\nY\nQ' | CORVIDEX_TIME_SCALE=0.001 PATH="$COMPAT:$PATH" \
    "$PREFIX/bin/corvidex$edition" LOCAL 2>&1)
  grep -qF "Corvidex/QWK ${edition}Subs - Version 4.1" <<<"$out" || fail "corvidex$edition: no main menu"
  grep -qF "Returning to MY GREAT BBS ...." <<<"$out" || fail "corvidex$edition: Q did not return"
done

# The installed pkzip adapter packs every file, also names without a dot, through the real zip.
mkdir -p "$WORK/pack"
(cd "$WORK/pack" && : >HELLO && : >MESSAGES.DAT && : >control.dat &&
  PATH="$COMPAT:$PATH" pkzip -a MY_GREAT.QWK '*.*' >/dev/null 2>&1) || fail "installed pkzip failed"
members=$(unzip -Z1 "$WORK/pack/MY_GREAT.QWK" 2>/dev/null | sort | tr '\n' ' ')
[ "$members" = "HELLO MESSAGES.DAT control.dat " ] || fail "packet holds '$members'"

# corvset refuses clearly without a terminal.
out=$(cd "$WORK/empty" && "$PREFIX/bin/corvset" </dev/null 2>&1)
rc=$?
[ $rc -eq 3 ] && grep -q "terminal" <<<"$out" || fail "corvset without a terminal: exit $rc, '$out'"

if [ -x "$PREFIX/bin/bbscheck" ]; then
  "$PREFIX/bin/bbscheck" "$WORK/bbs64" >"$WORK/bbscheck.log" 2>&1 ||
    { fail "bbscheck on the demo BBS"; cat "$WORK/bbscheck.log"; }
fi

# Manual pages: found under the prefix by name, and rendered without warnings.
if command -v man >/dev/null; then
  for p in "${pages[@]}"; do
    file="$PREFIX/share/man/man1/$p.1"
    [ -f "$file" ] || { fail "page $p.1 not installed"; continue; }
    text=$(MANPAGER=cat MANWIDTH=80 man --warnings -l "$file" 2>"$WORK/warn")
    [ -s "$WORK/warn" ] && fail "man $p.1 warns: $(cat "$WORK/warn")"
    grep -q "^NAME" <<<"$text" && grep -q "$p" <<<"$text" || fail "man -l $p.1 shows no NAME"
    MANPAGER=cat man -M "$PREFIX/share/man" "$p" >/dev/null 2>&1 || fail "man -M does not find $p"
  done
elif command -v groff >/dev/null; then
  for p in "${pages[@]}"; do
    groff -man -Tutf8 -ww -z "$PREFIX/share/man/man1/$p.1" 2>"$WORK/warn" && [ ! -s "$WORK/warn" ] ||
      fail "groff warns on $p.1: $(cat "$WORK/warn")"
  done
else
  echo "SKIP: neither man nor groff is installed; the pages were not rendered"
fi

if [ "$failures" -eq 0 ]; then
  echo "install e2e: passed"
  exit 0
fi
exit 1
