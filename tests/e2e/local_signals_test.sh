#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# At the local keyboard a signal ends the door at once, by that signal (the shell sees 128 + N):
# the keyboard's terminal mode is put back first, and nothing of the host is written.
set -u
: "${CORVIDEX_BUILD_DIR:?CORVIDEX_BUILD_DIR must name the build directory}"
exec python3 - <<'PY'
import os, pty, select, shutil, signal, subprocess, sys, tempfile, termios, time

build = os.environ["CORVIDEX_BUILD_DIR"]
failures = 0
for sig in (signal.SIGHUP, signal.SIGTERM):
    root = tempfile.mkdtemp(prefix="corvidex-local-sig-")
    try:
        bbs = os.path.join(root, "bbs")
        subprocess.run([os.path.join(build, "mkbbs"), bbs], check=True, stdout=subprocess.DEVNULL)
        user_lst = open(os.path.join(bbs, "DATA", "USER.LST"), "rb").read()
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(bbs)
            os.environ.update(CORVIDEX_LOG="none", CORVIDEX_TIME_SCALE="0.01")
            os.execv(os.path.join(build, "corvidex64"), ["corvidex64", "LOCAL"])
        out, deadline = b"", time.monotonic() + 30
        # The main menu: the keyboard is in raw mode by then.
        for answer, prompt in ((b"", b"User Number:"), (b"2\r", b"(Y/N)"), (b"N\r", None)):
            if answer:
                os.write(fd, answer)
            while prompt and prompt not in out and time.monotonic() < deadline:
                if select.select([fd], [], [], 0.2)[0]:
                    out += os.read(fd, 4096)
        while b"Quit)>" not in out and time.monotonic() < deadline:
            if select.select([fd], [], [], 0.2)[0]:
                out += os.read(fd, 4096)
            else:
                os.write(fd, b" ")  # a new caller's welcome pages
        if b"Quit)>" not in out:
            print("FAIL: no main menu:", out[-300:]); failures += 1; continue
        os.kill(pid, sig)
        _, status = os.waitpid(pid, 0)
        name = signal.Signals(sig).name
        if not (os.WIFSIGNALED(status) and os.WTERMSIG(status) == sig):
            print("FAIL: %s: the door did not end by the signal (status %d)" % (name, status))
            failures += 1
        lflag = termios.tcgetattr(fd)[3]
        if not (lflag & termios.ECHO and lflag & termios.ICANON):
            print("FAIL: %s: the keyboard's terminal mode was not put back" % name)
            failures += 1
        if open(os.path.join(bbs, "DATA", "USER.LST"), "rb").read() != user_lst:
            print("FAIL: %s: USER.LST changed" % name)
            failures += 1
        os.close(fd)
    finally:
        shutil.rmtree(root, ignore_errors=True)
print("local signals e2e: %s" % ("passed" if failures == 0 else "failed"))
sys.exit(1 if failures else 0)
PY
