#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs Debian packages only when one is missing: the named ones; with --programs the ones that
# build and run the programs (`make demo`); with no arguments those and everything the tests, the
# fuzzers and the package check need as well.
set -eu
# Building the programs, and what the door runs at run time (archivers, lrzsz).
programs=(g++ cmake ninja-build pkg-config make libncurses-dev zip unzip arj lrzsz)
# The tests: GoogleTest, the peers and terminals they drive, the fuzzers' clang, the formatter,
# and what `make deb` and its check use.
tests=(libgtest-dev libgmock-dev tmux multimail socat time ncurses-term
       clang libclang-rt-14-dev clang-format-14 dpkg-dev file binutils lintian)
if [ $# -eq 0 ]; then
  pkgs=("${programs[@]}" "${tests[@]}")
elif [ "$1" = "--programs" ]; then
  pkgs=("${programs[@]}")
else
  pkgs=("$@")
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q "${missing[@]}"
