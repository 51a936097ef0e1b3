# SPDX-License-Identifier: Apache-2.0
# A remote caller uploads a reply packet with ZMODEM (the BBS's external protocol) and logs off:
# the replies land in the host's files, the goodbye lines come and the line is dropped.
import os
import re
import subprocess
import zipfile

import caller
from caller import check


def zmodem_upload_with_logoff(root, edition):
    bbs = caller.make_bbs(root, edition)
    user_lst = caller.snapshot(os.path.join(bbs, "DATA", "USER.LST"))
    outgoing = os.path.join(root, "caller")
    os.makedirs(outgoing)
    public = "Public reply over the line, %d-sub door." % edition
    private = "Private reply over the line, %d-sub door." % edition
    caller.reply_packet(os.path.join(outgoing, "MY_GREAT.REP"), "MY_GREAT", [
        (" ", 0, "ALL", "Remote public", ["Hello all,", public]),
        ("*", 0, "#1", "Remote private", ["Hello sysop,", private]),
    ])
    door = caller.Door(bbs, edition, keep_line=True)
    try:
        caller.choose_protocol(door, 3)
        door.main_menu("4")
        door.expect("Ready To Receive Upload Mail Packet: ")
        door.expect(caller.TRANSFER_START)
        door.wait_for_child()
        door.run_caller_program(["sz", "MY_GREAT.REP"], outgoing)
        door.expect("Message(s) Imported....Thanks For Using Corvidex.")
        plain = re.sub(rb"\x1b\[[0-9;]*m", b"", door.output)
        check(b"2 New Message(s) Imported" in plain, "not both replies imported")
        door.expect("Logoff Option Selected.....Thanks For Using Corvidex/QWK.")
        door.expect("Dropping Carrier From ")
        check(door.exit_code() == 0, "exit code not 0")
        check(door.line_closed, "the line was not dropped")
        for text in (public, private):
            check(caller.files_holding(bbs, text), "%r is in no host file" % text)
        check(caller.snapshot(os.path.join(bbs, "DATA", "USER.LST")) != user_lst,
              "USER.LST not saved after the import")
        check(caller.work_files(bbs) == [], "work directory not emptied: %s" % caller.work_files(bbs))
    finally:
        door.close()


def hang_up_during_a_long_unpack(root, edition):
    """The caller hangs up while the archiver unpacks a large member: the door ends the
    archiver's whole process group, the adapter removes its private directory, and nothing of
    the packet is left in the work directory."""
    bbs = caller.make_bbs(root, edition)
    user_lst = caller.snapshot(os.path.join(bbs, "DATA", "USER.LST"))
    outgoing = os.path.join(root, "caller")
    os.makedirs(outgoing)
    packet = os.path.join(outgoing, "MY_GREAT.REP")
    caller.reply_packet(packet, "MY_GREAT", [(" ", 0, "ALL", "Never stored", ["Hello"])])
    with zipfile.ZipFile(packet, "a") as z:
        z.writestr("BIG.DAT", os.urandom(8 << 20))  # within bounds, so it is unpacked
    # unzip behind the adapter: it unpacks for real, then hangs as a long unpack does.
    shim = os.path.join(root, "bin")
    os.makedirs(shim)
    never = os.path.join(root, "never")
    os.mkfifo(never)
    marker = os.path.join(root, "unpacking")
    with open(os.path.join(shim, "unzip"), "w") as f:
        f.write('#!/bin/sh\ncase "$1" in -Z) exec /usr/bin/unzip "$@";; esac\n'
                '/usr/bin/unzip "$@"\necho $$ > %s\nexec cat %s\n' % (marker, never))
    os.chmod(os.path.join(shim, "unzip"), 0o755)
    path = os.pathsep.join([os.path.join(caller.BUILD, "compat"), shim, os.environ.get("PATH", "")])
    door = caller.Door(bbs, edition, env={"PATH": path})
    try:
        caller.choose_protocol(door, 3)
        door.main_menu("3")
        door.expect(caller.TRANSFER_START)
        door.wait_for_child()
        door.run_caller_program(["sz", "MY_GREAT.REP"], outgoing,
                                door_done=(b"Generating .MSG Upload Packet From",))
        caller.wait_until(lambda: os.path.exists(marker) and os.path.getsize(marker) > 0,
                          "the unpack never got under way")
        temp = os.path.join(bbs, "TEMP")
        check(any(n.startswith(".pkunzip-") for n in os.listdir(temp)), "no private directory")
        door.hang_up()
        check(door.exit_code(limit_s=60) == 0, "exit code not 0")
        check(os.listdir(temp) == [], "work directory not empty: %s" % os.listdir(temp))
        leftovers = subprocess.run(["pgrep", "-s", str(door.proc.pid)], capture_output=True).stdout
        check(not leftovers.strip(), "a child of the door is still running")
        tool = open(marker).read().strip()
        caller.wait_until(lambda: not os.path.exists("/proc/%s" % tool) or
                          open("/proc/%s/stat" % tool).read().split()[2] == "Z",
                          "the archiver is still running")
        check(caller.snapshot(os.path.join(bbs, "DATA", "USER.LST")) == user_lst,
              "USER.LST changed")
    finally:
        door.close()


if __name__ == "__main__":
    runner = caller.Runner()
    runner.run("ZMODEM upload and logoff", zmodem_upload_with_logoff)
    runner.run("hang-up during a long unpack", hang_up_during_a_long_unpack)
    runner.finish()
