#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A post whose title is longer than a QWKE line may carry (80 characters: the host's limit) read
# in MultiMail: the letter shows the title's first 71 characters and its body begins with the
# post's own text, no fragment of the title.
set -u
BUILD=${CORVIDEX_BUILD_DIR:?CORVIDEX_BUILD_DIR must name the build directory}
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_helpers.sh"
. "$(dirname "${BASH_SOURCE[0]}")/lib/multimail.sh"
. "$(dirname "${BASH_SOURCE[0]}")/lib/local_door.sh"
tmux_setup qwkedl
make_plain_terminfo

HEAD="A title as long as the host lets a caller write it, longer than seventy"  # 71
TAIL="-one XYZZY"
edition=64
bbs="$WORK/bbs"
"$BUILD/mkbbs" --edition "$edition" "$bbs" >/dev/null || { fail "mkbbs"; exit 1; }
[ ${#HEAD} -eq 71 ] && [ $((${#HEAD} + ${#TAIL})) -eq 81 ] || { fail "the title is not as meant"; exit 1; }
TITLE="$HEAD${TAIL:0:9}"

# A first download moves the caller's pointers to the end, so the next packet holds the new post.
start_door && menu_choice 1 "Writing Updated Q-Scan and E-Mail Pointers..." || exit 1
# The post comes from the sysop (user 1), through a reply whose QWKE subject line holds the whole
# title: a caller's own posts are not new to him.
PYTHONPATH="$(dirname "${BASH_SOURCE[0]}")/lib" python3 - "$bbs/TEMP/my_great.rep" "$TITLE" <<'PY' ||
import sys
import caller
caller.reply_packet(sys.argv[1], "MY_GREAT",
                    [(" ", 0, "ALL", sys.argv[2][:25], ["Subject: " + sys.argv[2], "", "The post's own text."])])
PY
  { fail "cannot write the reply packet"; exit 1; }
start_door 1 && menu_choice 3 "1 New Message(s) Imported" || exit 1
start_door && menu_choice 1 "> Local Mode: nothing is sent" || exit 1

unzip -p "$bbs/TEMP/MY_GREAT.QWK" messages.dat | grep -qaF "Subject: $HEAD"$'\xe3' ||
  fail "the packet's Subject: line is not the title's first 71 characters"

home="$WORK/mm"
mm_home "$home" "$bbs/TEMP/MY_GREAT.QWK" /bin/true
mm_start "$home" mm MY_GREAT.QWK
wait_for "ANSI View: hello" || exit 1
keys q
wait_for "View bulletins / new files?" || exit 1
keys n
wait_for "All Areas" || exit 1
# No personal area in this packet: conference 0 follows mm's own area of replies.
keys -N 20 Up
keys Down
wait_until "MultiMail's area list to reach area 0" "$WAIT_TIMEOUT_S" mm_on_area 0 || exit 1
keys Enter
wait_for "Msg#  From" || exit 1
keys Enter
wait_for "The post's own text." || exit 1
expect_screen "$HEAD"
pane_shows "XYZZ" && { fail "a fragment of the title shows in the letter"; screen | sed 's/^/    | /'; }

[ "$failures" -eq 0 ] && echo "MultiMail QWKE download: all checks passed"
exit $((failures > 0))
