#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what `make pictures` needs beyond the build and the tests: Python's imaging library
# and a monospace font with the line and block characters.
set -eu
exec "$(dirname "${BASH_SOURCE[0]}")/../install-deps.sh" python3 python3-pil fonts-dejavu-core tmux
