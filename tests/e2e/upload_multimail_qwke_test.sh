#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# QWKE with a real reader, both editions: the demo BBS's packet holds TOREADER.EXT, so MultiMail
# opens it as QWKE; a reply written there with a subject of more than 25 characters and an area
# dropped in MultiMail's area list come back in the REP as a "Subject: " line and TODOOR.EXT; the
# local upload stores the whole subject and takes the area out of the caller's q-scan; the same
# REP uploaded again stores nothing.
set -u
BUILD=${CORVIDEX_BUILD_DIR:?CORVIDEX_BUILD_DIR must name the build directory}
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_helpers.sh"
. "$(dirname "${BASH_SOURCE[0]}")/lib/multimail.sh"
. "$(dirname "${BASH_SOURCE[0]}")/lib/local_door.sh"
tmux_setup qwke

SUBJECT="A subject that QWK alone would have cut short"

make_plain_terminfo

# A local upload of TEMP/my_great.rep; waits for `shown` in the door's output.
upload() {
  local shown=$1
  start_door || return 1
  menu_choice 3 "$shown"
}

write_reply() {
  home="$WORK/mm$edition"
  mm_home "$home" "$bbs/TEMP/MY_GREAT.QWK" "$home/editor.sh"
  mm_editor "$home" 'A reply with a long subject.\n'
  mm_start "$home" "mm$edition" MY_GREAT.QWK
  wait_for "ANSI View: hello" || return 1
  keys q
  wait_for "View bulletins / new files?" || return 1
  keys n
  wait_for "All Areas" || return 1
  go_row 2 || return 1
  keys E
  wait_for "Subj:" || return 1
  keys "$SUBJECT" Enter
  wait_for "Make letter private?" || return 1
  keys n
  wait_edits 1 || return 1
  go_row 9 || return 1
  keys U  # area 9 leaves the q-scan
  wait_until "area 9 to be marked for dropping" "$WAIT_TIMEOUT_S" mm_area_marked 9 - || return 1
  mm_save_and_quit
}

for edition in 64 32; do
  bbs="$WORK/bbs$edition"
  "$BUILD/mkbbs" --edition "$edition" "$bbs" >/dev/null || { fail "mkbbs"; continue; }
  start_door || continue
  menu_choice 1 "Writing Updated Q-Scan and E-Mail Pointers..." || continue
  [ -f "$bbs/TEMP/MY_GREAT.QWK" ] || { fail "no packet"; continue; }
  unzip -l "$bbs/TEMP/MY_GREAT.QWK" | grep -qi "toreader.ext" || fail "the packet holds no TOREADER.EXT"

  write_reply || continue
  # MultiMail speaks QWKE only when it took the packet for QWKE: the long subject goes into the
  # body and the area change into TODOOR.EXT, with no control message to the door.
  rep="$home/rep/my_great.rep"
  mkdir -p "$WORK/rep$edition"
  unzip -q -o "$rep" -d "$WORK/rep$edition" || { fail "cannot unpack the REP"; continue; }
  todoor=$(find "$WORK/rep$edition" -iname todoor.ext | head -1)
  [ -n "$todoor" ] || { fail "the REP holds no TODOOR.EXT"; ls "$WORK/rep$edition"; continue; }
  grep -q "^AREA 9 D" "$todoor" || { fail "TODOOR.EXT does not drop area 9"; sed 's/^/    | /' "$todoor"; }
  grep -qaF "Subject: $SUBJECT" "$WORK/rep$edition"/*.MSG || fail "no Subject: line in the reply"
  grep -qaiF "Corvidex" "$WORK/rep$edition"/*.MSG && fail "a control message went to the door"

  cp "$rep" "$bbs/TEMP/my_great.rep"
  upload "1 New Message(s) Imported....Thanks For Using Corvidex." || continue
  out=$(CORVIDEX_QWKE_AFTER="$bbs" CORVIDEX_QWKE_SUBJECT="$SUBJECT" \
    "$BUILD/tests/door_tests$edition" --gtest_filter='QwkeUploadCheck.ReplyFromMultiMail' 2>&1)
  grep -qF "[  PASSED  ] 1 test" <<<"$out" && ! grep -qF SKIPPED <<<"$out" || {
    fail "host files after the QWKE upload"
    sed 's/^/    | /' <<<"$out"
  }

  # The same REP again: nothing stored twice.
  cp -a "$bbs/DATA" "$WORK/data$edition"
  cp "$rep" "$bbs/TEMP/my_great.rep"
  upload "1 Message(s) Skipped As Already Imported." || continue
  diff -r "$WORK/data$edition" "$bbs/DATA" >/dev/null || fail "the second upload changed the host files"
done

[ "$failures" -eq 0 ] && echo "MultiMail QWKE upload: all checks passed"
exit $((failures > 0))
