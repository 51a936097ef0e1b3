#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The guide's scripts for CONFIG.DAT and NEXTERN.DAT: bad arguments are refused with a message
# and exit code 2, leaving the file as it was; a good call changes only its entry's bytes.
set -u
BUILD=${CORVIDEX_BUILD_DIR:?CORVIDEX_BUILD_DIR must name the build directory}
SRC=${CORVIDEX_SOURCE_DIR:?CORVIDEX_SOURCE_DIR must name the source directory}
SCRIPTS="$SRC/docs/scripts"
WORK=$(mktemp -d /tmp/corvidex-scripts-XXXXXX)
failures=0
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$BUILD/mkbbs" "$WORK/bbs" >/dev/null || { echo "FAIL: mkbbs"; exit 1; }
cfg="$WORK/bbs/CONFIG.DAT"
cp "$cfg" "$WORK/original"
head -c 1000 "$cfg" >"$WORK/short.dat"
long=$(printf 'x%.0s' $(seq 40))

# (arguments after the script name, what the message says)
refused=(
  "CONFIG|5 ZIP a b|entry number must be 1, 2, 3 or 4"
  "CONFIG|0 ZIP a b|entry number must be 1, 2, 3 or 4"
  "CONFIG|one ZIP a b|entry number must be 1, 2, 3 or 4"
  "CONFIG|1 ZIPX a b|extension 'ZIPX' is too long"
  "CONFIG|1 ZIP $long b|add command '$long' is too long"
  "SHORT|1 ZIP a b|1000 bytes, not a WWIV 4.2x CONFIG.DAT"
  "MISSING|1 ZIP a b|cannot open"
  "CONFIG||usage: set_archiver.py"
)
for row in "${refused[@]}"; do
  IFS='|' read -r which words want <<<"$row"
  case $which in
    CONFIG) file=$cfg ;; SHORT) file=$WORK/short.dat ;; MISSING) file=$WORK/none.dat ;;
  esac
  # shellcheck disable=SC2086
  if [ -z "$words" ]; then args=(); else read -r -a args <<<"$words"; fi
  [ "$which" = CONFIG ] && [ -z "$words" ] && file=
  out=$(python3 "$SCRIPTS/set_archiver.py" ${file:+"$file"} "${args[@]}" 2>&1)
  rc=$?
  [ $rc -eq 2 ] || fail "set_archiver.py $words: exit $rc, want 2"
  grep -qF "$want" <<<"$out" || fail "set_archiver.py $words: said '$out', want '$want'"
  grep -q Traceback <<<"$out" && fail "set_archiver.py $words: a traceback"
done
cmp -s "$cfg" "$WORK/original" || fail "a refused call changed CONFIG.DAT"
cmp -s "$WORK/short.dat" <(head -c 1000 "$WORK/original") || fail "a refused call changed the short file"
[ -e "$WORK/none.dat" ] && fail "set_archiver.py created a CONFIG.DAT"

# A good call: only entry 3's 68 bytes differ, at 5011 onwards.
python3 "$SCRIPTS/set_archiver.py" "$cfg" 3 LZH "lha a %1 %2" "lha e %1 %2" || fail "good call failed"
changed=$(cmp -l "$WORK/original" "$cfg" | awk '{print $1 - 1}')
for at in $changed; do
  [ "$at" -ge 5011 ] && [ "$at" -lt 5079 ] || fail "byte $at changed outside entry 3"
done
[ "$(head -c 5014 "$cfg" | tail -c 3)" = "LZH" ] || fail "entry 3's extension not written"
[ "$(stat -c %s "$cfg")" = "$(stat -c %s "$WORK/original")" ] || fail "CONFIG.DAT changed size"

# set_protocol.py: the same checks, and a record beyond the end makes the file long enough.
nx="$WORK/bbs/DATA/NEXTERN.DAT"
cp "$nx" "$WORK/nextern"
out=$(python3 "$SCRIPTS/set_protocol.py" "$nx" 7 a b c 2>&1); rc=$?
[ $rc -eq 2 ] && grep -qF "record number must be 1 to 6" <<<"$out" || fail "set_protocol.py 7: exit $rc, '$out'"
cmp -s "$nx" "$WORK/nextern" || fail "a refused set_protocol.py call changed NEXTERN.DAT"
python3 "$SCRIPTS/set_protocol.py" "$nx" 4 "Kermit" "ckermit -r" "ckermit -s %3" || fail "set_protocol.py 4"
[ "$(stat -c %s "$nx")" -ge 2048 ] || fail "NEXTERN.DAT not made long enough"
cmp -s <(head -c 1024 "$nx") <(head -c 1024 "$WORK/nextern") || fail "set_protocol.py 4 changed records 1 and 2"

if [ "$failures" -eq 0 ]; then
  echo "config scripts e2e: passed"
  exit 0
fi
exit 1
