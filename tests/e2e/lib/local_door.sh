# SPDX-License-Identifier: Apache-2.0
# The door at the local keyboard in tmux, for the scripts that drive a reader beside it (source
# after tmux_helpers.sh; $BUILD, $bbs and $edition set by the script).

# The door, local, as user 2 (or the user given) with ANSI; returns with the main menu shown.
start_door() {
  pane="door$edition"
  tmux -L "$SOCK" -u -f /dev/null new-session -d -x 80 -y 25 -s "$pane" \
    "cd '$bbs' && PATH='$BUILD/compat':\$PATH LANG=C.UTF-8 LC_ALL=C.UTF-8 CORVIDEX_TIME_SCALE=0.001 '$BUILD/corvidex$edition' LOCAL; echo \"EXIT=\$?\"; exec cat"
  wait_for "Please Enter User Number:" || return 1
  keys "${1:-2}" Enter
  wait_for "Do You Have Local ANSI ? (Y/N)" || return 1
  keys Y Enter
  # A caller new to the door sees welcome pages first, each ending in a pause: a key for each,
  # sent once the pause shows, since the door drops keys typed before its prompt.
  local page before
  for page in 1 2 3 4 5; do
    wait_until "the main menu or a pause" "$WAIT_TIMEOUT_S" menu_or_pause_shown || return 1
    pane_ends_with "(Select 1-6 or Q to Quit)>" && return 0
    before=$(screen)
    keys " "
    wait_until "the door to leave welcome page $page" "$WAIT_TIMEOUT_S" pane_differs "$before" || return 1
  done
  fail "more welcome pages than a new caller gets"
  return 1
}

menu_or_pause_shown() {
  pane_ends_with "(Select 1-6 or Q to Quit)>" || pane_ends_with "Press Any Key To Continue...."
}

# The menu is back once its prompt is the last line shown.
wait_menu() {
  wait_until "the main menu to come back" "$WAIT_TIMEOUT_S" pane_ends_with "(Select 1-6 or Q to Quit)>"
}

# One choice at the main menu, to the door's end: `key`, then `shown` in the door's output (the
# menu stays on the screen until the door takes the key, so the menu alone proves nothing), the
# menu back, Q, and the door gone with exit code 0.
menu_choice() {
  local key=$1 shown=$2
  tmux -L "$SOCK" clear-history -t "$pane"
  keys "$key"
  WAIT_HISTORY=1 wait_for "$shown" || return 1
  wait_menu || return 1
  keys Q
  wait_for "EXIT=0" || return 1
  tmux -L "$SOCK" kill-session -t "$pane" 2>/dev/null
}
