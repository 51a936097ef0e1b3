#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The caller's settings in a real terminal (tmux, 80x25) for both editions: a new caller's two
# welcome pages, item 5 of the main menu with both toggles, the q-scan screen (pages, subs the
# caller may not read, toggling by number), protocol and compression, Q; then a second start
# that shows no welcome and finds every setting kept.
set -u
BUILD=${CORVIDEX_BUILD_DIR:?CORVIDEX_BUILD_DIR must name the build directory}
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_helpers.sh"
tmux_setup usercfg

refuse_screen() {
  screen | grep -qF -- "$1" && fail "screen shows: $1"
}

# Starts the door as the BBS would for the demo caller, answering the local prompts.
start_door() {
  pane="door$edition-$1"
  tmux -L "$SOCK" -u -f /dev/null new-session -d -x 80 -y 25 -s "$pane" \
    "cd '$bbs' && LANG=C.UTF-8 LC_ALL=C.UTF-8 CORVIDEX_TIME_SCALE=0.01 '$BUILD/corvidex$edition' LOCAL; echo \"EXIT=\$?\"; exec cat"
  wait_for "Please Enter User Number:" || return 1
  keys "2" Enter
  wait_for "Do You Have Local ANSI ? (Y/N)" || return 1
  keys "Y" Enter
}

quit_door() {
  keys "Q"
  wait_for "EXIT=" || return 1
  expect_screen "EXIT=0"
  # The session stays (its shell waits in cat): ending the server's last session would let the
  # next start race the server's exit.
}

first_visit() {
  start_door first || return 1
  wait_for "Welcome to Corvidex/QWK!" || return 1
  expect_screen "Your name wasn't found in the user list, so you must be a new user of"
  wait_for "Press Any Key To Continue...." || return 1
  keys " "
  wait_for "A couple of things about Corvidex/QWK: (Cont)" || return 1
  expect_screen "4) Sending Private E-Mail back into WWIV through Corvidex/QWK requires two"
  keys " "
  wait_for "(Select 1-6 or Q to Quit)>" || return 1
  expect_screen "│ TRAN PROTOCOL│ XMODEM"
  expect_screen "│ COMPRESSION  │ ZIP"

  keys "5"
  wait_for "Corvidex/QWK User Configuration Screen" || return 1
  wait_for "(Select 1-5 or Q to Quit)>" || return 1
  expect_screen "│ FILES STATUS │ SCANNED"
  expect_screen "│ EMAIL STATUS │ DELETED"
  expect_screen "│(3)│ Toggle Status For E-Mail Deletion After Scanning for .QWK Packet."
  keys "2"
  wait_for "│ FILES STATUS │ NOT SCANNED" || return 1
  keys "3"
  wait_for "│ EMAIL STATUS │ NOT DELETED" || return 1

  # The q-scan screen: sub 5 needs level 100 and sub 8 the letter E.
  keys "1"
  wait_for "Corvidex/QWK User Q-Scan Configuration Screen" || return 1
  wait_for "H for Help" || return 1
  expect_screen " 5 )      NOT AVAILABLE  *6 )LOCAL Adults Only"
  expect_screen "*3 )<NET> WWIVnet Chat"
  if [ "$edition" = 64 ]; then
    expect_screen "*31)LOCAL Large Sub 31   *32)LOCAL Large Sub 32   *33)LOCAL Large Sub 33"
    expect_screen "│(N)│ Next Screen Of Available Subs."
    keys "5" "0"
    wait_for "Changed Q-Scan Status of Sub 50" || return 1
  else
    expect_screen "Large Sub 32"
    refuse_screen "(N)"
    refuse_screen "33)"
  fi
  # With more than 30 subs a 3 waits for a second digit: 0 then 3 selects sub 3.
  keys "0" "3"
  wait_for "Changed Q-Scan Status of Sub 3" || return 1
  if [ "$edition" = 64 ]; then
    keys "N"
    wait_for "*64)LOCAL Large Sub 64" || return 1
    expect_screen " 50)LOCAL Large Sub 50"
    refuse_screen "*1 )"
  fi
  keys "L"
  if [ "$edition" = 32 ]; then
    wait_for " 3 )<NET> WWIVnet Chat" || return 1
  else
    wait_for " 50)LOCAL Large Sub 50" || return 1
  fi
  keys "Q"
  wait_for "(Select 1-5 or Q to Quit)>" || return 1

  keys "4"
  wait_for "Corvidex/QWK External Protocol Selection Menu" || return 1
  expect_screen "│(3)│ ZMODEM (LRZSZ)"
  expect_screen "│(5)│ NONE"
  keys "3"
  wait_for "│ TRAN PROTOCOL│ ZMODEM (LRZSZ)" || return 1
  keys "Q"
  wait_for "(Select 1-5 or Q to Quit)>" || return 1

  keys "5"
  wait_for "Corvidex/QWK External Compression Selection Menu" || return 1
  expect_screen "│(2)│ ARJ"
  keys "2"
  wait_for "│ COMPRESSION  │ ARJ" || return 1
  keys "Q"
  wait_for "(Select 1-5 or Q to Quit)>" || return 1
  keys "Q"
  wait_for "(Select 1-6 or Q to Quit)>" || return 1
  expect_screen "│ FILES STATUS │ NOT SCANNED"
  quit_door
}

second_visit() {
  start_door second || return 1
  wait_for "(Select 1-6 or Q to Quit)>" || return 1
  refuse_screen "Welcome to Corvidex/QWK!"
  expect_screen "│ FILES STATUS │ NOT SCANNED"
  expect_screen "│ EMAIL STATUS │ NOT DELETED"
  expect_screen "│ TRAN PROTOCOL│ ZMODEM (LRZSZ)"
  expect_screen "│ COMPRESSION  │ ARJ"
  keys "5"
  wait_for "(Select 1-5 or Q to Quit)>" || return 1
  keys "1"
  wait_for "H for Help" || return 1
  if [ "$edition" = 64 ]; then
    # The page last shown is not remembered across runs: page 1 again.
    keys "N"
    wait_for " 50)LOCAL Large Sub 50" || return 1
    keys "N"
    wait_for "*1 )LOCAL General Discuss" || return 1
  fi
  wait_for " 3 )<NET> WWIVnet Chat" || return 1
  keys "Q"
  wait_for "(Select 1-5 or Q to Quit)>" || return 1
  keys "Q"
  wait_for "(Select 1-6 or Q to Quit)>" || return 1
  quit_door
}

for edition in 64 32; do
  bbs="$WORK/bbs$edition"
  "$BUILD/mkbbs" --edition "$edition" --large "$bbs" >/dev/null || { fail "mkbbs"; continue; }
  first_visit || continue
  size=$(stat -c %s "$bbs/corvidex.usr" 2>/dev/null || echo 0)
  want=$([ "$edition" = 64 ] && echo 745 || echo 393)
  [ "$size" = "$want" ] || fail "corvidex.usr holds $size bytes, not one record of $want"
  second_visit
done

if [ "$failures" -eq 0 ]; then
  echo "user configuration e2e: both editions passed"
  exit 0
fi
exit 1
