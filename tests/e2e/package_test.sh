#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# `make install DESTDIR=...` into a fresh directory and `make deb`, as a sysop would use them: the
# installed door packs a packet with its own adapters and no build tree nor adapters on PATH,
# the installed documents' links and script paths hold, and the package passes lintian without
# error, installs with apt (as root), runs and removes.
set -u
BUILD=${CORVIDEX_BUILD_DIR:?CORVIDEX_BUILD_DIR must name the build directory}
SRC=${CORVIDEX_SOURCE_DIR:?CORVIDEX_SOURCE_DIR must name the source directory}
WORK=$(mktemp -d /tmp/corvidex-package-XXXXXX)
DEST="$WORK/dest"
# A build of its own without the tests, kept between runs and shared by the normal and the
# sanitizer test runs (one after the other), so that only the first run compiles; a few jobs only,
# beside the other tests. The installation itself is fresh every time.
PKG_BUILD="$SRC/build-package-test"
export JOBS=${CORVIDEX_PACKAGE_JOBS:-4}
failures=0
trap 'rm -rf "$WORK"' EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

make -C "$SRC" install DESTDIR="$DEST" PREFIX=/usr PKG_BUILD="$PKG_BUILD" JOBS="$JOBS" >"$WORK/install.log" 2>&1 ||
  { tail -30 "$WORK/install.log"; echo "FAIL: make install"; exit 1; }
grep -q '^Installing:\|apt-get' "$WORK/install.log" && fail "make install ran the package installer"

# The installed door on a demo BBS, with a PATH that holds neither the build tree nor the adapters.
bbs="$WORK/bbs"
"$DEST/usr/bin/mkbbs" "$bbs" >/dev/null || fail "installed mkbbs"
out=$(cd "$bbs" && printf '1\nY\n  1' | env -i HOME="$WORK" PATH=/usr/bin:/bin CORVIDEX_TIME_SCALE=0.001 \
  CORVIDEX_LOG=none "$DEST/usr/bin/corvidex64" LOCAL 2>&1 | sed 's/\x1b\[[0-9;]*[A-Za-z]//g')
grep -qF "Packing MY_GREAT.QWK Using .ZIP Compression" <<<"$out" || fail "no packing: ${out: -2000}"
grep -qF "Corvidex Cannot Create Mail Packet" <<<"$out" && fail "the installed door found no archiver"
grep -qF "> Local Mode: nothing is sent; the packet is $bbs/TEMP/MY_GREAT.QWK" <<<"$out" ||
  fail "the local download does not say where the packet is"
unzip -l "$bbs/TEMP/MY_GREAT.QWK" 2>/dev/null | grep -q "messages.dat" || fail "no packet made by the installed adapters"

# --help points at the installed guide.
"$DEST/usr/bin/corvidex64" --help | grep -qF "$DEST/usr/share/doc/corvidex/docs/sysop.md" ||
  fail "--help does not name the installed guide"

# Every relative link of the installed README and guide names an installed file.
doc="$DEST/usr/share/doc/corvidex"
for md in "$doc/README.md" "$doc/docs/sysop.md"; do
  [ -f "$md" ] || { fail "$md not installed"; continue; }
  for link in $(grep -o '](\([^)#:]*\))' "$md" | sed 's/^](//; s/)$//'); do
    [ -e "$(dirname "$md")/$link" ] || fail "$(basename "$md") links $link, not installed"
  done
done
for script in set_archiver.py set_protocol.py; do
  [ -x "$doc/docs/scripts/$script" ] || fail "$script not installed"
  grep -q "docs/scripts/$script" "$doc/docs/sysop.md" || continue
  grep -qF "/usr/share/doc/corvidex/docs/scripts/$script" "$doc/docs/sysop.md" ||
    fail "the guide names $script only by its source-tree path"
done

# The Debian package: built, then installed into and removed from a root of its own.
deb=$(make -s -C "$SRC" deb PKG_BUILD="$PKG_BUILD" JOBS="$JOBS" 2>"$WORK/deb.log" | tail -1)
if [ ! -f "$deb" ]; then
  cat "$WORK/deb.log"
  fail "make deb made no package"
else
  dpkg-deb -c "$deb" >"$WORK/contents" || fail "dpkg-deb cannot read $deb"
  for f in usr/bin/corvidex64 usr/bin/corvidex32 usr/bin/corvset usr/lib/corvidex/compat/pkzip \
           usr/share/man/man1/corvidex64.1.gz usr/share/doc/corvidex/docs/sysop.md; do
    grep -q "\./$f\$" "$WORK/contents" || fail "the package lacks $f"
  done
  root="$WORK/root"
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  : >"$root/var/lib/dpkg/status"
  # Its dependencies (zip, lrzsz...) belong to the system, not to this empty root.
  dpkg --root="$root" --force-depends --force-script-chrootless -i "$deb" >"$WORK/dpkg.log" 2>&1 ||
    { cat "$WORK/dpkg.log"; fail "the package does not install"; }
  [ -x "$root/usr/bin/corvidex64" ] || fail "installed package has no corvidex64"
  "$root/usr/bin/corvidex64" --version | grep -qF "version 4.1" || fail "installed package's door"
  dpkg --root="$root" --force-depends --force-script-chrootless -r corvidex >>"$WORK/dpkg.log" 2>&1 ||
    { cat "$WORK/dpkg.log"; fail "the package does not remove"; }
  left=$(cd "$root" && find usr -type f 2>/dev/null)
  [ -z "$left" ] || fail "removal left files: $left"

  # Debian's own checks (stripped programs, compressed pages, changelog, copyright, maintainer):
  # no error, whatever the warnings.
  if ! command -v lintian >/dev/null; then
    fail "lintian is not installed (tools/install-deps.sh installs it)"
  else
    lintian --allow-root --fail-on error "$deb" >"$WORK/lintian.log" 2>&1 ||
      fail "lintian: $(cat "$WORK/lintian.log")"
  fi

  # The package on this very system, as a sysop installs it: only as root, and only where no
  # corvidex package is installed already (it would be removed afterwards).
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: not root; the package was not installed with apt"
  elif dpkg-query -W -f='${Status}' corvidex 2>/dev/null | grep -q "install ok installed"; then
    echo "SKIP: a corvidex package is installed already; it was left alone"
  else
    # apt reads the file as its sandbox user: a copy in a directory that user may enter.
    pkgdir=$(mktemp -d /tmp/corvidex-deb-XXXXXX)
    chmod 755 "$pkgdir"
    cp "$deb" "$pkgdir/" && chmod 644 "$pkgdir/$(basename "$deb")"
    if DEBIAN_FRONTEND=noninteractive apt install -y -q -o DPkg::Lock::Timeout=300 \
         "$pkgdir/$(basename "$deb")" >"$WORK/apt.log" 2>&1; then
      bbs="$WORK/apt-bbs"
      /usr/bin/mkbbs "$bbs" >/dev/null || fail "apt-installed mkbbs"
      out=$(cd "$bbs" && printf '1\nY\n  1' | env -i HOME="$WORK" PATH=/usr/bin:/bin \
        CORVIDEX_TIME_SCALE=0.001 CORVIDEX_LOG=none /usr/bin/corvidex64 LOCAL 2>&1 |
        sed 's/\x1b\[[0-9;]*[A-Za-z]//g')
      grep -qF "Packing MY_GREAT.QWK Using .ZIP Compression" <<<"$out" ||
        fail "the apt-installed door packed nothing: ${out: -2000}"
      unzip -l "$bbs/TEMP/MY_GREAT.QWK" 2>/dev/null | grep -q "messages.dat" ||
        fail "no packet from the apt-installed door"
      # (Systems that drop manual pages from packages, as some containers do, skip this.)
      if dpkg -L corvidex | grep -q 'man1/corvidex64\.1\.gz$' && command -v man >/dev/null; then
        MANPAGER=cat man corvidex64 2>/dev/null | grep -q "^NAME" || fail "man corvidex64 finds no page"
      fi
      DEBIAN_FRONTEND=noninteractive apt-get remove -y -q -o DPkg::Lock::Timeout=300 corvidex \
        >>"$WORK/apt.log" 2>&1 || { cat "$WORK/apt.log"; fail "apt-get remove corvidex"; }
      for f in /usr/bin/corvidex64 /usr/lib/corvidex /usr/share/doc/corvidex /usr/share/man/man1/corvidex64.1.gz; do
        [ ! -e "$f" ] || fail "removal left $f"
      done
    else
      cat "$WORK/apt.log"
      fail "apt install of the package"
    fi
    rm -rf "$pkgdir"
  fi
fi

if [ "$failures" -eq 0 ]; then
  echo "package e2e: passed"
  exit 0
fi
exit 1
