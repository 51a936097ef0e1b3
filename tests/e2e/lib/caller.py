# SPDX-License-Identifier: Apache-2.0
# A scripted caller for end-to-end runs of the door in remote mode: it starts the door in a demo
# BBS with its line on one end of a socket pair, holds the other end, reads the door's output
# until an expected text appears (bounded waits), sends keys, runs the caller's lrzsz on its end
# of the line, and hangs up. Python 3 standard library only.
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import zipfile

BUILD = os.environ.get("CORVIDEX_BUILD_DIR", "")
PROMPT = b"(Select 1-6 or Q to Quit)>"
PAUSE = b"Press Any Key To Continue...."
# The door's last line before its transfer program takes the line.
TRANSFER_START = b"> Beginning File Transmission, ^X to abort.\r\n"
# What the door shows once its side of a transfer is over.
DOOR_DONE = (PROMPT, b"Dropping Carrier From ", b"Message(s) Imported")
CONFIG_PROMPT = b"(Select 1-5 or Q to Quit)>"
PROTOCOL_PROMPT = b"(Select 1-8 or Q to Quit)>"
# The door's clock runs this much faster than real time: its 2-5 second pauses take a tenth of a
# second, while the 120-second idle time-out (6 real seconds) leaves the script ample time.
TIME_SCALE = "0.05"


def debug_log():
    """Where the door's and the caller programs' stderr go: CORVIDEX_E2E_LOG names a file to
    append to when a run needs looking into; otherwise nowhere."""
    path = os.environ.get("CORVIDEX_E2E_LOG")
    return open(path, "ab") if path else subprocess.DEVNULL


class Failure(Exception):
    pass


def make_bbs(root, edition):
    """A fresh demo BBS of the edition in `root`; returns its path."""
    bbs = os.path.join(root, "bbs")
    subprocess.run([os.path.join(BUILD, "mkbbs"), "--edition", str(edition), bbs],
                   check=True, stdout=subprocess.DEVNULL)
    return bbs


def snapshot(path):
    with open(path, "rb") as f:
        return f.read()


def work_files(bbs):
    """Ordinary files left in the work directory (hidden ones and directories stay by design)."""
    temp = os.path.join(bbs, "TEMP")
    return sorted(n for n in os.listdir(temp)
                  if not n.startswith(".") and os.path.isfile(os.path.join(temp, n)))


class Door:
    """One run of the door: `line` "fd" gives it the socket as CORVIDEX_COM1=fd:N, "stdio" as its
    stdin and stdout. With `monitor` the local screen goes to a pty whose output is collected."""

    def __init__(self, bbs, edition, line="fd", args=(), monitor=False, env=None, keep_line=False):
        self.edition = edition
        self.line_closed = False
        self.output = b""
        self.searched = 0
        self.monitor_out = b""
        self._monitor_fd = None
        self.sock, door_end = socket.socketpair()
        environment = dict(os.environ)
        environment.pop("CORVIDEX", None)
        environment["CORVIDEX_TIME_SCALE"] = TIME_SCALE
        environment["PATH"] = os.path.join(BUILD, "compat") + os.pathsep + environment.get("PATH", "")
        slave = None
        if monitor:
            self._monitor_fd, slave = os.openpty()
            environment["CORVIDEX_CONSOLE"] = os.ttyname(slave)
        else:
            environment["CORVIDEX_CONSOLE"] = "none"
        kwargs = {"cwd": bbs, "env": environment, "stderr": debug_log(),
                  "start_new_session": True}
        self.socat = None
        self.tty = None
        self._tty_hold = None
        if line == "stdio":
            environment["CORVIDEX_COM1"] = "stdio"
            kwargs.update(stdin=door_end, stdout=door_end)
        elif line == "pty":
            # The door on a pty slave as on a serial device; socat copies between the pty's
            # master and the caller's socket, and closes the master when the caller hangs up.
            self.tty = os.path.join(os.path.dirname(bbs), "ttyline")
            self.socat = subprocess.Popen(
                ["socat", "PTY,link=%s,rawer" % self.tty, "FD:%d" % door_end.fileno()],
                pass_fds=(door_end.fileno(),), stderr=subprocess.DEVNULL)
            def pty_made():
                if self.socat.poll() is not None:
                    raise Failure("socat ended without making a pty")
                return os.path.exists(self.tty)
            wait_until(pty_made, "socat made no pty")
            # Held open so that the pty lives on after the door has closed it (the line stays
            # up when the door returns to the BBS).
            self._tty_hold = os.open(self.tty, os.O_RDWR | os.O_NOCTTY)
            self.tty_mode = self.stty()
            environment["CORVIDEX_COM1"] = self.tty
            kwargs.update(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        else:
            environment["CORVIDEX_COM1"] = "fd:%d" % door_end.fileno()
            kwargs.update(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          pass_fds=(door_end.fileno(),))
        if env:
            environment.update(env)
        program = os.path.join(BUILD, "corvidex%d" % edition)
        self.proc = subprocess.Popen([program] + list(args), **kwargs)
        # With `keep_line` the test holds a copy of the door's end: the caller's line then closes
        # only when the door shuts it down (drops DTR), not merely because the door has ended.
        self._door_end = door_end if keep_line else None
        if not keep_line:
            door_end.close()
        if slave is not None:
            os.close(slave)

    def stty(self):
        """The pty line's terminal settings (stty -g)."""
        return subprocess.run(["stty", "-g", "-F", self.tty], capture_output=True,
                              text=True).stdout.strip()

    def _read_some(self, deadline):
        """Reads what the line has; False once it is closed or the deadline passes."""
        fds = [self.sock] + ([self._monitor_fd] if self._monitor_fd is not None else [])
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        ready, _, _ = select.select(fds, [], [], min(left, 1.0))
        if self._monitor_fd in ready:
            self._drain_monitor()
        if self.sock not in ready:
            return True
        try:
            data = self.sock.recv(65536)
        except OSError:
            data = b""
        if not data:
            self.line_closed = True
            return False
        self.output += data
        return True

    def _drain_monitor(self):
        try:
            self.monitor_out += os.read(self._monitor_fd, 65536)
        except OSError:
            pass

    def expect(self, text, limit_s=30):
        """Waits until the line shows `text` after what was matched before; fails otherwise."""
        if isinstance(text, str):
            text = text.encode("cp437")
        deadline = time.monotonic() + limit_s
        while self.output.find(text, self.searched) < 0:
            if not self._read_some(deadline):
                tail = self.output[-600:].decode("cp437", "replace")
                raise Failure("no %r on the line; last output:\n%s" % (text, tail))
        self.searched = self.output.find(text, self.searched) + len(text)

    def expect_any(self, texts, limit_s=30):
        """Waits for the first of `texts` to show; returns its index."""
        texts = [t.encode("cp437") if isinstance(t, str) else t for t in texts]
        deadline = time.monotonic() + limit_s
        while True:
            hits = [(self.output.find(t, self.searched), i) for i, t in enumerate(texts)]
            hits = [(at, i) for at, i in hits if at >= 0]
            if hits:
                at, i = min(hits)
                self.searched = at + len(texts[i])
                return i
            if not self._read_some(deadline):
                tail = self.output[-600:].decode("cp437", "replace")
                raise Failure("none of %r on the line; last output:\n%s" % (texts, tail))

    def enter(self, limit_s=30):
        """Gets past the new-caller pages to the main menu prompt (not answered)."""
        while self.expect_any([PAUSE, PROMPT], limit_s) == 0:
            self.send(" ")

    def send(self, keys):
        self.sock.sendall(keys.encode("cp437") if isinstance(keys, str) else keys)

    def menu(self, key, prompt=PROMPT):
        """Waits for a menu prompt and presses `key`."""
        self.expect(prompt)
        self.send(key)

    def main_menu(self, key):
        """Presses `key` at the next main-menu prompt (the first one after any new-caller pages)."""
        self.enter()
        self.send(key)

    def run_caller_program(self, argv, cwd, door_done=DOOR_DONE, limit_s=60):
        """Runs the caller's transfer program (lrzsz) on the caller's end of the line; call it
        once the door's text before its own program has been matched and that program has the
        line (wait_for_child). It goes through a relay so that the script keeps seeing what the
        door says, since lrzsz may wait for a last
        handshake byte that was lost; once the door shows one of `door_done` (its side is over)
        the program gets a moment to finish and is then ended. Returns its exit code, or None
        when it had to be ended."""
        if isinstance(door_done, (bytes, str)):
            door_done = (door_done,)
        door_done = [t.encode("cp437") if isinstance(t, str) else t for t in door_done]
        mine, theirs = socket.socketpair()
        program = subprocess.Popen(argv, cwd=cwd, stdin=theirs, stdout=theirs,
                                   stderr=debug_log())
        theirs.close()
        # What the line brought after the last match already comes from the door's program.
        start = self.searched
        try:
            mine.sendall(self.output[start:])
        except OSError:
            pass
        deadline = time.monotonic() + limit_s
        grace_until = None
        try:
            while program.poll() is None:
                now = time.monotonic()
                if grace_until is None and any(self.output.find(t, start) >= 0 for t in door_done):
                    grace_until = now + 2.0
                if now > deadline or (grace_until is not None and now > grace_until):
                    program.kill()
                    program.wait()
                    return None
                fds = [mine] + ([] if self.line_closed else [self.sock])
                ready, _, _ = select.select(fds, [], [], 0.05)
                if self.sock in ready:
                    data = self.sock.recv(65536)
                    if data:
                        self.output += data
                        try:
                            mine.sendall(data)
                        except OSError:
                            pass  # the program has just ended; the bytes are in the output
                    else:
                        self.line_closed = True
                        try:
                            mine.shutdown(socket.SHUT_WR)
                        except OSError:
                            pass
                if mine in ready:
                    try:
                        data = mine.recv(65536)
                    except OSError:
                        data = b""
                    if data and not self.line_closed:
                        try:
                            self.sock.sendall(data)
                        except OSError:
                            self.line_closed = True
            # What the program wrote just before it ended (often the last handshake) goes on.
            mine.settimeout(5)
            while not self.line_closed:
                try:
                    data = mine.recv(65536)
                    if not data:
                        break
                    self.sock.sendall(data)
                except OSError:
                    break
            return program.returncode
        finally:
            mine.close()

    def wait_for_child(self, limit_s=30):
        """Waits until the door has started a child program (the line is lent to it then)."""
        children = "/proc/%d/task/%d/children" % (self.proc.pid, self.proc.pid)
        deadline = time.monotonic() + limit_s
        while time.monotonic() < deadline:
            try:
                with open(children) as f:
                    if f.read().split():
                        return
            except OSError:
                raise Failure("the door is gone")
            time.sleep(0.005)
        raise Failure("the door started no child program within %d s" % limit_s)

    def hang_up(self):
        self.sock.close()
        self.line_closed = True

    def exit_code(self, limit_s=60):
        """Reads the line until the door has ended and said all; returns its exit code. Fails if
        it does not end. `line_closed` then tells whether the caller's line was closed."""
        deadline = time.monotonic() + limit_s
        while True:
            if not self.line_closed:
                ready, _, _ = select.select([self.sock], [], [], 0.05)
                if ready:
                    if not self._read_some(deadline):
                        self.line_closed = True
                    continue
            if self.proc.poll() is not None:
                break
            if time.monotonic() > deadline:
                os.killpg(self.proc.pid, 9)
                self.proc.wait()
                raise Failure("the door did not end within %d s" % limit_s)
            if self.line_closed:
                time.sleep(0.01)
        if self._monitor_fd is not None:
            while select.select([self._monitor_fd], [], [], 0.2)[0]:
                before = len(self.monitor_out)
                self._drain_monitor()
                if len(self.monitor_out) == before:
                    break
        return self.proc.returncode

    def close(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, 9)
            self.proc.wait()
        if self.sock.fileno() >= 0:
            self.sock.close()
        if self._door_end is not None:
            self._door_end.close()
        if self._tty_hold is not None:
            os.close(self._tty_hold)
            self._tty_hold = None
        if self.socat is not None:
            self.socat.kill()
            self.socat.wait()
        if self._monitor_fd is not None:
            os.close(self._monitor_fd)
            self._monitor_fd = None


def choose_protocol(door, number):
    """Main menu 5, configuration menu 4, protocol `number`, back to the main menu."""
    door.main_menu("5")
    door.menu("4", CONFIG_PROMPT)
    door.menu(str(number), PROTOCOL_PROMPT)
    door.menu("q", PROTOCOL_PROMPT)
    door.menu("q", CONFIG_PROMPT)


def reply_packet(path, bbs_id, replies):
    """Writes a reply packet: a zip archive holding BBS_ID.MSG with the first block and one header
    block plus text blocks per reply. `replies` are (status, conference, to, subject, lines)."""
    def field(text, width):
        return text.encode("cp437")[:width].ljust(width, b" ")

    data = field(bbs_id, 128)
    for status, conference, to, subject, lines in replies:
        text = b"".join(line.encode("cp437") + b"\xe3" for line in lines)
        text = text.ljust((len(text) + 127) // 128 * 128, b" ")
        header = (field(status, 1) + field(str(conference), 7) + field("01-02-24", 8) +
                  field("12:34", 5) + field(to, 25) + field("JOHN DOE", 25) + field(subject, 25) +
                  field("", 12) + field("", 8) + field(str(1 + len(text) // 128), 6) + b"\xe1" +
                  conference.to_bytes(2, "little") + b"   ")
        assert len(header) == 128
        data += header + text
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(bbs_id.upper() + ".MSG", data)


def files_holding(root, marker, skip=("TEMP",)):
    """Paths below `root` (relative) whose bytes hold `marker`."""
    marker = marker.encode("cp437")
    hits = []
    for top, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if d not in skip]
        for n in names:
            with open(os.path.join(top, n), "rb") as f:
                if marker in f.read():
                    hits.append(os.path.relpath(os.path.join(top, n), root))
    return hits


def packet_members(path):
    with zipfile.ZipFile(path) as z:
        return {n.upper(): z.read(n) for n in z.namelist()}


class Runner:
    """Runs named scenarios for both editions, each in its own temporary directory, and prints
    the tally the other end-to-end scripts print."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def run(self, name, scenario, editions=(64, 32)):
        for edition in editions:
            root = tempfile.mkdtemp(prefix="corvidex-remote-")
            try:
                scenario(root, edition)
                self.passed += 1
            except Exception as e:  # noqa: BLE001 - every failure is reported the same way
                self.failed += 1
                print("FAIL [%s, %d-sub]: %s" % (name, edition, e))
                if os.environ.get("CORVIDEX_KEEP_TMP"):
                    print("  kept %s" % root)
                    continue
            shutil.rmtree(root, ignore_errors=True)

    def finish(self):
        print("%d passed, %d failed" % (self.passed, self.failed))
        sys.exit(1 if self.failed else 0)


def wait_until(condition, message, limit_s=30):
    """Bounded wait for something the door or a program does; `message` says what did not happen.
    Generous, since the tests run in parallel and under the sanitizers."""
    deadline = time.monotonic() + limit_s
    while not condition():
        if time.monotonic() > deadline:
            raise Failure(message)
        time.sleep(0.005)


def check(condition, message):
    if not condition:
        raise Failure(message)
