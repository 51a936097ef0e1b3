# SPDX-License-Identifier: Apache-2.0
# Shared scaffolding of the tmux end-to-end scripts: a private tmux server, clean-up on exit,
# screen capture and keys for the pane named by $pane, bounded waits on the pane, failure counting.
# Sourced by a script after `set -u`; the script then calls tmux_setup and sets pane, edition
# (and mode, when a case runs in several modes) before using the helpers.

# A work directory and a tmux server (-L) of this run alone, both removed on exit.
tmux_setup() {  # name
  WORK=$(mktemp -d "/tmp/corvidex-$1-XXXXXX")
  SOCK="corvidex-$1-$$"
  failures=0
  trap tmux_cleanup EXIT
  # A session for the whole run: a server whose last session ends exits, and a session started
  # while it exits goes down with it ("no server running").
  tmux -L "$SOCK" -f /dev/null new-session -d -s keep "exec cat"
}

tmux_cleanup() {
  tmux -L "$SOCK" kill-server 2>/dev/null
  rm -rf "$WORK"
}

fail() { echo "FAIL [$edition${mode:+ $mode}]: $*"; failures=$((failures + 1)); }
screen() { tmux -L "$SOCK" capture-pane -p -t "$pane" "$@"; }
keys() { tmux -L "$SOCK" send-keys -t "$pane" "$@"; }

. "$(dirname "${BASH_SOURCE[0]}")/wait.sh"

# A wait that gave up is a failure of the case; the pane shows where things stood.
wait_gave_up() {
  fail "timed out after $2 s waiting for $1"
  screen | sed 's/^/    | /'
}

# The pane (with its history when WAIT_HISTORY is set) shows the text.
pane_shows() { screen ${WAIT_HISTORY:+-S -} | grep -qF -- "$1"; }
# The last line of the pane that is not blank is the text: a prompt waiting for its answer.
pane_ends_with() { [ "$(screen | grep -v '^ *$' | tail -1)" = "$1" ]; }
# The line the cursor is on holds the text.
cursor_on_line_with() {
  local y
  y=$(tmux -L "$SOCK" display -p -t "$pane" '#{cursor_y}')
  screen | sed -n "$((y + 1))p" | grep -qF -- "$1"
}
# The pane no longer shows what `screen` printed before (given as the argument).
pane_differs() { [ "$(screen)" != "$1" ]; }

# Until the pane shows the text (the door runs on a scaled clock).
wait_for() {
  wait_until "the screen to show: $1" "$WAIT_TIMEOUT_S" pane_shows "$1"
}

expect_screen() {
  screen | grep -qF -- "$1" || fail "screen lacks: $1"
}

# A terminal description (xterm-plain, in $TERMDIR) without the alternate character set, so
# boxes are plain + - |.
make_plain_terminfo() {
  TERMDIR="$WORK/terminfo"
  mkdir -p "$TERMDIR"
  infocmp xterm | sed -e '1,/^xterm|/s/^xterm|[^,]*,/xterm-plain|xterm without line drawing,/' \
    -e 's/acsc=[^,]*,//; s/smacs=[^,]*,//; s/rmacs=[^,]*,//' >"$WORK/plain.src"
  tic -o "$TERMDIR" "$WORK/plain.src" 2>/dev/null
}
