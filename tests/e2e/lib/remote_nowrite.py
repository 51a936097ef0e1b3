# SPDX-License-Identifier: Apache-2.0
# A whole remote session in NOWRITE mode: an XMODEM download through dsz, configuration changes,
# a ZMODEM upload of replies and more configuration changes, over a real line with lrzsz on the
# caller's end. Every host file must come out byte for byte as it was, and no file may appear or
# vanish; only the work directory and the door's own corvidex.usr may change.
import os
import re

import caller
from caller import check

ANSI = re.compile(rb"\x1b\[[0-9;]*m")
DOOR_OWN = ("corvidex.usr",)


def host_tree(bbs):
    """Every directory and file below the BBS except the work directory and the door's own
    file: path -> bytes (None for a directory)."""
    tree = {}
    for top, dirs, names in os.walk(bbs):
        rel_top = os.path.relpath(top, bbs)
        if rel_top == ".":
            dirs[:] = [d for d in dirs if d.upper() != "TEMP"]
        for d in dirs:
            tree[os.path.normpath(os.path.join(rel_top, d))] = None
        for n in names:
            rel = os.path.normpath(os.path.join(rel_top, n))
            if rel in DOOR_OWN:
                continue
            tree[rel] = caller.snapshot(os.path.join(top, n))
    return tree


def tree_differences(before, after):
    lines = []
    for path in sorted(set(before) | set(after)):
        if path not in after:
            lines.append("removed: " + path)
        elif path not in before:
            lines.append("added: " + path)
        elif before[path] != after[path]:
            lines.append("changed: " + path)
    return lines


def whole_session(root, edition):
    bbs = caller.make_bbs(root, edition)
    outgoing = os.path.join(root, "caller")
    os.makedirs(outgoing)
    public = "No-write public reply, %d-sub door." % edition
    private = "No-write private reply, %d-sub door." % edition
    caller.reply_packet(os.path.join(outgoing, "MY_GREAT.REP"), "MY_GREAT", [
        (" ", 0, "ALL", "Remote public", ["Hello all,", public]),
        ("*", 0, "#1", "Remote private", ["Hello sysop,", private]),
    ])
    before = host_tree(bbs)
    door = caller.Door(bbs, edition, args=["NOWRITE"], keep_line=True)
    try:
        # Download with the default protocol, XMODEM through dsz.
        door.main_menu("1")
        door.expect("XMODEM Transfer")
        door.expect(caller.TRANSFER_START)
        door.wait_for_child()
        door.run_caller_program(["rx", "-c", "MY_GREAT.QWK"], outgoing)
        door.expect(caller.PROMPT)
        packet = caller.packet_members(os.path.join(outgoing, "MY_GREAT.QWK"))
        check("MESSAGES.DAT" in packet, "the packet has no MESSAGES.DAT: %s" % sorted(packet))
        check(len(packet["MESSAGES.DAT"]) > 128, "the packet holds no messages")

        # Configuration: both switches flipped and ZMODEM chosen for the upload.
        door.send("5")
        door.menu("2", caller.CONFIG_PROMPT)
        door.menu("3", caller.CONFIG_PROMPT)
        door.menu("4", caller.CONFIG_PROMPT)
        door.menu("3", caller.PROTOCOL_PROMPT)
        door.menu("q", caller.PROTOCOL_PROMPT)
        door.menu("q", caller.CONFIG_PROMPT)

        # Upload the replies with ZMODEM; both count as imported, nothing reaches the host.
        door.menu("3")
        door.expect("ZMODEM (LRZSZ) Transfer")
        door.expect("Ready To Receive Upload Mail Packet: ")
        door.expect(caller.TRANSFER_START)
        door.wait_for_child()
        door.run_caller_program(["sz", "MY_GREAT.REP"], outgoing)
        door.expect("Message(s) Imported....Thanks For Using Corvidex.")
        check(b"2 New Message(s) Imported" in ANSI.sub(b"", door.output),
              "not both replies counted as imported")

        # Configuration again: the other compression, then back and out.
        door.menu("5")
        door.menu("5", caller.CONFIG_PROMPT)
        door.menu("2", b"(Select 1-4 or Q to Quit)>")
        door.menu("q", caller.CONFIG_PROMPT)
        door.menu("Q")
        door.expect("Returning to MY GREAT BBS")
        check(door.exit_code() == 0, "exit code not 0")
        plain = ANSI.sub(b"", door.output)
        check(b"User Interrupt" not in plain, "the session was cut short")
        differences = tree_differences(before, host_tree(bbs))
        check(not differences, "host files touched in no-write mode:\n  " + "\n  ".join(differences))
        for text in (public, private):
            check(not caller.files_holding(bbs, text), "%r reached a host file" % text)
    finally:
        door.close()


if __name__ == "__main__":
    runner = caller.Runner()
    runner.run("NOWRITE remote session", whole_session)
    runner.finish()
