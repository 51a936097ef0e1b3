# SPDX-License-Identifier: Apache-2.0
# MultiMail as the test reader, shared by the scripts that drive it in tmux (source after
# tmux_helpers.sh): a home of its own with a packet and a .mmailrc, and the reader started on it.

# mm_home HOME PACKET EDITOR [IGNORE_NDX]: HOME with the packet in its packet directory and an
# .mmailrc naming EDITOR as the letter editor.
mm_home() {
  local home=$1 packet=$2 editor=$3 ignore=${4:-}
  mkdir -p "$home"/{tmp,pk,rep,save}
  cp "$packet" "$home/pk/"
  cat >"$home/.mmailrc" <<RC
Version: 0.52
UserName: JOHN DOE
mmHomeDir: $home
TempDir: $home/tmp
PacketDir: $home/pk
ReplyDir: $home/rep
SaveDir: $home/save
editor: $editor
UseColors: No
BackFill: No
AreaMode: All
LetterMode: All
LetterSort: Number
UseTaglines: No
AutoSaveReplies: Yes
Mouse: No
RC
  [ -n "$ignore" ] && echo "IgnoreNDX: $ignore" >>"$home/.mmailrc"
  return 0
}

# mm_editor HOME TEXT: an editor script that writes TEXT as the letter and notes each edit in
# HOME/edits, so a script can wait for the nth letter. mm takes a draft whose time, in whole
# seconds, did not move for a cancelled letter: a new letter's draft is new, and one that was there
# before (a reply's quote) is touched again once the clock has passed its old time.
MM_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
mm_editor() {
  local home=$1 text=$2
  cat >"$home/editor.sh" <<ED
#!/bin/bash
. '$MM_LIB_DIR/wait.sh'
clock_past() { ((EPOCHSECONDS > \$1)); }
before=\$(stat -c %Y "\$1" 2>/dev/null)
printf '$text' >"\$1"
if [ -n "\$before" ]; then
  wait_until "the clock to pass the draft's time" "\$WAIT_TIMEOUT_S" clock_past "\$before" && touch "\$1"
fi
echo done >>'$home/edits'
ED
  chmod +x "$home/editor.sh"
}

# mm_start HOME PANE PACKET_NAME: MultiMail on the packet in its own tmux session.
mm_start() {
  local home=$1 name=$3
  pane=$2
  tmux -L "$SOCK" -f /dev/null new-session -d -x 80 -y 25 -s "$pane" \
    "MMAIL='$home' HOME='$home' TERMINFO='$TERMDIR' TERM=xterm-plain mm '$home/pk/$name'; echo MMEXIT=\$?; exec cat"
}

# MultiMail's area list rows with the demo BBS's packet: mm's own area of replies, PERS, then the
# conferences 0 1 2 3 5 6 8 9 10 11.
MM_AREA_ROWS=(REPLY PERS 0 1 2 3 5 6 8 9 10 11)

# The label (REPLY, PERS or a conference number) of the area list's highlighted row.
mm_highlighted_area() {
  screen -e | grep -m1 -E $'\e\\[(0;)?7m' | sed 's/\x1b\[[0-9;]*m//g' | cut -c5-10 | tr -d ' '
}
mm_on_area() { [ "$(mm_highlighted_area)" = "$1" ]; }

# go_row ROW: the area list's highlight to ROW (counted in MM_AREA_ROWS), from the top.
go_row() {
  local row=$1
  keys -N 20 Up
  wait_until "MultiMail's area list to reach its top" "$WAIT_TIMEOUT_S" mm_on_area REPLY || return 1
  [ "$row" -gt 0 ] || return 0
  keys -N "$row" Down
  wait_until "MultiMail's area list to reach area ${MM_AREA_ROWS[row]}" "$WAIT_TIMEOUT_S" \
    mm_on_area "${MM_AREA_ROWS[row]}"
}

# mm_area_marked AREA MARK: the area's row begins with MARK (* subscribed, - to be dropped,
# + to be added).
mm_area_marked() { screen | grep -qF -- "$(printf '|%s%6s  ' "$2" "$1")"; }

# The reply area counts N letters: mm has filed the letter and shows the area list again.
mm_replies_counted() { screen | grep -qE "REPLY  Letters written by you +$1 "; }

# wait_edits N: until the editor script has run N times (HOME/edits, from mm_editor) and mm has
# filed the letter.
wait_edits() {
  local n=$1
  wait_until "the editor to run for letter $n" "$WAIT_TIMEOUT_S" file_lines_at_least "$home/edits" "$n" ||
    return 1
  wait_until "MultiMail to file letter $n" "$WAIT_TIMEOUT_S" mm_replies_counted "$n"
}

# mm_packet_written REP BEFORE: REP is a whole archive again and no longer what `stat -c '%s %y'`
# gave before (mm removes the old packet and zips a new one), and mm has closed its question.
mm_packet_written() {
  local now
  now=$(stat -c '%s %y' "$1" 2>/dev/null) && [ "$now" != "$2" ] && unzip -tqq "$1" >/dev/null 2>&1 &&
    ! pane_shows "overwrite the existing reply packet"
}

# mm_save_and_quit: writes the reply packet (over an old one), leaves MultiMail and checks that
# the packet is there.
mm_save_and_quit() {
  local rep="$home/rep/my_great.rep" before
  before=$(stat -c '%s %y' "$rep" 2>/dev/null)
  keys '!'
  wait_for "overwrite the existing reply packet" && keys Enter
  wait_until "MultiMail to write the reply packet" "$WAIT_TIMEOUT_S" mm_packet_written "$rep" "$before"
  keys q
  wait_for "Thanks for calling" && keys q
  wait_for "MMEXIT=0"
  tmux -L "$SOCK" kill-session -t "$pane" 2>/dev/null
  [ -f "$rep" ] || { fail "MultiMail wrote no my_great.rep"; return 1; }
}
