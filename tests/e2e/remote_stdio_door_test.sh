#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# corvidex as a stdio door on a socket with the sysop's monitor on a pty: every screen the caller
# gets is on the monitor, local-only lines stay off the line; lib/remote_stdio_door.py.
set -u
: "${CORVIDEX_BUILD_DIR:?CORVIDEX_BUILD_DIR must name the build directory}"
exec python3 "$(dirname "$0")/lib/remote_stdio_door.py"
