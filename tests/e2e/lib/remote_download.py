# SPDX-License-Identifier: Apache-2.0
# Remote callers download their packet over a real line with the real transfer programs on both
# ends: XMODEM and YMODEM through dsz, ZMODEM through the BBS's external protocol; the caller
# unpacks the packet and finds the messages the scan announced.
import os
import re
import subprocess

import caller
from caller import check

ANSI = re.compile(rb"\x1b\[[0-9;]*m")


def announced_count(door):
    m = re.search(rb"You have (\d+) new Messages to Download!", ANSI.sub(b"", door.output))
    check(m is not None, "the scan announced no message count")
    return int(m.group(1))


def check_packet(door, dest):
    """The packet unpacks (XMODEM's padding included) and holds every announced message."""
    packet = os.path.join(dest, "MY_GREAT.QWK")
    check(os.path.exists(packet), "no packet arrived")
    out = os.path.join(dest, "unpacked")
    r = subprocess.run(["unzip", "-o", "-q", packet, "-d", out], capture_output=True)
    check(r.returncode in (0, 1), "unzip failed: %r" % r.stderr)
    names = {n.upper(): n for n in os.listdir(out)}
    for want in ("MESSAGES.DAT", "CONTROL.DAT", "DOOR.ID", "PERSONAL.NDX"):
        check(want in names, "%s missing from the packet (%s)" % (want, sorted(names)))
    data = caller.snapshot(os.path.join(out, names["MESSAGES.DAT"]))
    # Walk the records: each header's block count covers its own block and its text.
    count, at = 0, 128
    while at + 128 <= len(data):
        blocks = int(data[at + 116:at + 122].strip() or b"0")
        check(blocks >= 1, "damaged header at %d" % at)
        count += 1
        at += 128 * blocks
    check(at == len(data), "MESSAGES.DAT ends inside a record")
    check(count == announced_count(door), "%d records, %d announced" % (count, announced_count(door)))


def download(door, root, receive_argv):
    """Runs the caller's receiver once the door's sender has the line; returns the directory."""
    door.expect(caller.TRANSFER_START)
    door.wait_for_child()
    dest = os.path.join(root, "caller")
    os.makedirs(dest, exist_ok=True)
    door.run_caller_program(receive_argv, dest)  # the caller's side may wait for a lost ACK
    return dest


def xmodem_then_quit(root, edition):
    bbs = caller.make_bbs(root, edition)
    user_lst = caller.snapshot(os.path.join(bbs, "DATA", "USER.LST"))
    door = caller.Door(bbs, edition, keep_line=True)
    try:
        door.main_menu("1")
        door.expect("XMODEM Transfer")
        dest = download(door, root, ["rx", "-c", "MY_GREAT.QWK"])
        door.expect(caller.PROMPT)  # the door's sender ended well: back at the menu
        check(caller.snapshot(os.path.join(bbs, "DATA", "USER.LST")) != user_lst,
              "USER.LST not saved after the delivered packet")
        check(caller.work_files(bbs) == [], "work directory not emptied: %s" % caller.work_files(bbs))
        door.send("Q")
        door.expect("Returning to MY GREAT BBS ....")
        check(door.exit_code() == 0, "exit code not 0")
        check(not door.line_closed, "Q dropped the caller's line")
        check_packet(door, dest)
    finally:
        door.close()


def ymodem_with_logoff(root, edition):
    bbs = caller.make_bbs(root, edition)
    door = caller.Door(bbs, edition, line="stdio", keep_line=True)
    try:
        caller.choose_protocol(door, 2)
        door.main_menu("2")
        door.expect("YMODEM Transfer")
        dest = download(door, root, ["rb"])
        door.expect("Logoff Option Selected.....Thanks For Using Corvidex/QWK.")
        door.expect("Dropping Carrier From ")
        door.expect("MY GREAT BBS")
        check(door.exit_code() == 0, "exit code not 0")
        check(door.line_closed, "the line was not dropped")
        check(door.output.find(caller.PROMPT, door.searched) < 0, "the menu came back")
        check(caller.work_files(bbs) == [], "work directory not emptied: %s" % caller.work_files(bbs))
        check_packet(door, dest)
    finally:
        door.close()


def zmodem_on_a_pty(root, edition):
    bbs = caller.make_bbs(root, edition)
    door = caller.Door(bbs, edition, line="pty")
    try:
        caller.choose_protocol(door, 3)
        door.main_menu("1")
        door.expect("ZMODEM (LRZSZ) Transfer")
        dest = download(door, root, ["rz", "-y"])
        door.menu("q")
        door.expect("Returning to MY GREAT BBS ....")
        check(door.exit_code() == 0, "exit code not 0")
        check(door.stty() == door.tty_mode, "the line's terminal settings were not restored")
        check_packet(door, dest)
    finally:
        door.close()


def arj_with_the_adapters_last_on_path(root, edition):
    """The sysop's PATH names the adapters after /usr/bin: the door still packs through its own
    arj adapter, so the names without a dot (HELLO, GOODBYE, BBSNEWS) are in the packet."""
    bbs = caller.make_bbs(root, edition)
    path = os.pathsep.join(["/usr/bin", "/bin", os.path.join(caller.BUILD, "compat")])
    door = caller.Door(bbs, edition, env={"PATH": path})
    try:
        caller.choose_protocol(door, 3)
        door.main_menu("5")
        door.menu("5", caller.CONFIG_PROMPT)
        door.menu("2", b"(Select 1-4 or Q to Quit)>")
        door.menu("q", b"(Select 1-4 or Q to Quit)>")
        door.menu("q", caller.CONFIG_PROMPT)
        door.main_menu("1")
        door.expect(".ARJ Compression")
        dest = download(door, root, ["rz", "-y"])
        door.menu("q")
        check(door.exit_code() == 0, "exit code not 0")
        listing = subprocess.run(["arj", "l", os.path.join(dest, "MY_GREAT.QWK")],
                                 capture_output=True, text=True, errors="replace").stdout
        members = {line.split()[0].upper() for line in listing.splitlines()
                   if line.strip() and line.split()[0].upper() in
                   ("HELLO", "GOODBYE", "BBSNEWS", "MESSAGES.DAT")}
        check(members == {"HELLO", "GOODBYE", "BBSNEWS", "MESSAGES.DAT"},
              "the packet lacks %s:\n%s" % ({"HELLO", "GOODBYE", "BBSNEWS", "MESSAGES.DAT"} - members,
                                             listing))
    finally:
        door.close()


if __name__ == "__main__":
    runner = caller.Runner()
    runner.run("XMODEM download, then Q", xmodem_then_quit)
    runner.run("YMODEM download and logoff on stdio", ymodem_with_logoff)
    runner.run("ZMODEM download on a pty", zmodem_on_a_pty)
    runner.run("ARJ packet with the adapters last on PATH", arj_with_the_adapters_last_on_path,
               editions=(64,))
    runner.finish()
