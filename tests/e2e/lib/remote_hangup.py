# SPDX-License-Identifier: Apache-2.0
# Remote callers who hang up anywhere, or fall silent: the door cleans the work directory, gives
# the line back and exits 0, and USER.LST changes only through a save that had already happened.
# A transfer program left running on a dead line is ended after its grace time.
import os
import signal
import subprocess

import caller
from caller import check

QSCAN_PROMPT = "Help or Q to Quit)>"


def at_main_menu(door, root):
    door.enter()


def at_a_pause(door, root):
    door.expect(caller.PAUSE)  # the new caller's first welcome page


def during_the_scan(door, root):
    door.main_menu("1")
    door.expect("Message Base Title")


def in_the_configuration_menu(door, root):
    door.main_menu("5")
    door.expect(caller.CONFIG_PROMPT)


def in_the_qscan_screen(door, root):
    door.main_menu("5")
    door.menu("1", caller.CONFIG_PROMPT)
    door.expect(QSCAN_PROMPT)


def during_a_transfer(door, root):
    door.main_menu("1")
    door.expect(caller.TRANSFER_START)
    door.wait_for_child()
    # The caller's receiver starts, takes part of the packet and is gone with the line.
    receiver = subprocess.Popen(["rx", "-c", "MY_GREAT.QWK"], cwd=root, stdin=door.sock,
                                stdout=door.sock, stderr=caller.debug_log())
    part = os.path.join(root, "MY_GREAT.QWK")
    caller.wait_until(lambda: os.path.exists(part) and os.path.getsize(part) > 0,
                      "the receiver got no block")
    receiver.kill()
    receiver.wait()


def to_a_program_that_ignores_the_line(door, root):
    # Protocol 4 names a program that never looks at the line: only the door can end it.
    caller.choose_protocol(door, 4)
    door.main_menu("1")
    door.expect(caller.TRANSFER_START)
    door.wait_for_child()


def after_a_delivered_packet(door, root):
    door.main_menu("1")
    door.expect(caller.TRANSFER_START)
    door.wait_for_child()
    door.run_caller_program(["rx", "-c", "MY_GREAT.QWK"], root)
    door.expect(caller.PROMPT)


# (where the caller hangs up, the door's line, whether a save happened before)
HANG_UPS = [
    (at_main_menu, "fd", False),
    (at_a_pause, "stdio", False),
    (during_the_scan, "fd", False),
    (in_the_configuration_menu, "pty", False),
    (in_the_qscan_screen, "fd", False),
    (during_a_transfer, "fd", False),
    (during_a_transfer, "stdio", False),
    (to_a_program_that_ignores_the_line, "fd", False),
    (to_a_program_that_ignores_the_line, "stdio", False),
    (after_a_delivered_packet, "fd", True),
]


def ignoring_protocol(bbs):
    """Makes NEXTERN.DAT's second record (protocol 4) send with a program that never ends."""
    path = os.path.join(bbs, "DATA", "NEXTERN.DAT")
    data = bytearray(caller.snapshot(path))
    send = 512 + 162
    data[send:send + 81] = b"sleep 3600".ljust(81, b"\0")
    with open(path, "wb") as f:
        f.write(data)


def hang_up_scenario(where, line, saved):
    def scenario(root, edition):
        bbs = caller.make_bbs(root, edition)
        ignoring_protocol(bbs)
        user_lst = os.path.join(bbs, "DATA", "USER.LST")
        before = caller.snapshot(user_lst)
        door = caller.Door(bbs, edition, line=line)
        try:
            where(door, root)
            if saved:
                check(caller.snapshot(user_lst) != before, "no save before the hang-up")
                before = caller.snapshot(user_lst)
            door.hang_up()
            check(door.exit_code(limit_s=40) == 0, "exit code not 0")
            check(caller.snapshot(user_lst) == before, "USER.LST changed")
            check(caller.work_files(bbs) == [], "work directory not emptied: %s" % caller.work_files(bbs))
            leftovers = subprocess.run(["pgrep", "-s", str(door.proc.pid)], capture_output=True).stdout
            check(not leftovers.strip(), "a child of the door is still running")
        finally:
            door.close()
    return scenario


def idle_caller(root, edition):
    """Silent at the configuration menu and then at the main menu: each counts as Q."""
    bbs = caller.make_bbs(root, edition)
    user_lst = caller.snapshot(os.path.join(bbs, "DATA", "USER.LST"))
    log = os.path.join(root, "door.log")
    door = caller.Door(bbs, edition, keep_line=True,
                       env={"CORVIDEX_TIME_SCALE": "0.01", "CORVIDEX_LOG": log})
    try:
        door.main_menu("5")
        door.expect(caller.CONFIG_PROMPT)
        door.expect("Q\r\n")
        door.expect(caller.PROMPT)
        door.expect("Q\r\n\r\n\x1b[36mReturning to MY GREAT BBS ....")
        check(door.exit_code() == 0, "exit code not 0")
        check(not door.line_closed, "the time-out dropped the line")
        check(caller.snapshot(os.path.join(bbs, "DATA", "USER.LST")) == user_lst, "USER.LST changed")
        check(caller.work_files(bbs) == [], "work directory not emptied")
        with open(log, encoding="cp437") as f:
            text = f.read()
        check(text.count("idle time-out: no key for 120 seconds at a prompt, taken as Q") == 2,
              "the two time-outs are not in the log:\n%s" % text)
    finally:
        door.close()


def hang_up_then_sigterm(root, edition):
    """The BBS sees the hang-up and sends SIGTERM before the door has noticed either (the door
    is stopped meanwhile): the log names the hang-up as the cause, the signal after it."""
    bbs = caller.make_bbs(root, edition)
    log = os.path.join(root, "door.log")
    door = caller.Door(bbs, edition, env={"CORVIDEX_LOG": log})
    try:
        door.enter()
        os.kill(door.proc.pid, signal.SIGSTOP)
        door.hang_up()
        os.kill(door.proc.pid, signal.SIGTERM)
        os.kill(door.proc.pid, signal.SIGCONT)
        check(door.exit_code(limit_s=30) == 0, "exit code not 0")
        with open(log, encoding="cp437") as f:
            text = f.read()
        check("session end: carrier lost (then SIGTERM from the BBS)" in text,
              "the hang-up is not named as the cause:\n%s" % text)
    finally:
        door.close()


if __name__ == "__main__":
    runner = caller.Runner()
    for where, line, saved in HANG_UPS:
        runner.run("hang-up %s (%s line)" % (where.__name__.replace("_", " "), line),
                   hang_up_scenario(where, line, saved))
    runner.run("silent caller", idle_caller)
    runner.run("hang-up, then SIGTERM from the BBS", hang_up_then_sigterm, editions=(64,))
    runner.finish()
