#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Remote callers upload a reply packet with ZMODEM and log off; the replies land in the host files
# and the line is dropped, both editions; the scenario is in lib/remote_upload.py.
set -u
: "${CORVIDEX_BUILD_DIR:?CORVIDEX_BUILD_DIR must name the build directory}"
exec python3 "$(dirname "$0")/lib/remote_upload.py"
