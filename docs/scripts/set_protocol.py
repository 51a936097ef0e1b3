#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Sets one record of a WWIV NEXTERN.DAT (external protocols) in place, making the file long enough.

usage: set_protocol.py NEXTERN.DAT N "NAME" "RECEIVE COMMAND" "SEND COMMAND"   (N = 1 to 6)
"""
import fcntl
import os
import sys

RECORD_SIZE = 512
FIELDS = ((0, "name"), (81, "receive command"), (162, "send command"))
FIELD_SIZE = 81


def fail(message):
    sys.stderr.write("set_protocol.py: %s\n" % message)
    sys.exit(2)


def field_bytes(text, what):
    try:
        raw = text.encode("ascii")
    except UnicodeEncodeError:
        fail("the %s %r is not plain ASCII" % (what, text))
    if len(raw) >= FIELD_SIZE:
        fail("the %s %r is too long: at most %d characters" % (what, text, FIELD_SIZE - 1))
    if any(b < 0x20 or b == 0x7F for b in raw):
        fail("the %s %r holds control characters" % (what, text))
    return raw + bytes(FIELD_SIZE - len(raw))


def main(argv):
    if len(argv) != 6:
        sys.stderr.write(__doc__.split("\n\n", 1)[1])
        sys.exit(2)
    path, number, texts = argv[1], argv[2], argv[3:]
    if not number.isdigit() or not 1 <= int(number) <= 6:
        fail("the record number must be 1 to 6, not %r" % number)
    fields = [(offset, field_bytes(text, what)) for (offset, what), text in zip(FIELDS, texts)]
    at = RECORD_SIZE * (int(number) - 1)
    try:
        fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o644)
    except OSError as e:
        fail("cannot open %s: %s" % (path, e.strerror))
    with os.fdopen(fd, "r+b") as f:
        fcntl.lockf(f, fcntl.LOCK_EX)
        size = f.seek(0, 2)
        if size < at + RECORD_SIZE:
            f.write(bytes(at + RECORD_SIZE - size))  # zero records up to and with this one
        for offset, raw in fields:
            f.seek(at + offset)
            f.write(raw)
        f.flush()


if __name__ == "__main__":
    main(sys.argv)
