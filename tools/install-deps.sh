#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need, only when one is missing.
set -eu
pkgs=(g++ cmake ninja-build pkg-config make libgtest-dev libgmock-dev libncurses-dev
      tmux multimail lrzsz zip unzip arj socat time ncurses-term
      clang libclang-rt-14-dev)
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
