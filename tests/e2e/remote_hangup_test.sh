#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Remote callers who hang up at a menu, a pause, the scan, the configuration menus or a transfer,
# or fall silent, both editions: clean exit 0, USER.LST untouched unless saved before, no
# transfer program left running; the scenarios are in lib/remote_hangup.py.
set -u
: "${CORVIDEX_BUILD_DIR:?CORVIDEX_BUILD_DIR must name the build directory}"
exec python3 "$(dirname "$0")/lib/remote_hangup.py"
