#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# SIGTERM, SIGHUP and SIGINT end a remote door as a lost carrier does: the transfer program
# ended, nothing committed, the work directory emptied, a log line; see lib/remote_signals.py.
set -u
: "${CORVIDEX_BUILD_DIR:?CORVIDEX_BUILD_DIR must name the build directory}"
exec python3 "$(dirname "$0")/lib/remote_signals.py"
