#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Makes the README's pictures from real runs in tmux at 80x25: the door's main menu, the scan
# table of a download, and corvset's speed screen, each captured with its colours and rendered
# to PNG. Usage: make_pictures.sh BUILD_DIR OUT_DIR
set -eu
BUILD=$(cd "${1:?usage: make_pictures.sh BUILD_DIR OUT_DIR}" && pwd)
mkdir -p "${2:?usage: make_pictures.sh BUILD_DIR OUT_DIR}"
OUT=$(cd "$2" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d /tmp/corvidex-pictures-XXXXXX)
SOCK="corvidex-pictures-$$"
T=(tmux -L "$SOCK" -f /dev/null)
cleanup() {
  "${T[@]}" kill-server 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# Polls the pane until it shows the text; the programs answer in well under a second.
wait_for() {
  local text=$1 i
  for ((i = 0; i < 200; i++)); do
    "${T[@]}" capture-pane -p -t pic | grep -qF -- "$text" && return 0
    sleep 0.05
  done
  echo "make_pictures: the screen never showed: $text" >&2
  "${T[@]}" capture-pane -p -t pic >&2
  return 1
}

# Like wait_for, going on past the new caller's welcome pages with a key.
wait_past_pauses() {
  local text=$1 i
  for ((i = 0; i < 200; i++)); do
    local screen
    screen=$("${T[@]}" capture-pane -p -t pic)
    grep -qF -- "$text" <<<"$screen" && return 0
    if grep -qF "Press Any Key" <<<"$screen"; then
      "${T[@]}" send-keys -t pic " "
      sleep 0.2
    fi
    sleep 0.05
  done
  wait_for "$text"
}

start() {  # command line [rows], run in the demo BBS
  "${T[@]}" kill-session -t pic 2>/dev/null || true
  "${T[@]}" new-session -d -x 80 -y "${2:-25}" -s pic \
    "cd '$WORK/bbs' && export LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=screen PATH='$BUILD/compat':\$PATH; $1; exec cat"
  "${T[@]}" set-option -t pic status off >/dev/null
}

shoot() {  # name [text: the picture ends with the first row that holds it]
  sleep 0.2  # let the last writes reach the pane
  "${T[@]}" capture-pane -e -p -t pic >"$WORK/$1.txt"
  if [ -n "${2:-}" ]; then
    local last
    last=$("${T[@]}" capture-pane -p -t pic | grep -nF -m1 -- "$2" | cut -d: -f1)
    [ -n "$last" ] && sed -i "$((last + 2)),\$d" "$WORK/$1.txt"  # and the blank row below
  fi
  /usr/bin/python3 "$HERE/render_screen.py" "$WORK/$1.txt" "$OUT/$1.png"
  echo "wrote $OUT/$1.png"
}

"$BUILD/mkbbs" "$WORK/bbs" >/dev/null

# The door packs the packet in a blink and goes on; this pkzip, first on PATH, holds the screen
# until it has been captured and then hands over to the real adapter.
mkdir -p "$WORK/hold"
cat >"$WORK/hold/pkzip" <<HOLD
#!/bin/sh
: >'$WORK/packing'
while [ ! -e '$WORK/go' ]; do sleep 0.05; done
exec '$BUILD/compat/pkzip' "\$@"
HOLD
chmod +x "$WORK/hold/pkzip"

# The main menu of the 64-sub edition for the demo caller, in a taller terminal so that the
# download's whole scan table stays in view; each picture ends below its last line of interest.
start "PATH='$WORK/hold':\$PATH CORVIDEX_TIME_SCALE=0.001 '$BUILD/corvidex64' LOCAL" 50
wait_for "Please Enter User Number:"
"${T[@]}" send-keys -t pic 2 Enter
wait_for "(Y/N)"
"${T[@]}" send-keys -t pic Y Enter
wait_past_pauses "(Select 1-6 or Q to Quit)>"
shoot main_menu "(Select 1-6 or Q to Quit)>"

# The scan table, while the packet is packed after the scan.
"${T[@]}" send-keys -t pic 1
for ((i = 0; i < 200; i++)); do
  [ -e "$WORK/packing" ] && break
  sleep 0.05
done
if [ -e "$WORK/packing" ]; then
  shoot scan_table "...Please Wait"
else
  echo "make_pictures: the download never reached the packing" >&2
  exit 1
fi
: >"$WORK/go"

# corvset with the speed screen open on the demo's corvidex.cfg.
start "'$BUILD/corvset'"
wait_for "About"
"${T[@]}" send-keys -t pic Right Enter
wait_for "msgs per pkt"
shoot corvset
