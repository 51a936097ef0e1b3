# SPDX-License-Identifier: Apache-2.0
# corvidex as a stdio door (CORVIDEX_COM1=stdio, stdin and stdout on a socket, as Linux BBS
# software runs doors) with the sysop's monitor on a terminal of its own: the monitor shows
# every screen the caller gets, plus the local-only lines, which never reach the caller.
import caller
from caller import check


def caller_screens(raw):
    """The caller's output as text: form feeds (screen clears) split it into screens."""
    return [s.replace("\r\n", "\n") for s in raw.decode("cp437").split("\f")]


def monitor_text(raw):
    text = raw.decode("utf-8", "replace").replace("\r\n", "\n")
    return text.replace("\x1b[2J\x1b[H", "")


def stdio_door_with_monitor(root, edition):
    bbs = caller.make_bbs(root, edition)
    door = caller.Door(bbs, edition, line="stdio", monitor=True,
                       env={"LC_ALL": "C.UTF-8", "LANG": "C.UTF-8"})
    try:
        door.main_menu("1")
        door.expect(caller.TRANSFER_START)
        door.wait_for_child()
        door.run_caller_program(["rx", "-c", "MY_GREAT.QWK"], root)
        door.menu("6")
        door.expect("Press Any Key to Continue....")
        door.send(" ")
        door.expect("(Q) Exit To The BBS.")
        door.send(" ")
        door.menu("q")
        door.expect("Returning to MY GREAT BBS ....")
        check(door.exit_code() == 0, "exit code not 0")
        screens = caller_screens(door.output)
        shown = monitor_text(door.monitor_out)
        # Each whole screen of menus and help the caller saw is on the monitor as well (the
        # transfer's protocol bytes are the transfer program's, not the door's).
        compared = 0
        for screen in screens:
            if "Corvidex/QWK" not in screen:
                continue
            text = screen.split(caller.TRANSFER_START.decode())[0]
            check(text in shown, "the monitor lacks a screen the caller saw:\n%s" % text[:400])
            compared += 1
        check(compared >= 4, "only %d screens compared" % compared)
        check("(Select 1-6 or Q to Quit)>" in shown, "no menu on the monitor")
        check("Current User Name = JOHN DOE" in shown, "no local-only transfer line on the monitor")
        for local_only in (b"Current User Name", b"edition, version", b"dsz port"):
            check(local_only not in door.output, "%r reached the caller" % local_only)
        check("edition, version 4.1" in shown, "no banner on the monitor")
    finally:
        door.close()


if __name__ == "__main__":
    runner = caller.Runner()
    runner.run("stdio door with the sysop's monitor", stdio_door_with_monitor)
    runner.finish()
