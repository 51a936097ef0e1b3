# The door at the local keyboard in tmux, for the scripts that drive a reader beside it (source
# after tmux_helpers.sh; $BUILD, $bbs and $edition set by the script).

# The door, local, as user 2 with ANSI; returns with the main menu shown.
start_door() {
  pane="door$edition"
  tmux -L "$SOCK" -u -f /dev/null new-session -d -x 80 -y 25 -s "$pane" \
    "cd '$bbs' && PATH='$BUILD/compat':\$PATH LANG=C.UTF-8 LC_ALL=C.UTF-8 CORVIDEX_TIME_SCALE=0.001 '$BUILD/corvidex$edition' LOCAL; echo \"EXIT=\$?\"; exec cat"
  wait_for "Please Enter User Number:" || return 1
  keys 2 Enter
  wait_for "Do You Have Local ANSI ? (Y/N)" || return 1
  keys Y Enter
  for ((i = 0; i < 5; i++)); do
    screen | grep -qF "(Select 1-6 or Q to Quit)>" && break
    keys " "
    sleep 0.2
  done
  wait_for "(Select 1-6 or Q to Quit)>"
}

# The menu is back once its prompt is the last line shown.
wait_menu() {
  for ((i = 0; i < 200; i++)); do
    [ "$(screen | grep -v '^ *$' | tail -1)" = "(Select 1-6 or Q to Quit)>" ] && return 0
    sleep 0.05
  done
  fail "the main menu did not come back"
  return 1
}
