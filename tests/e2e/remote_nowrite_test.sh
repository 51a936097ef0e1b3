#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A whole remote session in NOWRITE mode (download, upload, configuration changes) leaves every
# host file byte for byte as it was, both editions; the scenario is in lib/remote_nowrite.py.
set -u
: "${CORVIDEX_BUILD_DIR:?CORVIDEX_BUILD_DIR must name the build directory}"
exec python3 "$(dirname "$0")/lib/remote_nowrite.py"
