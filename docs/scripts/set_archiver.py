#!/usr/bin/python3
"""Sets one archiver entry of a WWIV CONFIG.DAT in place (every other byte is kept)."""
import sys
# usage: python3 set_archiver.py CONFIG.DAT N EXT "ADD COMMAND" "EXTRACT COMMAND"   (N = 1..4)
path, n, ext, add, extract = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
data = bytearray(open(path, "rb").read())
def put(offset, size, text):
    raw = text.encode("ascii")
    assert len(raw) < size, text + " is too long"
    data[offset:offset + size] = raw + bytes(size - len(raw))
at = 4811 + 100 * (n - 1)
put(at, 4, ext); put(at + 4, 32, add); put(at + 36, 32, extract)
open(path, "wb").write(data)
