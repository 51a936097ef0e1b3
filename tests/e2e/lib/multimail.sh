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
# HOME/edits, so a script can wait for the nth letter.
mm_editor() {
  local home=$1 text=$2
  cat >"$home/editor.sh" <<ED
#!/bin/bash
sleep 1.1  # mm takes an unchanged draft for a cancelled letter
printf '$text' >"\$1"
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

# wait_edits N: until the editor script has run N times (HOME/edits, from mm_editor).
wait_edits() {
  local n=$1 i
  for ((i = 0; i < 200; i++)); do
    [ "$(cat "$home/edits" 2>/dev/null | wc -l)" -ge "$n" ] && { sleep 0.3; return 0; }
    sleep 0.05
  done
  fail "the editor did not run for letter $n"
  return 1
}

# mm_save_and_quit: writes the reply packet (over an old one), leaves MultiMail and checks that
# the packet is there.
mm_save_and_quit() {
  keys '!'
  wait_for "overwrite the existing reply packet" && keys Enter
  sleep 0.5
  keys q
  wait_for "Thanks for calling" && keys q
  wait_for "MMEXIT=0"
  tmux -L "$SOCK" kill-session -t "$pane" 2>/dev/null
  [ -f "$home/rep/my_great.rep" ] || { fail "MultiMail wrote no my_great.rep"; return 1; }
}
