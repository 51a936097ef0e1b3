#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The main menu in a real terminal (tmux, 80x25) for both editions: title, status box, items
# and prompt; both help pages; Q back to the BBS with exit code 0 and the work directory cleaned
# by the local patterns.
set -u
BUILD=${CORVIDEX_BUILD_DIR:?CORVIDEX_BUILD_DIR must name the build directory}
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_helpers.sh"
tmux_setup menu

for edition in 64 32; do
  pane="door$edition"
  bbs="$WORK/bbs$edition"
  "$BUILD/mkbbs" --edition "$edition" "$bbs" >/dev/null || { fail "mkbbs"; continue; }
  tmux -L "$SOCK" -u -f /dev/null new-session -d -x 80 -y 25 -s "$pane" \
    "cd '$bbs' && LANG=C.UTF-8 LC_ALL=C.UTF-8 CORVIDEX_TIME_SCALE=0.001 '$BUILD/corvidex$edition' LOCAL; echo \"EXIT=\$?\"; exec cat"
  wait_for "Please Enter User Number:" || continue
  keys "2" Enter
  wait_for "Do You Have Local ANSI ? (Y/N)" || continue
  keys "Y" Enter

  # A caller new to the door sees the two welcome pages first.
  wait_for "Welcome to Corvidex/QWK!" || continue
  keys " "
  wait_for "A couple of things about Corvidex/QWK: (Cont)" || continue
  keys " "
  wait_for "(Select 1-6 or Q to Quit)>" || continue
  expect_screen "Corvidex/QWK ${edition}Subs - Version 4.1"
  expect_screen "A .QWK Compatible Off-Line Mail Door For WWIV 4.2x BBS Systems."
  expect_screen "┌────────────────────────────────────────────────────────────────────────────┐"
  expect_screen "│ USER NAME    │ JOHN DOE"
  expect_screen "│ CURRENT BAUD │ KB"
  expect_screen "│ MAX MESSAGES │ UNLIMITED"
  expect_screen "│ TRAN PROTOCOL│"
  expect_screen "│ COMPRESSION  │"
  expect_screen "│(1)│ Download New E-Mail/Messages"
  expect_screen "│(Q)│ Quit back to the BBS."
  screen -e | grep -qF $'\e[35m(Select 1-6 or Q to Quit)>' || fail "the prompt is not magenta"

  # Files the door leaves in its work directory while it runs.
  for f in MESSAGES.DAT PERSONAL.NDX BLT-0.X HELLO door.id MY_GREAT.QWK; do : >"$bbs/TEMP/$f"; done

  keys "6"
  wait_for "Main Menu Help For Corvidex/QWK" || continue
  expect_screen "From the Main Menu you can choose to:"
  expect_screen "Press Any Key to Continue...."
  keys " "
  wait_for "(Q) Exit To The BBS." || continue
  expect_screen "(5) Configure Corvidex/QWK User Options."
  keys " "
  wait_for "(Select 1-6 or Q to Quit)>" || continue

  keys "Q"
  wait_for "EXIT=" || continue
  expect_screen "Returning to MY GREAT BBS ...."
  expect_screen "EXIT=0"
  left=$(cd "$bbs/TEMP" && ls -A | tr '\n' ' ')
  [ "$left" = "MY_GREAT.QWK " ] || fail "work directory after Q holds: $left"
  tmux -L "$SOCK" kill-session -t "$pane" 2>/dev/null
done

if [ "$failures" -eq 0 ]; then
  echo "main menu e2e: both editions passed"
  exit 0
fi
exit 1
