#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A local download in the demo BBS (main-menu item 1) for both editions, then the packet read in
# MultiMail in a real terminal, with its index files and again with IgnoreNDX: every conference
# of CONTROL.DAT is there, every letter reads with its author, subject and first body line, the
# caller's mail is in the personal area, and the banners, bulletins, news and new-files list show.
set -u
BUILD=${CORVIDEX_BUILD_DIR:?CORVIDEX_BUILD_DIR must name the build directory}
. "$(dirname "${BASH_SOURCE[0]}")/lib/tmux_helpers.sh"
. "$(dirname "${BASH_SOURCE[0]}")/lib/multimail.sh"
. "$(dirname "${BASH_SOURCE[0]}")/lib/local_door.sh"
tmux_setup dl
make_plain_terminfo

# What the packet holds, read from its own files: per conference of CONTROL.DAT (the personal
# area first) the letters in order as "from<TAB>subject<TAB>first body line".
expected_letters() {
  python3 - "$1" <<'PY'
import sys
d = sys.argv[1]
ctl = open(d + "/control.dat", "rb").read().decode("cp437").split("\r\n")
user = ctl[6].strip()
n = int(ctl[10]) + 1
confs = [(int(ctl[11 + 2 * i]), ctl[12 + 2 * i]) for i in range(n)]
data = open(d + "/messages.dat", "rb").read()
msgs, at = [], 128
while at + 128 <= len(data):
    h = data[at:at + 128]
    blocks = int(h[116:122].decode().strip())
    body = data[at + 128:at + 128 * blocks]
    first = body.split(b"\xe3")[0].split(b"\n")[0].decode("cp437").strip()
    frm = h[46:71].split(b"\0")[0].decode("cp437").strip()
    msgs.append((h[123] | h[124] << 8, h[21:46].decode("cp437").strip(), frm, h[71:96].decode("cp437").strip(), first))
    at += 128 * blocks
def out(name, letters):
    print("AREA\t%s\t%d" % (name, len(letters)))
    for m in letters:
        print("\t".join(m[2:]))
out("PERS", [m for m in msgs if m[1] == user])
for num, name in confs:
    out(name, [m for m in msgs if m[0] == num])
PY
}

# Reads every area's letters in order, from the top of the area list.
read_all_areas() {
  # Row 0 is mm's own area of the caller's replies.
  local list=$1 row=1 name count i from subj first
  while IFS=$'\t' read -r tag name count; do
    [ "$tag" = AREA ] || continue
    if [ "$count" -gt 0 ]; then
      keys -N 40 Up
      [ "$row" -gt 0 ] && keys -N "$row" Down
      keys Enter
      wait_for "Msg#  From" || return 1
      keys Enter
      i=1
      while IFS=$'\t' read -r from subj first; do
        wait_for "($i of $count)" || return 1
        local s
        s=$(screen)
        grep -qF -- "From: $from" <<<"$s" || fail "$name letter $i: author is not $from"
        grep -qF -- "Subj: $subj" <<<"$s" || fail "$name letter $i: subject is not $subj"
        [ -z "$first" ] || sed -n '7,12p' <<<"$s" | grep -qF -- "$first" || fail "$name letter $i: first line is not '$first'"
        [ "$name" = PERS ] || tail -1 <<<"$s" | grep -qF -- "| $name " || fail "$name letter $i: shown in another area"
        keys +
        i=$((i + 1))
      done < <(awk -F'\t' -v area="$name" '$1=="AREA"{on=($2==area)} $1!="AREA"&&on' "$list")
      wait_for "All Areas" || return 1
    fi
    row=$((row + 1))
  done <"$list"
}

read_packet() {
  local packet=$1 list=$2 ignore=$3
  local home="$WORK/mm$edition$mode"
  mm_home "$home" "$packet" /bin/true "$ignore"
  mm_start "$home" "mm$edition$mode" "$(basename "$packet")"
  wait_for "ANSI View: hello" || return
  wait_for "Welcome to My Great BBS (ANSI)" || return
  keys q
  wait_for "View bulletins / new files?" || return
  keys Enter
  wait_for "ANSI View: bbsnews" && wait_for "New ANSI art sub opened."
  keys +
  wait_for "ANSI View: blt-0.x" && wait_for "Be kind to each other."
  keys +
  wait_for "ANSI View: blt-1.x" && wait_for "House rules:"
  keys +
  wait_for "ANSI View: NEWFILES.DAT" && wait_for "Utilities: Contains 6 Files"
  keys +
  wait_for "All Areas" || return
  # Every conference of CONTROL.DAT is an area, besides the personal one (the areas with
  # letters are each visited below).
  local areas
  areas=$(($(grep -c $'^AREA\t' "$list") + 1))  # and mm's own area of replies
  screen | grep -qF "All Areas ($areas)" || fail "mm does not show $areas areas"
  read_all_areas "$list"
  keys q
  wait_for "ANSI View: goodbye" && wait_for "Thanks for calling My Great BBS (ANSI)"
  keys q
  wait_for "MMEXIT=0"
  tmux -L "$SOCK" kill-session -t "$pane" 2>/dev/null
}

for edition in 64 32; do
  mode=""
  bbs="$WORK/bbs$edition"
  "$BUILD/mkbbs" --edition "$edition" "$bbs" >/dev/null || { fail "mkbbs"; continue; }
  start_door || continue
  smw_before=$(wc -c <"$bbs/DATA/SMW.DAT")
  menu_choice 1 "Writing Updated Q-Scan and E-Mail Pointers..." || continue

  packet="$bbs/TEMP/MY_GREAT.QWK"
  [ -f "$packet" ] || { fail "no packet in the work directory"; continue; }
  left=$(cd "$bbs/TEMP" && ls -A | grep -viE '^MY_GREAT\.QWK$' | tr '\n' ' ')
  [ -z "$left" ] || fail "packet parts left in the work directory: $left"
  # Every mail of the caller is gone; the three senders on this BBS got notices.
  python3 - "$bbs/DATA/EMAIL.DAT" <<'PY' || fail "the caller's mail is still in EMAIL.DAT"
import sys
d = open(sys.argv[1], "rb").read()
sys.exit(any(d[i + 87:i + 89] == b"\0\0" and d[i + 89:i + 91] == b"\2\0" for i in range(0, len(d), 100)))
PY
  notices=$(tr '\0' '\n' <"$bbs/DATA/SMW.DAT" | grep -c "read your mail on $(date +%m/%d/%y) Via Corvidex/QWK")
  [ "$notices" = 3 ] || fail "SMW.DAT holds $notices read notices of today, not 3"

  unpacked="$WORK/unpacked$edition"
  mkdir -p "$unpacked" && unzip -q -o "$packet" -d "$unpacked" || { fail "unzip"; continue; }
  expected_letters "$unpacked" >"$WORK/letters$edition"
  grep -q $'^AREA\tPERS\t4$' "$WORK/letters$edition" || fail "the packet does not hold the caller's 4 mails"
  # A few letters as the demo BBS wrote them, so the packet is not only checked against itself.
  for letter in $'<<ANONYMOUS>>\tWho am I?\tGuess who wrote this.' \
    $'ALICE FARAWAY #14 @77\tGreetings from node 77\tMerry Christmas across the net.' \
    $'JOHN DOE #2\tOld style message\tHello' $'CORA VANCE #1\tYour access\tYou now have access letter C.'; do
    grep -qxF -- "$letter" "$WORK/letters$edition" || fail "the packet lacks the letter: $letter"
  done
  for mode in index ignorendx; do
    read_packet "$packet" "$WORK/letters$edition" "$([ $mode = ignorendx ] && echo Yes || echo No)"
  done
done

[ "$failures" -eq 0 ] && echo "download and MultiMail: all checks passed"
exit $((failures > 0))
