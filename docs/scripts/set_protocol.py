#!/usr/bin/python3
"""Sets one record of a WWIV NEXTERN.DAT (external protocols), making the file long enough."""
import sys
# usage: python3 set_protocol.py NEXTERN.DAT N "NAME" "RECEIVE COMMAND" "SEND COMMAND"   (N = 1..6)
path, n, name, receive, send = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
try:
    data = bytearray(open(path, "rb").read())
except FileNotFoundError:
    data = bytearray()
if len(data) < 512 * n:
    data += bytes(512 * n - len(data))
def put(offset, text):
    raw = text.encode("ascii")
    assert len(raw) <= 80, text + " is too long"
    data[offset:offset + 81] = raw + bytes(81 - len(raw))
at = 512 * (n - 1)
put(at, name); put(at + 81, receive); put(at + 162, send)
open(path, "wb").write(data)
