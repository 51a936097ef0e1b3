#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Sets one archiver entry of a WWIV 4.2x CONFIG.DAT in place: only the entry's 68 bytes change.

usage: set_archiver.py CONFIG.DAT N EXT "ADD COMMAND" "EXTRACT COMMAND"   (N = 1 to 4)
"""
import fcntl
import sys

CONFIG_DAT_SIZE = 5660
ARCHIVERS = 4811        # four entries of 100 bytes
ENTRY_SIZE = 100
FIELDS = ((0, 4, "extension"), (4, 32, "add command"), (36, 32, "extract command"))


def fail(message):
    sys.stderr.write("set_archiver.py: %s\n" % message)
    sys.exit(2)


def field_bytes(text, size, what):
    try:
        raw = text.encode("ascii")
    except UnicodeEncodeError:
        fail("the %s %r is not plain ASCII" % (what, text))
    if len(raw) >= size:
        fail("the %s %r is too long: at most %d characters" % (what, text, size - 1))
    if any(b < 0x20 or b == 0x7F for b in raw):
        fail("the %s %r holds control characters" % (what, text))
    return raw + bytes(size - len(raw))


def main(argv):
    if len(argv) != 6:
        sys.stderr.write(__doc__.split("\n\n", 1)[1])
        sys.exit(2)
    path, number, texts = argv[1], argv[2], argv[3:]
    if not number.isdigit() or not 1 <= int(number) <= 4:
        fail("the entry number must be 1, 2, 3 or 4, not %r" % number)
    entry = bytearray()
    for (offset, size, what), text in zip(FIELDS, texts):
        entry[offset:offset] = field_bytes(text, size, what)
    at = ARCHIVERS + ENTRY_SIZE * (int(number) - 1)
    try:
        f = open(path, "r+b")
    except OSError as e:
        fail("cannot open %s: %s" % (path, e.strerror))
    with f:
        # The BBS may read the file meanwhile: one locked write of the entry's bytes, in place.
        fcntl.lockf(f, fcntl.LOCK_EX)
        size = f.seek(0, 2)
        if size < CONFIG_DAT_SIZE:
            fail("%s is %d bytes, not a WWIV 4.2x CONFIG.DAT (%d bytes)" % (path, size, CONFIG_DAT_SIZE))
        f.seek(at)
        f.write(bytes(entry))
        f.flush()


if __name__ == "__main__":
    main(sys.argv)
