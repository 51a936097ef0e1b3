# A remote caller uploads a reply packet with ZMODEM (the BBS's external protocol) and logs off:
# the replies land in the host's files, the goodbye lines come and the line is dropped.
import os
import re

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


if __name__ == "__main__":
    runner = caller.Runner()
    runner.run("ZMODEM upload and logoff", zmodem_upload_with_logoff)
    runner.finish()
