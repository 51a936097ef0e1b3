# Shared scaffolding of the tmux end-to-end scripts: a private tmux server, clean-up on exit,
# screen capture and keys for the pane named by $pane, a bounded wait for text, failure counting.
# Sourced by a script after `set -u`; the script then calls tmux_setup and sets pane, edition
# (and mode, when a case runs in several modes) before using the helpers.

# A work directory and a tmux server (-L) of this run alone, both removed on exit.
tmux_setup() {  # name
  WORK=$(mktemp -d "/tmp/corvidex-$1-XXXXXX")
  SOCK="corvidex-$1-$$"
  failures=0
  trap tmux_cleanup EXIT
}

tmux_cleanup() {
  tmux -L "$SOCK" kill-server 2>/dev/null
  rm -rf "$WORK"
}

fail() { echo "FAIL [$edition${mode:+ $mode}]: $*"; failures=$((failures + 1)); }
screen() { tmux -L "$SOCK" capture-pane -p -t "$pane" "$@"; }
keys() { tmux -L "$SOCK" send-keys -t "$pane" "$@"; }

# Polls the pane (with its history when WAIT_HISTORY is set) until it shows the text, bounded:
# WAIT_TRIES polls WAIT_STEP seconds apart (the door runs on a scaled clock).
WAIT_TRIES=200
WAIT_STEP=0.05
wait_for() {
  local text=$1 i
  for ((i = 0; i < WAIT_TRIES; i++)); do
    screen ${WAIT_HISTORY:+-S -} | grep -qF -- "$text" && return 0
    sleep "$WAIT_STEP"
  done
  fail "screen never showed: $text"
  screen | sed 's/^/    | /'
  return 1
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
