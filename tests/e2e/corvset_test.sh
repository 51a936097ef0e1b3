#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# corvset driven in tmux at 80x25 with send-keys and read back with capture-pane: the screens,
# the fields and their messages, what is saved, and the exit codes.
set -u
export LC_ALL=C.UTF-8  # character-wise substrings of the captured rows
BUILD=${CORVIDEX_BUILD_DIR:?}
CORVSET=$BUILD/corvset
[ -x "$CORVSET" ] || { echo "no $CORVSET"; exit 1; }

WORK=$(mktemp -d /tmp/corvset-e2e.XXXXXX)
T=()
SOCKETS=()
cat >"$WORK/tmux.conf" <<'EOF'
set -g status off
set -g remain-on-exit on
set -g default-terminal xterm-256color
EOF
cleanup() {
    local s
    for s in "${SOCKETS[@]}"; do tmux -L "$s" kill-server >/dev/null 2>&1; done
    rm -rf "$WORK"
}
trap cleanup EXIT

passed=0
failed=0
SCENARIO=""
check() {  # got expected what
    if [ "$1" == "$2" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        printf 'FAIL [%s] %s\n  expected: [%s]\n  got:      [%s]\n' "$SCENARIO" "$3" "$2" "$1"
    fi
}

# Starts corvset in DIR in a new server of its own (a private socket per scenario); extra words are shell text after the command (a
# redirection). The wrapper records the exit code and the terminal modes left behind.
start() {  # dir [cols rows] [redirect]
    local dir=$1 cols=${2:-80} rows=${3:-25} redirect=${4:-}
    [ ${#T[@]} -gt 0 ] && "${T[@]}" kill-server >/dev/null 2>&1
    SOCKETS+=("corvset-$$-$RANDOM-$SCENARIO")
    T=(tmux -L "${SOCKETS[-1]}" -f "$WORK/tmux.conf")
    cat >"$WORK/run.sh" <<EOF
cd '$dir' || exit 99
trap : INT
env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 ${EXTRA_ENV:-} '$CORVSET' $redirect
echo \$? >'$dir/.rc'
stty -a >'$dir/.stty'
exec cat
EOF
    rm -f "$dir/.rc" "$dir/.stty"
    TERM=xterm-256color "${T[@]}" new-session -d -x "$cols" -y "$rows" "sh $WORK/run.sh"
}

screen() { "${T[@]}" capture-pane -p -J; }
row() { "${T[@]}" capture-pane -p -S $(($1 - 1)) -E $(($1 - 1)); }  # rows count from 1
# Columns FROM to TO (from 1, inclusive) of a row, counted in characters.
cols() {
    local s
    s=$(row "$1")
    s="$s$(printf '%*s' 80 '')"
    printf '%s' "${s:$(($2 - 1)):$(($3 - $2 + 1))}"
}
cursor() { "${T[@]}" display -p '#{cursor_x},#{cursor_y}'; }           # from 0
# The highlighted text of a row: the run drawn black on light grey.
highlight() {
    "${T[@]}" capture-pane -p -e -S $(($1 - 1)) -E $(($1 - 1)) |
        grep -o $'\e\\[[0-9;]*47m[^\e]*' | head -1 | sed -e 's/^[^m]*m//' -e 's/ *$//'
}

. "$(dirname "${BASH_SOURCE[0]}")/lib/wait.sh"
# A wait that gave up fails the scenario (on stderr: wait_exit's output is its answer).
wait_gave_up() {
    failed=$((failed + 1))
    { echo "TIMEOUT [$SCENARIO] after $2 s waiting for $1"; screen; } >&2
}
shows() { screen | grep -qF -- "$1"; }
gone() { ! shows "$1"; }
row_is() { [ "$(row "$1")" == "$2" ]; }
cursor_is() { [ "$(cursor)" == "$1" ]; }
highlight_is() { [ "$(highlight "$1")" == "$2" ]; }
ended() { [ -s "$1/.stty" ]; }  # the wrapper writes it after corvset's exit code

wait_for() { wait_until "the screen to show: $1" "$WAIT_TIMEOUT_S" shows "$1"; }
wait_gone() { wait_until "the end of: $1" "$WAIT_TIMEOUT_S" gone "$1"; }
wait_row() { wait_until "row $1 to read: $2" "$WAIT_TIMEOUT_S" row_is "$1" "$2"; }
wait_cursor() { wait_until "the cursor at $1" "$WAIT_TIMEOUT_S" cursor_is "$1"; }
wait_highlight() { wait_until "row $1 to highlight: $2" "$WAIT_TIMEOUT_S" highlight_is "$1" "$2"; }
wait_exit() {  # dir: until corvset has ended; prints its exit code
    if wait_until "corvset to end" "$WAIT_TIMEOUT_S" ended "$1"; then cat "$1/.rc"; else echo timeout; fi
}
keys() { "${T[@]}" send-keys "$@"; }

# The terminal is given back in its line mode.
check_terminal_restored() {  # dir
    check "$(grep -cE '(^| )icanon( |;|$)' "$1/.stty")" 1 "line editing back on"
    check "$(grep -cE '(^| )echo( |;|$)' "$1/.stty")" 1 "echo back on"
    check "$("${T[@]}" display -p '#{alternate_on}')" 0 "alternate screen left"
}

BAR="  About                       Bauds                   Misc              Exit"
LINE=$(printf '═%.0s' $(seq 80))
BAUDS_MESSAGES=(
    "Enter the City/State of this BBS"
    "Enter max # of messages for 300 baud callers"
    "Enter max # of messages for 1200 baud callers"
    "Enter max # of messages for 2400 baud callers"
    "Enter max # of messages for 9600 baud callers"
    "Enter max # of messages for 14400 baud callers"
    "Enter max # of messages for 19200 baud callers"
    "Enter max # of messages for 38400 baud callers")
BAUDS_CURSORS=("1,4" "8,6" "8,8" "8,10" "8,12" "8,14" "8,16" "8,18")  # an empty field's start

# A hand-edited file: a location longer than its 30-character field, a limit with a comment,
# a bulletin path longer than its 60-character field.
LONG_LOCATION="Springfield, Illinois, by the old mill road"
LONG_PATH="/srv/bbs/bulletins/a-rather-long-directory-name/and-a-long-file-name.txt"
make_loaded_file() {  # dir
    {
        printf '%s\r\n' "$LONG_LOCATION" 100 200 "250 max" "" 500 600 9999
        printf '%s\r\n' /srv/bbs/blt1.txt "$LONG_PATH" "" "" "" "" "" "" "" /srv/bbs/blt10.txt
        printf '%s\r\n' /srv/bbs/news.txt
    } >"$1/Corvidex.CFG"
}

# --- Starting without a file: background, menu bar, exit menu, save of 19 empty lines --------
SCENARIO=fresh
D=$WORK/fresh && mkdir -p "$D"
start "$D"
if wait_for "Exit"; then
    check "$(row 1)" "$BAR" "menu bar text"
    check "$(row 2)" "$LINE" "double line on row 2"
    check "$(row 23)" "$LINE" "double line on row 23"
    for r in 3 8 15 22; do check "$(row $r)" "" "row $r of the picture is blank"; done
    letters=0
    for r in 9 10 11 12 13 14; do row $r | grep -qE '[█▄▀▒]' && letters=$((letters + 1)); done
    check "$letters" 6 "large letters on rows 9 to 14"
    check "$(row 9 | grep -o '[^ ]' | grep -cv '[█▄▀▒]')" 0 "only block characters in the letters"
    check "$(highlight 1)" "About" "highlight starts on About"
    # Each key and the item it leaves highlighted, wrapping both ways.
    steps=(Right Bauds Tab Misc Space Exit Down About Left Exit Up Misc BTab Bauds Left About)
    for ((i = 0; i < ${#steps[@]}; i += 2)); do
        keys "${steps[i]}"
        wait_highlight 1 "${steps[i + 1]}"
        check "$(highlight 1)" "${steps[i + 1]}" "highlight after ${steps[i]}"
    done
    keys Left Enter
    wait_for "Exit w/o Save"
    check "$(cols 3 64 78)" "│Exit/Save    │" "exit menu first item"
    check "$(cols 4 64 78)" "│Exit w/o Save│" "exit menu second item"
    check "$(highlight 3)" "Exit/Save" "exit menu starts on Exit/Save"
    keys Down
    wait_highlight 4 "Exit w/o Save"
    check "$(highlight 4)" "Exit w/o Save" "Down moves to the second item"
    keys Tab
    wait_highlight 3 "Exit/Save"
    check "$(highlight 3)" "Exit/Save" "Tab wraps back to the first item"
    keys Enter
    check "$(wait_exit "$D")" 1 "exit code after Exit/Save"
    check "$(screen | grep -c -e '^Configuration file saved!$' -e '^Enjoy Corvidex!$')" 2 "saved message"
    check "$(od -An -c -v "$D/Corvidex.CFG" | tr -d ' \n')" "$(printf '\\r\\n%.0s' $(seq 19))" "19 empty lines"
    check_terminal_restored "$D"
fi

# --- The Bauds and Misc screens over a loaded file; leaving without saving -------------------
SCENARIO=edit-no-save
D=$WORK/nosave && mkdir -p "$D"
make_loaded_file "$D"
cp "$D/Corvidex.CFG" "$WORK/original.cfg"
start "$D"
if wait_for "Exit"; then
    keys Right Enter
    wait_for "Press <ESC> to exit this screen"
    wait_row 24 "${BAUDS_MESSAGES[0]}"
    check "$(cols 5 2 31)" "${LONG_LOCATION: -29} " "the active field shows the end of a long text"
    check "$(row 7)" "│  300: 100        msgs per pkt        │" "the 300 bps row with its value"
    check "$(cols 11 2 31)" " 2400: 250 max    msgs per pkt" "the 2400 bps value"
    check "$(cols 4 1 32)" "┌Press <ESC> to exit this screen" "the hint over the frame"
    # Forward through all eight fields and round to the first, then back past it to the last.
    for i in 1 2 3 4 5 6 7 0; do
        keys Down
        wait_row 24 "${BAUDS_MESSAGES[i]}"
        check "$(row 24)" "${BAUDS_MESSAGES[i]}" "message after moving forward to field $((i + 1))"
        [ $i -eq 1 ] && check "$(cols 5 2 31)" "${LONG_LOCATION:0:30}" \
            "an inactive field shows the start of a long text"
    done
    keys Up
    wait_row 24 "${BAUDS_MESSAGES[7]}"
    check "$(row 24)" "${BAUDS_MESSAGES[7]}" "Up from field 1 goes to field 8"
    check "$(cursor)" "12,18" "the cursor is at the end of field 8's text"
    keys Left
    wait_row 24 "${BAUDS_MESSAGES[6]}"
    check "$(row 24)" "${BAUDS_MESSAGES[6]}" "Left goes back to field 7"
    keys Right Right
    wait_row 24 "${BAUDS_MESSAGES[0]}"
    check "$(row 24)" "${BAUDS_MESSAGES[0]}" "Right from field 8 goes to field 1"
    # Change the 2400 bps limit to abc.
    keys Down Down Down
    wait_row 24 "${BAUDS_MESSAGES[3]}"
    keys BSpace BSpace BSpace BSpace BSpace BSpace BSpace a b c
    wait_cursor "11,10"
    check "$(cols 11 9 18)" "abc       " "typed text in the 2400 bps field"
    keys Escape
    wait_gone "Press <ESC> to exit this screen"
    check "$(row 24)" "" "the message line is restored"
    check "$(row 7)" "" "the picture is restored"

    keys Right Enter
    wait_for "blt10"
    wait_row 24 "Enter path to bulletin 1"
    check "$(cols 5 1 8)" "│ blt1  " "the first bulletin label"
    check "$(cols 15 1 8)" "│ News  " "the news label"
    check "$(cols 6 9 68)" "${LONG_PATH:0:60}" "a long path shows its first 60 characters"
    check "$(cols 15 9 68 | sed 's/ *$//')" "/srv/bbs/news.txt" "the news file"
    keys Up
    wait_row 24 "Enter path news file"
    check "$(row 24)" "Enter path news file" "Up from field 1 goes to the news field"
    keys Up
    wait_row 24 "Enter path to bulletin 10"
    check "$(row 24)" "Enter path to bulletin 10" "Up again to bulletin 10"
    keys Down
    wait_row 24 "Enter path news file"
    check "$(row 24)" "Enter path news file" "the shorter message covers the longer one"
    keys Down
    wait_row 24 "Enter path to bulletin 1"
    check "$(row 24)" "Enter path to bulletin 1" "forward from the news field wraps to bulletin 1"
    keys Down Down
    wait_row 24 "Enter path to bulletin 3"
    keys x y z Escape
    wait_gone "blt10"

    keys Right Enter
    wait_for "Exit w/o Save"
    keys Down Enter
    check "$(wait_exit "$D")" 2 "exit code after Exit_w/o_Save"
    check "$(screen | grep -c '^Configuration file NOT saved!$')" 1 "not-saved message"
    cmp -s "$D/Corvidex.CFG" "$WORK/original.cfg"
    check $? 0 "the file is untouched"
    check_terminal_restored "$D"
fi

# --- Editing and saving: typed values saved as typed, long unedited values unchanged ---------
SCENARIO=edit-save
D=$WORK/save && mkdir -p "$D"
make_loaded_file "$D"
mv "$D/Corvidex.CFG" "$D/corvidex.cfg"  # any letter case is the same file
start "$D"
if wait_for "Exit"; then
    keys Right Enter
    wait_row 24 "${BAUDS_MESSAGES[0]}"
    keys Down Down Down
    wait_row 24 "${BAUDS_MESSAGES[3]}"
    keys BSpace BSpace BSpace BSpace BSpace BSpace BSpace a b c
    wait_cursor "11,10"
    keys Down
    wait_row 24 "${BAUDS_MESSAGES[4]}"
    keys 4 2 0 Escape
    wait_gone "Press <ESC>"
    keys Right Enter
    wait_row 24 "Enter path to bulletin 1"
    keys Down Down
    wait_row 24 "Enter path to bulletin 3"
    keys -l '\new blt.3'
    wait_cursor "18,6"
    keys Escape
    wait_gone "blt10"
    keys Right Enter
    wait_for "Exit w/o Save"
    keys Enter
    check "$(wait_exit "$D")" 1 "exit code after Exit/Save"
    {
        printf '%s\r\n' "$LONG_LOCATION" 100 200 abc 420 500 600 9999
        printf '%s\r\n' /srv/bbs/blt1.txt "$LONG_PATH" '\new blt.3' "" "" "" "" "" "" /srv/bbs/blt10.txt
        printf '%s\r\n' /srv/bbs/news.txt
    } >"$WORK/expected.cfg"
    cmp "$D/corvidex.cfg" "$WORK/expected.cfg"
    check $? 0 "the saved file holds the values as typed and the long ones unchanged"
    check "$(ls "$D")" "corvidex.cfg" "the existing file is replaced, no second spelling"
fi

# --- About; Esc at the menu bar chooses the highlighted item ---------------------------------
SCENARIO=about
D=$WORK/about && mkdir -p "$D"
start "$D"
if wait_for "Exit"; then
    keys Enter
    wait_for "Press ENTER"
    check "$(cols 7 3 37)" "Corvset - Configuration program for" "about text"
    check "$(cols 10 17 24)" "Corvidex" "product name"
    check "$(cols 19 15 25)" "Press ENTER" "prompt"
    check "$(cols 4 1 40)" "┌$(printf '─%.0s' $(seq 38))┐" "the about box frame"
    check "$(cursor)" "25,18" "cursor after the prompt"
    keys q Escape Space
    keys Enter
    wait_gone "Press ENTER"
    check "$(row 7)" "" "the screen beneath is back"
    check "$(highlight 1)" "About" "the highlight stays on About"
    keys Escape
    wait_for "Press ENTER"
    check "$(cols 10 17 24)" "Corvidex" "Esc at the bar opens the highlighted item"
fi

# --- A terminal smaller than 80x25 is refused before anything is drawn -----------------------
SCENARIO=small
D=$WORK/small && mkdir -p "$D"
start "$D" 70 20
check "$(wait_exit "$D")" 3 "exit code on a small terminal"
check "$(screen | grep -c 'needs a terminal of at least 80x25')" 1 "one-line refusal"
check "$(screen | grep -c 'About')" 0 "nothing drawn"

# --- The input ends: nothing saved, exit code 0 ----------------------------------------------
SCENARIO=no-input
D=$WORK/noinput && mkdir -p "$D"
make_loaded_file "$D"
start "$D" 80 25 "</dev/null"
check "$(wait_exit "$D")" 0 "exit code when the input ends"
cmp -s "$D/Corvidex.CFG" "$WORK/original.cfg"
check $? 0 "the file is untouched"

# --- A signal: the terminal is given back ----------------------------------------------------
SCENARIO=signal
D=$WORK/signal && mkdir -p "$D"
start "$D"
if wait_for "Exit"; then
    keys Right Enter
    wait_for "Press <ESC>"
    keys C-c
    check "$(wait_exit "$D")" 130 "killed by the interrupt"
    check_terminal_restored "$D"
    check "$(ls "$D")" "" "nothing written"
fi

# --- I/O errors: named with the file and the reason, exit code 4 -----------------------------
SCENARIO=load-error
D=$WORK/loaderr && mkdir -p "$D/Corvidex.CFG"
start "$D"
check "$(wait_exit "$D")" 4 "exit code when the file cannot be read"
check "$(screen | grep -c "cannot read $D/Corvidex.CFG: Is a directory")" 1 "load error named"

SCENARIO=save-error
D=$WORK/saveerr && mkdir -p "$D"
make_loaded_file "$D"
EXTRA_ENV="CORVIDEX_FAIL_WRITE=1" start "$D"
if wait_for "Exit"; then
    keys Left Enter
    wait_for "Exit w/o Save"
    keys Enter
    check "$(wait_exit "$D")" 4 "exit code when the file cannot be written"
    check "$(screen | grep -c "cannot write $D/Corvidex.CFG: No space left on device")" 1 \
        "save error named"
    cmp -s "$D/Corvidex.CFG" "$WORK/original.cfg"
    check $? 0 "the old file survives a failed save"
    check "$(ls "$D")" "Corvidex.CFG" "no partial file left beside it"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
