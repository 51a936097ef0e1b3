#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The door on an inherited socket (CORVIDEX_COM1=fd:N, socat holding the caller's end) for both
# editions: the main menu arrives on the line, the silent caller is sent back to the BBS by the
# idle time-out, and the door exits with code 0.
set -u
BUILD=${CORVIDEX_BUILD_DIR:?CORVIDEX_BUILD_DIR must name the build directory}
WORK=$(mktemp -d /tmp/corvidex-fdline-XXXXXX)
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL [$edition]: $*"; failures=$((failures + 1)); }

for edition in 64 32; do
  bbs="$WORK/bbs$edition"
  "$BUILD/mkbbs" --edition "$edition" "$bbs" >/dev/null || { fail "mkbbs"; continue; }
  out="$WORK/line$edition.out"
  rc_file="$WORK/rc$edition"
  # socat gives the door one end of a socket pair as descriptor 5 and copies the other to $out;
  # ignoreeof keeps the caller on line until the door itself leaves.
  (cd "$bbs" && CORVIDEX_TIME_SCALE=0.001 CORVIDEX_CONSOLE=none timeout 60 \
    socat -t1 STDIO,ignoreeof \
    "SYSTEM:'CORVIDEX_COM1=fd:5 $BUILD/corvidex$edition; echo \$? > $rc_file',fdin=5,fdout=5" \
    </dev/null >"$out") || fail "socat or the door did not finish"
  grep -aqF "(Select 1-6 or Q to Quit)>" "$out" || fail "no main-menu prompt on the line"
  grep -aqF "Corvidex/QWK ${edition}Subs - Version 4.1" "$out" || fail "no title on the line"
  [[ $(head -c1 "$out" | od -An -tu1 | tr -d ' ') == 12 ]] || fail "the screen does not start with a form feed"
  [[ -f $rc_file && $(cat "$rc_file") == 0 ]] || fail "exit code $(cat "$rc_file" 2>/dev/null)"
  [[ -z $(find "$bbs/TEMP" -type f) ]] || fail "work directory not emptied"
done

if ((failures == 0)); then echo "1 passed, 0 failed"; else echo "0 passed, 1 failed"; fi
((failures == 0))
