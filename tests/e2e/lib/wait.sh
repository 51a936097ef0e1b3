# SPDX-License-Identifier: Apache-2.0
# The one way the end-to-end scripts wait: a condition polled until it holds, with a deadline that
# ends the wait with a message naming what did not happen. Nothing in the scripts sleeps on hope.
# Sourced by a script (or by the other helpers) after `set -u`.

# A bound for things that normally take milliseconds: generous, since CI runs the tests in
# parallel and again under the sanitizers.
WAIT_TIMEOUT_S=${WAIT_TIMEOUT_S:-30}
WAIT_POLL_S=0.02

# Told when a wait gives up: WHAT and the bound. A script redefines it after sourcing this file to
# count the failure and show what it was looking at.
wait_gave_up() {
  echo "FAIL: timed out after $2 s waiting for $1" >&2
}

# wait_until WHAT TIMEOUT_S COMMAND [ARG...]: runs COMMAND until it succeeds; returns 0 then, or
# after TIMEOUT_S whole seconds calls wait_gave_up and returns 1. It gives up only once a try that
# ended past the deadline failed, so a machine too busy to poll on time still sees a condition
# that came true.
wait_until() {
  local what=$1 timeout_s=$2 now_us deadline_us
  shift 2
  now_us=${EPOCHREALTIME//[!0-9]/}  # microseconds: the fraction always has six digits
  deadline_us=$((now_us + timeout_s * 1000000))
  while :; do
    "$@" && return 0
    now_us=${EPOCHREALTIME//[!0-9]/}
    ((now_us < deadline_us)) || break
    sleep "$WAIT_POLL_S"
  done
  wait_gave_up "$what" "$timeout_s"
  return 1
}

# Conditions on files.
file_lines_at_least() { [ -f "$1" ] && [ "$(wc -l <"$1")" -ge "$2" ]; }  # PATH LINES
