#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Callers on today's terminals: a stdio door behind socat in a UTF-8 tmux pane shows its boxes as
# line characters with CORVIDEX_CHARSET=utf8 and with corvset's CHARSET AUTO (tmux answers the
# cursor probe), takes a typed UTF-8 key as its CP437 letter, warns a caller with under two
# minutes left and sends him back to the BBS when they are gone; a line that does not answer the
# probe gets plain CP437.
set -u
BUILD=${CORVIDEX_BUILD_DIR:?CORVIDEX_BUILD_DIR must name the build directory}
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_helpers.sh"
tmux_setup charset
edition=64
bbs="$WORK/bbs"
"$BUILD/mkbbs" --edition "$edition" "$bbs" >/dev/null || { fail "mkbbs"; exit 1; }

# The BBS's door script: the caller's connection is stdin and stdout; the exit code is kept.
cat >"$WORK/door.sh" <<SCRIPT
#!/bin/sh
cd '$bbs' || exit 1
CORVIDEX_COM1=stdio CORVIDEX_CONSOLE=none CORVIDEX_LOG='$WORK/door.log' '$BUILD/corvidex$edition'
echo \$? >'$WORK/rc'
SCRIPT
chmod +x "$WORK/door.sh"

# A caller's UTF-8 terminal: socat, raw, in a tmux pane of its own.
call() {  # mode, then environment words for the door
  mode=$1
  shift
  pane="call-$mode"
  rm -f "$WORK/rc"
  tmux -L "$SOCK" -u -f /dev/null new-session -d -x 80 -y 25 -s "$pane" \
    "LANG=C.UTF-8 LC_ALL=C.UTF-8 socat -,raw,echo=0 SYSTEM:'env $* $WORK/door.sh'; echo ENDED; exec cat"
}
hang_up() { tmux -L "$SOCK" kill-session -t "$pane" 2>/dev/null; }
door_ended() { [ -f "$WORK/rc" ]; }

boxes_are_line_characters() {
  expect_screen "┌────────────────────────────────────────────────────────────────────────────┐"
  expect_screen "│(1)│ Download New E-Mail/Messages"
  expect_screen "│ USER NAME    │ JOHN DOE"
  expect_screen "└───┘"
}

# 1. Set in the environment; the new caller's pages come first.
# The idle time-out takes 12 real seconds at this scale: time enough for a busy machine.
call utf8 CORVIDEX_CHARSET=utf8 CORVIDEX_TIME_SCALE=0.1
if wait_for "Welcome to Corvidex/QWK!"; then
  keys " "
  wait_for "A couple of things about Corvidex/QWK: (Cont)" && keys " "
  if wait_for "(Select 1-6 or Q to Quit)>"; then
    boxes_are_line_characters
    # é arrives as two bytes and is one key: the door echoes it back as é.
    keys "é"
    wait_for "Unknown Command...." && expect_screen "Quit)>é"
    wait_until "the prompt again" "$WAIT_TIMEOUT_S" pane_ends_with "(Select 1-6 or Q to Quit)>"
    keys "q"
    wait_until "the door to end" "$WAIT_TIMEOUT_S" door_ended
  fi
fi
hang_up

# 2. corvset's setting, detected: the probe's answers never reach a menu.
(cd "$bbs" && "$BUILD/corvset" CHARSET AUTO >/dev/null)
[ $? = 1 ] || fail "corvset CHARSET AUTO did not save"
call auto CORVIDEX_TIME_SCALE=0.1
if wait_for "(Select 1-6 or Q to Quit)>"; then
  boxes_are_line_characters
  screen | grep -qF "Unknown Command" && fail "a probe answer reached the menu"
  grep -qF "caller's character set: utf8 (detected)" "$WORK/door.log" || fail "no detection logged"
  keys "q"
  wait_until "the door to end" "$WAIT_TIMEOUT_S" door_ended
fi
hang_up

# 3. 100 seconds left in chain.txt: warned at once, back to the BBS when they are gone (well
# before the 120-second idle time-out), with the reason in the log.
sed -i '16s/.*/      100.00\r/' "$bbs/chain.txt"
call time CORVIDEX_TIME_SCALE=0.01
if wait_for "(Select 1-6 or Q to Quit)>"; then
  wait_until "the door to end" "$WAIT_TIMEOUT_S" door_ended && wait_for "ENDED"
  screen -S - | grep -qF "Time Is Nearly Up: 1 Minute Left On The BBS." || fail "no warning"
  expect_screen "Returning to MY GREAT BBS ...."
  [ "$(cat "$WORK/rc" 2>/dev/null)" = 0 ] || fail "exit code $(cat "$WORK/rc" 2>/dev/null)"
  grep -qF "the caller's time on the BBS is used up" "$WORK/door.log" || fail "no reason in the log"
fi
hang_up

# 4. A line that never answers the probe: cp437 after the bounded wait, the boxes as CP437 bytes.
mode=silent
out="$WORK/silent.out"
(cd "$bbs" && CORVIDEX_TIME_SCALE=0.001 CORVIDEX_CONSOLE=none CORVIDEX_CHARSET=auto timeout 60 \
  socat -t1 STDIO,ignoreeof SYSTEM:"CORVIDEX_COM1=stdio $BUILD/corvidex$edition" \
  </dev/null >"$out") || fail "socat or the door did not finish"
grep -aqF $'\r\e[6n' "$out" || fail "no probe on the line"
grep -aqF $'\xDA\xC4\xC4\xC4\xBF' "$out" || fail "no CP437 box on the line"
grep -aqF "┌" "$out" && fail "UTF-8 boxes on a line that did not answer"

if [ "$failures" -eq 0 ]; then
  echo "caller charset e2e: passed"
  exit 0
fi
exit 1
