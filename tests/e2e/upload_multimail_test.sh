#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The upload with a real reader, both editions: a local download in the demo BBS, replies written
# in MultiMail in tmux (a public reply in a local sub and in a network sub, private mail "#3" and
# "#3@77", an area dropped and one added offline, QWKE switched off), MultiMail's reply packet
# imported by a local upload (item 3), then the host files checked by the door's own readers
# (UploadCheck in door_tests).
set -u
BUILD=${CORVIDEX_BUILD_DIR:?CORVIDEX_BUILD_DIR must name the build directory}
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_helpers.sh"
. "$(dirname "${BASH_SOURCE[0]}")/lib/multimail.sh"
. "$(dirname "${BASH_SOURCE[0]}")/lib/local_door.sh"
tmux_setup ul

make_plain_terminfo

# A new letter in the area at row $1: To ($2, empty keeps "All"), subject, private (y/n).
new_letter() {
  local row=$1 to=$2 subject=$3 private=$4 count=$5
  go_row "$row" || return 1
  keys E
  wait_for "Subj:" || return 1
  if [ -n "$to" ]; then
    keys Up
    wait_until "the cursor in the To field" "$WAIT_TIMEOUT_S" cursor_on_line_with "  To: " || return 1
    keys BSpace BSpace BSpace "$to" Enter
  fi
  keys "$subject" Enter
  wait_for "Make letter private?" || return 1
  keys "$private"
  wait_edits "$count"
}

write_replies() {
  home="$WORK/mm$edition"
  mm_home "$home" "$bbs/TEMP/MY_GREAT.QWK" "$home/editor.sh"
  mm_editor "$home" 'Body of a reply written in MultiMail.\nSecond line.\n'
  mm_start "$home" "mm$edition" MY_GREAT.QWK
  wait_for "ANSI View: hello" || return 1
  keys q
  wait_for "View bulletins / new files?" || return 1
  keys n
  wait_for "All Areas" || return 1
  new_letter 2 "" "Local public reply" n 1 || return 1
  new_letter 4 "" "Network public reply" n 2 || return 1
  new_letter 2 "#3" "Private local" y 3 || return 1
  new_letter 2 "#3@77" "Private remote" y 4 || return 1
  go_row 9 || return 1
  keys U  # area 9: DROP
  wait_until "area 9 to be marked for dropping" "$WAIT_TIMEOUT_S" mm_area_marked 9 - || return 1
  go_row 11 || return 1
  keys S  # area 11: ADD
  wait_until "area 11 to be marked for adding" "$WAIT_TIMEOUT_S" mm_area_marked 11 + || return 1
  mm_save_and_quit
}

for edition in 64 32; do
  bbs="$WORK/bbs$edition"
  "$BUILD/mkbbs" --edition "$edition" "$bbs" >/dev/null || { fail "mkbbs"; continue; }
  # Without QWKE the reader sends its area changes as ADD and DROP messages to the door
  # (upload_multimail_qwke_test.sh runs the QWKE way).
  (cd "$bbs" && "$BUILD/corvset" QWKE OFF >/dev/null)
  [ $? -eq 1 ] || { fail "corvset QWKE OFF did not save"; continue; }  # 1: saved
  start_door || continue
  menu_choice 1 "Writing Updated Q-Scan and E-Mail Pointers..." || continue
  [ -f "$bbs/TEMP/MY_GREAT.QWK" ] || { fail "no packet"; continue; }

  write_replies || continue
  # As MultiMail names it: the BBS ID in lower case.
  cp "$home/rep/my_great.rep" "$bbs/TEMP/my_great.rep"
  cp -a "$bbs" "$WORK/before$edition"

  start_door || continue
  menu_choice 3 "4 New Message(s) Imported....Thanks For Using Corvidex." || continue

  out=$(CORVIDEX_UPLOAD_BEFORE="$WORK/before$edition" CORVIDEX_UPLOAD_AFTER="$bbs" \
    "$BUILD/tests/door_tests$edition" --gtest_filter='UploadCheck.*' 2>&1)
  grep -qF "[  PASSED  ] 1 test" <<<"$out" && ! grep -qF SKIPPED <<<"$out" || {
    fail "host files after the upload"
    sed 's/^/    | /' <<<"$out"
  }
done

[ "$failures" -eq 0 ] && echo "MultiMail reply packet upload: all checks passed"
exit $((failures > 0))
