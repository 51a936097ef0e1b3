#!/usr/bin/env bash
# Installs Debian packages only when one is missing: the named ones, or with no names the ones the
# build, the demo and the tests need.
set -eu
pkgs=("$@")
if [ ${#pkgs[@]} -eq 0 ]; then
  pkgs=(g++ cmake ninja-build pkg-config make libgtest-dev libgmock-dev libncurses-dev
        tmux multimail lrzsz zip unzip arj socat time ncurses-term
        clang libclang-rt-14-dev clang-format-14 dpkg-dev file binutils)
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
