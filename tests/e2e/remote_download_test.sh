#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Remote callers download their packet over a socket, a stdio and a pty line with XMODEM, YMODEM
# (and logoff) and ZMODEM, both editions; the scenarios are in lib/remote_download.py.
set -u
: "${CORVIDEX_BUILD_DIR:?CORVIDEX_BUILD_DIR must name the build directory}"
exec python3 "$(dirname "$0")/lib/remote_download.py"
