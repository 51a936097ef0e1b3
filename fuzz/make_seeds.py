#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes the fuzzers' seed corpora (fuzz/corpus/<target>/) from a demo BBS made by mkbbs.

usage: make_seeds.py DEMO_BBS_DIR
Seeds are committed; run this again only when the demo BBS's formats change.
"""
import os
import struct
import sys

demo = sys.argv[1]
here = os.path.dirname(os.path.abspath(__file__))


def rd(rel):
    with open(os.path.join(demo, rel), 'rb') as f:
        return f.read()


def put(target, name, data):
    d = os.path.join(here, 'corpus', target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)


def chain(table, first):
    out, seen = [], set()
    b = first
    while 1 <= b < 2048 and b not in seen and len(out) < 127:
        seen.add(b)
        out.append(b)
        b = table[b]
    return out


# Message texts of the demo stores: the convert_text seeds, and a store per text_store seed.
texts = []
for store in ('GENERAL', 'EMAIL', 'NEARFULL', 'NETCHAT'):
    raw = rd('MSGS/%s.DAT' % store)
    table = struct.unpack('<2048h', raw[:4096])
    starts = [b for b in range(1, 2048) if table[b] != 0 and b not in
              {table[x] for x in range(1, 2048) if table[x] > 0}]
    for first in starts[:4]:
        blocks = chain(table, first)
        t = b''.join(raw[4096 + 512 * b:4096 + 512 * b + 512] for b in blocks)
        texts.append(t.split(b'\x1a')[0])
    put('text_store', store.lower(), bytes([2]) + struct.pack('<I', starts[0]) + bytes([3]) + raw)
# A chain that runs back into itself, and one that leaves the table.
table = [0] * 2048
table[5], table[9], table[6] = 9, 6, 5
loop = struct.pack('<2048h', *table) + b'A' * 512 * 10
put('text_store', 'loop', bytes([2]) + struct.pack('<I', 5) + bytes([1]) + loop)
table = [0] * 2048
table[1] = 4000 - 65536 if 4000 > 32767 else 4000
put('text_store', 'outside', bytes([2]) + struct.pack('<I', 1) + bytes([200]) + struct.pack('<2048h', *table))
put('text_store', 'file0', bytes([0]) + struct.pack('<I', 0x1a2b) + bytes([0]) + texts[0])
put('text_store', 'file1', bytes([1]) + struct.pack('<I', 7) + bytes([0]) + texts[1])

for i, t in enumerate(texts):
    put('convert_text', 'demo%02d' % i, t)
put('convert_text', 'centred', b'JOE USER #5\r\nSat Jan 04 12:34:56 1992\r\n\x02Title\r\n\x035red\r\nend\r')
put('convert_text', 'lf_only', b'A\nThu Dec 31 23:59:00 1999 Jan\n\x02\x03\x01\n')

# Host and door files: selector byte, then the file.
files = ['DATA/USER.LST', 'DATA/SUBS.DAT', 'DATA/GENERAL.SUB', 'DATA/EMAIL.DAT', 'DATA/SMW.DAT',
         None, 'corvidex.cfg', 'chain.txt', 'DATA/MODEM.DAT', 'DATA/STATUS.DAT']
for sel, rel in enumerate(files):
    if rel:
        put('host_records', os.path.basename(rel).lower(), bytes([sel]) + rd(rel))
nextern = b''
for desc, recv, send in ((b'ZMODEM', b'rz -b %3', b'sz -b %3'), (b'Kermit', b'kermit -r', b'kermit -s %3')):
    rec = desc.ljust(81, b'\0') + recv.ljust(81, b'\0') + send.ljust(81, b'\0')
    nextern += rec.ljust(512, b'\0')
put('host_records', 'nextern.dat', bytes([5]) + nextern)
put('host_records', 'user_high', bytes([0]) + bytes([100]) + rd('DATA/USER.LST')[1:])

# Wildcard pattern, name and a DOS path.
for i, (p, n, path) in enumerate((
        ('*.*', 'hello', 'C:\\DATA\\USER.LST'), ('blt*.*', 'BLT-0.X', '..\\MSGS\\GENERAL\\1'),
        ('*', 'bbsnews', '\\..\\..\\etc\\passwd'), ('out?.*', 'OUT1.NDX', 'c:..\\..\\TEMP'),
        ('*.dat', 'x.DAT', 'GENERAL.SUB'), ('a?c.d?', 'ab.d', 'C:\\MSGS\\*.DAT'))):
    put('dos_path', 'seed%d' % i, b'\0'.join(x.encode() for x in (p, n, path)))

# Reply message files: a few public, private and control replies, and a damaged header.
def reply(status, to, subject, conference, body, blocks=None):
    body = body + b' ' * (-len(body) % 128)
    n = blocks if blocks is not None else 1 + len(body) // 128
    h = bytearray(b' ' * 128)
    h[0:1] = status
    h[21:21 + len(to)] = to
    h[46:54] = b'JOHN DOE'
    h[71:71 + len(subject)] = subject
    h[116:122] = b'%-6d' % n
    h[122] = 0xE1
    h[123:125] = struct.pack('<H', conference)
    return bytes(h) + body

first = b'MY_GREAT'.ljust(128, b' ')
eol = b'\xe3'
put('reply_import', 'posts_and_mail', first + reply(b' ', b'ALL', b'First reply', 0, b'Hello' + eol + b'World' + eol)
    + reply(b'*', b'#3', b'A private word', 0, b'Just for you' + eol)
    + reply(b'*', b'#5@77', b'Far away', 0, b'Net mail' + eol)
    + reply(b' ', b'ALL', b'Net chat', 2, b'To the network' + eol)
    + reply(b' ', b'ALL', b'Near full', 9, b'Room is made' + eol))
put('reply_import', 'control', first + reply(b' ', b'CORVIDEX', b'DROP', 0, b'')
    + reply(b' ', b'CORVIDEX', b'RESET -2', 1, b'') + reply(b' ', b'CORVIDEX', b'ADD', 0, b''))
put('reply_import', 'damaged', first + reply(b' ', b'ALL', b'Bad count', 0, b'x' * 200, blocks=0)
    + reply(b' ', b'ALL', b'Cut off', 0, b'y' * 100, blocks=9))
put('reply_import', 'refused', first + reply(b' ', b'ALL', b'No such sub', 70, b'z' + eol)
    + reply(b' ', b'ALL', b'Announce', 1, b'z' + eol) + reply(b'*', b'SYSOP', b'Bad address', 0, b'z' + eol))
# A flood of damaged headers (a .MSG of zeros) with a good reply behind it, one packet that
# names another BBS, and one whose subject holds terminal escapes.
put('reply_import', 'damaged_flood', first + b'\0' * 128 * 40
    + reply(b' ', b'ALL', b'After the flood', 0, b'late' + eol))
put('reply_import', 'foreign_bbs', b'OTHERBBS'.ljust(128, b' ')
    + reply(b' ', b'ALL', b'Not for here', 0, b'x' + eol))
put('reply_import', 'escapes', first
    + reply(b' ', b'ALL', b'\x1b]0;t\x07\x1b[2J\x1bP$q', 0, b'x' + eol)
    + reply(b'*', b'#3', b'\x1b[6n\x9b', 0, b'y' + eol))

# Archive listings as zipinfo -s and arj v print them: a packet with a hidden member, links,
# paths and a size too large, and an arj listing.
zip_listing = (b'Archive:  R.REP\nZip file size: 866 bytes, number of entries: 6\n'
               b'-rw-r--r--  3.0 unx     4096 tx defN 24-Jan-01 12:00 MY_GREAT.MSG\n'
               b'-rw-r--r--  3.0 unx 104857600 bx defN 24-Jan-01 12:00 .junk\n'
               b'-rw-r--r--  3.0 unx        2 tx stor 24-Jan-01 12:00 sub/.hidden\n'
               b'lrwxrwxrwx  3.0 unx       11 bx stor 24-Jan-01 12:00 lnk\n'
               b'-rw-r--r--  3.0 unx        3 b- stor 24-Jan-01 12:00 ../up\n'
               b'drwxr-xr-x  3.0 unx        0 bx stor 24-Jan-01 12:00 d/\n'
               b'6 files, 104861701 bytes uncompressed, 2000 bytes compressed:  99.9%\n')
put('archive_listing', 'zip_dot_member', b'\0' + zip_listing)
arj_listing = (b'Processing archive: R.ARJ\nSequence/Pathname/Comment/Chapters\n'
               b'Rev/Host OS    Original Compressed Ratio DateTime modified Attributes/GUA BPMGS\n'
               b'------------ ---------- ---------- ----- ----------------- -------------- -----\n'
               b'001) MY_GREAT.MSG\n 11 UNIX           4096        300 0.073 26-12-22 10:52:45 -rw-r--r-- ---   0  \n'
               b'002) sub/.junk\n 11 UNIX       99999999         60 0.001 26-12-22 10:52:45 -rw-r--r-- ---   1  \n'
               b'------------ ---------- ---------- -----\n     2 files  100004095        360 0.001 \n')
put('archive_listing', 'arj_hidden_member', b'\1' + arj_listing)
