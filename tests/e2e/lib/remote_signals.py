# SPDX-License-Identifier: Apache-2.0
# How BBS software ends a door: SIGTERM (a time limit) or SIGHUP (a hang-up) while sz sends the
# packet, SIGINT at a menu. The door must end within a few seconds with sz gone, no packet left in
# the work directory, USER.LST untouched, the port given back and a line in the log.
import os
import signal
import subprocess
import time

import caller
from caller import check

# Well below sz's own time-outs (20 s and more): the door has to end it.
END_WITHIN_S = 8


def children_left(door):
    return subprocess.run(["pgrep", "-s", str(door.proc.pid)], capture_output=True).stdout.strip()


def during_a_zmodem_send(sig, line):
    def scenario(root, edition):
        bbs = caller.make_bbs(root, edition)
        log = os.path.join(root, "door.log")
        user_lst = os.path.join(bbs, "DATA", "USER.LST")
        email = os.path.join(bbs, "DATA", "EMAIL.DAT")
        before = (caller.snapshot(user_lst), caller.snapshot(email))
        door = caller.Door(bbs, edition, line=line, env={"CORVIDEX_LOG": log})
        try:
            caller.choose_protocol(door, 3)  # ZMODEM with lrzsz's sz
            door.main_menu("1")
            door.expect(caller.TRANSFER_START)
            door.wait_for_child()
            # No receiver: sz keeps offering the packet until someone ends it.
            check("MY_GREAT.QWK" in caller.work_files(bbs), "no packet in the work directory")
            sent_at = time.monotonic()
            os.kill(door.proc.pid, sig)
            check(door.exit_code(limit_s=30) == 0, "exit code not 0")
            took = time.monotonic() - sent_at
            check(took < END_WITHIN_S, "the door took %.1f s to end" % took)
            check(not children_left(door), "sz (or another child) is still running")
            check(caller.work_files(bbs) == [], "work directory not emptied: %s" % caller.work_files(bbs))
            check((caller.snapshot(user_lst), caller.snapshot(email)) == before,
                  "pointers or e-mail were committed")
            if line == "pty":
                check(door.stty() == door.tty_mode, "the line's terminal settings were not restored")
            with open(log, encoding="cp437") as f:
                text = f.read()
            name = signal.Signals(sig).name
            check("session end: %s from the BBS" % name in text, "no log line for %s:\n%s" % (name, text))
            check("transfer of MY_GREAT.QWK with ZMODEM (LRZSZ): failed" in text,
                  "no failed transfer in the log:\n%s" % text)
        finally:
            door.close()
    return scenario


def at_the_main_menu_sigint(root, edition):
    bbs = caller.make_bbs(root, edition)
    log = os.path.join(root, "door.log")
    door = caller.Door(bbs, edition, env={"CORVIDEX_LOG": log})
    try:
        door.enter()
        os.kill(door.proc.pid, signal.SIGINT)
        check(door.exit_code(limit_s=30) == 0, "exit code not 0")
        check(caller.work_files(bbs) == [], "work directory not emptied")
        with open(log, encoding="cp437") as f:
            check("session end: SIGINT from the BBS" in f.read(), "no log line for SIGINT")
    finally:
        door.close()


if __name__ == "__main__":
    runner = caller.Runner()
    runner.run("SIGTERM during a ZMODEM send (stdio line)", during_a_zmodem_send(signal.SIGTERM, "stdio"))
    runner.run("SIGHUP during a ZMODEM send (socket line)", during_a_zmodem_send(signal.SIGHUP, "fd"))
    runner.run("SIGTERM during a ZMODEM send (pty line)", during_a_zmodem_send(signal.SIGTERM, "pty"),
               editions=(64,))
    runner.run("SIGINT at the main menu", at_the_main_menu_sigint, editions=(64,))
    runner.finish()
