"""The launcher on drop files exactly as real boards write them, each board
and I/O mode wired as the README's board table says: the caller file and
pkr.cfg it writes, the line the door opens, a whole visit in which the
caller's F5 and F10 sequences are plain keys; the caller's time under a
faked clock; --check on each drop file and on broken ones; and a local
visit on a terminal type that terminfo does not know."""

import os
import pty
import shutil
import socket
import subprocess
import sys
import time
import unittest

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "zantivo"
sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402
from door_driver import Door, Link  # noqa: E402
_arguments, sys.argv = sys.argv, sys.argv[:1]  # that module takes one too
from local_terminal_test import Tmux  # noqa: E402
sys.argv = _arguments
LAUNCHER = os.path.join(os.path.dirname(BINARY), "zantivo-node")
QUESTION = b"would you like to play another game (Y/N)? "
F5, F10 = b"\x1b[15~", b"\x1b[21~"


def lines(*fields, end="\r\n"):
    return "".join(str(f) + end for f in fields).encode("latin-1")


def synchronet(handle, comm_type):
    return lines(comm_type, handle, 115200, "Synchronet BBS 3.22a", 1,
                 "Sam Sysop", "SAM", 90, 1440, 1, 1)


def enigma(minutes=546):
    return lines(2, -1, 115200, "Zantivo Test Board", 1, "Eve Player", "eve",
                 255, minutes, 1, 1)


def wwiv(handle):
    return lines(0, handle, 38400, "WWIV 5.9.0", 2, "Carl Gambler",
                 "CARL GAMBLER", 10, 480, 1, 1, end="\n")


# label, drop file bytes (given the handle the board passes), how the board
# hands over the caller, ZANTIVO_LINE as the README's command line sets it,
# the caller's first name, the minutes pkr.cfg should hold.
BOARDS = [
    ("Synchronet, Standard I/O", lambda fd: synchronet(-1, 0), "pty", None,
     "Sam", 1440),
    ("Synchronet, Socket I/O", lambda fd: synchronet(fd, 2), "socket", None,
     "Sam", 1440),
    ("ENiGMA, io: stdio", lambda fd: enigma(), "pty", None, "Eve", 546),
    ("ENiGMA, io: socket", lambda fd: enigma(), "tcp",
     "connect:127.0.0.1:%(port)d", "Eve", 546),
    ("WWIV, Normal", wwiv, "socket", None, "Carl", 8),
    # In STDIO mode the handle on line 2 is not handed down.
    ("WWIV, STDIO", lambda fd: wwiv(6), "pty", "stdio", "Carl", 8),
    ("WWIV, Listen Socket Port", lambda fd: wwiv(6), "tcp",
     "connect:127.0.0.1:%(port)d", "Carl", 8),
    ("WWIV, Listen UNIX Socket", lambda fd: wwiv(6), "unix", "unix:%(path)s",
     "Carl", 8),
    # From Mystic's documentation only: standard I/O, the node's folder.
    ("Mystic, from its documentation", lambda fd: lines(
        2, 7, 38400, "Mystic BBS v1.12 A48", 1, "Mia Mystic", "mia", 100, 45, 1, 1),
     "pty", "stdio", "Mia", 45),
]


class Board:
    """One board's launch: the drop file in a node folder of the board's,
    the door's home, and the caller's end of whatever line the board gives."""

    def __init__(self, drop_bytes, mode, line_template, check=False,
                 extra_env=None, folder=False):
        self.top = door_driver.temp_folder(prefix="zantivo-board-")
        self.home = os.path.join(self.top, "door")
        os.mkdir(self.home)
        os.mkdir(os.path.join(self.top, "node1"))
        env = dict(os.environ, TERM="xterm")
        env.pop("ZANTIVO_LINE", None)
        env.pop("ZANTIVO_HOME", None)
        env.update(extra_env or {})
        self.ours = self.theirs = self.listener = None
        handle = -1
        pass_fds = []
        stdin = stdout = subprocess.DEVNULL
        if mode == "pty":
            master, slave = pty.openpty()
            self.ours, stdin, stdout = master, slave, slave
            self.theirs = slave
        elif mode == "socket":
            ours, theirs = socket.socketpair()
            self.ours, self.theirs = ours, theirs
            handle = theirs.fileno()
            pass_fds = [handle]
        elif mode == "tcp":
            self.listener = socket.socket()
            self.listener.bind(("127.0.0.1", 0))
            self.listener.listen(1)
        elif mode == "unix":
            self.listener = socket.socket(socket.AF_UNIX)
            self.listener.bind(os.path.join(self.top, "door.sock"))
            self.listener.listen(1)
        values = {"port": self.listener.getsockname()[1] if mode == "tcp" else 0,
                  "path": os.path.join(self.top, "door.sock")}
        self.drop = os.path.join(self.top, "node1", "DOOR32.SYS")
        with open(self.drop, "wb") as f:
            f.write(drop_bytes(handle))
        command = []
        if line_template:
            # As ENiGMA's args and WWIV's command lines set it: through env.
            command += ["/usr/bin/env", "ZANTIVO_LINE=" + line_template % values]
        given = os.path.dirname(self.drop) if folder else self.drop
        command += [LAUNCHER] + (["--check"] if check else []) + [given, self.home]
        # Boards start the door in a folder of their own, not the door's.
        self.proc = subprocess.Popen(
            command, cwd=os.path.dirname(LAUNCHER), stdin=stdin,
            stdout=subprocess.PIPE if check else stdout,
            stderr=subprocess.PIPE if check else subprocess.DEVNULL,
            env=env, pass_fds=pass_fds)
        if mode == "pty":
            os.close(slave)
        elif mode == "socket":
            theirs.close()

    def link(self):
        """The caller's end, once the door is on the line."""
        if self.listener is not None:
            self.listener.settimeout(20)
            connection, _ = self.listener.accept()
            self.listener.close()
            self.ours = connection
        fd = self.ours if isinstance(self.ours, int) else self.ours.fileno()
        return Link(fd)

    def node_file(self, name):
        with open(os.path.join(self.home, "node1", name), "rb") as f:
            return f.read()

    def close(self, passed):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.listener is not None:
            self.listener.close()
        if isinstance(self.ours, int):
            os.close(self.ours)
        elif self.ours is not None:
            self.ours.close()
        if passed:
            shutil.rmtree(self.top, ignore_errors=True)
        else:
            print("kept %s" % self.top, file=sys.stderr)


class BoardVisitTest(unittest.TestCase):
    def test_each_board_and_mode_plays_a_visit_on_its_line(self):
        for label, drop, mode, line, first, minutes in BOARDS:
            with self.subTest(label):
                board = Board(drop, mode, line, folder=label.startswith("Mystic"))
                passed = False
                try:
                    caller = board.link()
                    caller.expect(b"Hello, %s." % first.encode(), timeout=20)
                    caller.expect(b"(Y/N)? ")
                    caller.send(b"n")
                    caller.expect(b"(Y/N)? ")
                    caller.send(b"n")
                    caller.expect(b"Enter your wager $ ")
                    # The caller's function keys, then backspaces for
                    # whatever digits of them the prompt took.
                    caller.send(F5 + F10 + b"\b" * 4 + b"\r")
                    caller.expect(b"How many cards do you want (0-")
                    caller.send(b"0")
                    caller.expect(b"Enter your wager $ ")
                    caller.send(b"\r")
                    caller.expect(first.encode() + b", " + QUESTION)
                    caller.send(b"n")
                    caller.expect(b"Thank-you for playing, %s." % first.encode())
                    self.assertEqual(board.proc.wait(timeout=20), 0)
                    self.assertNotIn(b"Sysop Interrupt", caller.output)
                    self.assertNotIn(b"Chat mode on", caller.output)
                    self.assertNotIn(b"less than 5 minutes", caller.output)
                    caller_line = board.node_file("caller.txt").decode("latin-1")
                    self.assertEqual(caller_line[10:14], "R   ")
                    self.assertEqual(caller_line[41:56].rstrip(), first)
                    self.assertEqual(board.node_file("pkr.cfg").split(b"\r\n")[:4],
                                     [b"caller.txt", b"I", b"%d" % minutes, b"1"])
                    passed = True
                finally:
                    board.close(passed)


@unittest.skipUnless(shutil.which("faketime"), "faketime is not installed")
class CallerTimeTest(unittest.TestCase):
    """The caller's time through the launcher, on a clock that libfaketime
    starts at the given moment and runs SPEED times too fast (a minute in
    three seconds: fast enough for hours to pass, slow enough that a busy
    machine answering a prompt late never meets the keyboard time-out)."""

    SPEED = 20

    # start, minutes, warned before the first hand, expires within
    # `hands` hands, warned before the last (0: the second hand is offered).
    CASES = [
        ("15:00:00", 546, False, 0),
        ("21:30:00", 180, False, 0),
        ("22:00:00", 120, False, 0),
        ("10:00:00", 900, False, 0),
        ("10:00:00", 1440, False, 0),
        ("12:00:00", 4, True, 4),
        # Warned from 12:01, seconds of real time after set-up: too close
        # to the first hand to say on a busy machine.
        ("12:00:00", 6, None, 6),
        ("23:59:30", 2, True, 3),
    ]

    def visit(self, start, minutes, warned, hands):
        top = door_driver.temp_folder(prefix="zantivo-time-")
        drop = os.path.join(top, "door32.sys")
        with open(drop, "wb") as f:
            f.write(enigma(minutes))
        env = dict(os.environ)
        env.pop("ZANTIVO_LINE", None)
        # The door's standard input and output are ours: pipes.
        door = Door(LAUNCHER, top, env=env,
                    command_prefix=["faketime", "-f",
                                    "@2026-12-22 %s x%d" % (start, self.SPEED)],
                    arguments=[drop, os.path.join(top, "door")])
        door.expect(b"(Y/N)? ", timeout=20)
        door.send(b"n")
        door.expect(b"(Y/N)? ")
        door.send(b"n")
        played = []  # (what the hand showed, whether the time expired after it)
        while True:
            begin = len(door.output)
            door.expect(b"Enter your wager $ ", timeout=20)
            door.send(b"\r")
            door.expect(b"How many cards do you want (0-")
            door.send(b"0")
            door.expect(b"Enter your wager $ ")
            door.send(b"\r")
            end = door.expect_any([QUESTION, b"your playing time has expired."], 20)
            played.append((door.output[begin:door.seen], end != QUESTION))
            if end != QUESTION or not hands or len(played) > hands:
                break
            # A minute and a half of the fast clock: time passes, no bells.
            time.sleep(90.0 / self.SPEED)
            door.send(b"y")
        if not played[-1][1]:
            door.send(b"n")
        self.assertEqual(door.finish(timeout=20), 0)
        door.proc.stdin.close()
        door.proc.stdout.close()
        warning = b"less than 5 minutes left to play."
        if warned is not None:
            self.assertEqual(warning in played[0][0], warned, played[0][0])
        if hands:
            self.assertTrue(played[-1][1], "time never expired")
            self.assertLessEqual(len(played), hands)
            self.assertIn(warning, played[-1][0])
        else:
            self.assertFalse(played[0][1], "expired after the first hand")
        shutil.rmtree(top)
        return len(played)

    def test_set_up_times_and_allowances(self):
        rows = []
        for start, minutes, warned, hands in self.CASES:
            with self.subTest(start=start, minutes=minutes):
                count = self.visit(start, minutes, warned, hands)
                rows.append("%s %5d min: %s before the first hand; %s" % (
                    start, minutes, {True: "warned", False: "no warning",
                                     None: "(not checked)"}[warned],
                    "expired after hand %d" % count if hands else
                    "another hand offered"))
        print("\n" + "\n".join(rows), file=sys.stderr)


class CheckTest(unittest.TestCase):
    """--check reads the drop file and the environment as a launch would
    and says what it found, without starting the door."""

    def check(self, drop, mode, line=None, extra_env=None):
        board = Board(drop, mode, line, check=True, extra_env=extra_env)
        try:
            out, err = board.proc.communicate(timeout=20)
            # Nothing was written: no node folder in the door's home.
            self.assertEqual(os.listdir(board.home), [])
            return board.proc.returncode, out.decode(), err.decode()
        finally:
            board.close(True)

    def test_each_drop_file_and_broken_ones(self):
        cases = [
            # label, drop, mode, ZANTIVO_LINE, exit code, texts in the report
            ("Synchronet Standard I/O", lambda fd: synchronet(-1, 0), "pty", None, 0,
             ["line:        stdio (standard input and output; standard input is a terminal)",
              "visit:       remote: the drop file says local",
              "minutes:     1440 (line 9: 1440); a day: the time never runs out",
              "board:       not one with quirks (line 4 \"Synchronet BBS 3.22a\")"]),
            ("Synchronet Socket I/O", lambda fd: synchronet(fd, 2), "socket", None, 0,
             ["line:        socket:", ", an open socket here)"]),
            ("ENiGMA stdio", lambda fd: enigma(), "pty", None, 0,
             ["minutes:     546 (line 9: 546)", "line:        stdio"]),
            ("ENiGMA socket", lambda fd: enigma(), "tcp", "connect:127.0.0.1:%(port)d", 0,
             ["line:        connect:127.0.0.1:",
              "ZANTIVO_LINE, set by the sysop, wins over the drop file"]),
            ("WWIV Normal", wwiv, "socket", None, 0,
             ["board:       WWIV, from line 4 \"WWIV 5.9.0\"",
              "minutes:     8 (line 9 in seconds, as WWIV writes it: 480)",
              "quirk: WWIV: line 9 is the time left in seconds; 480 read as 8 minutes",
              "quirk: line 1 gives comm type 0, but line 2's handle is a live socket"]),
            ("WWIV STDIO", lambda fd: wwiv(6), "pty", None, 0,
             ["warning: line 2 names handle 6, which is not open here"]),
            ("WWIV Listen UNIX Socket", lambda fd: wwiv(6), "unix", "unix:%(path)s", 0,
             ["line:        unix:"]),
            ("a handle that is not open, nothing on stdin", lambda fd: wwiv(6), "none",
             None, 1,
             ["problem: standard input is a device that is no terminal"]),
            ("a sysop's socket:N that is not open", lambda fd: enigma(), "pty",
             "socket:77", 1, ["problem: socket:77 is no open socket here"]),
            ("a kind of line that does not exist", lambda fd: enigma(), "pty",
             "modem", 1, ["problem: ZANTIVO_LINE=modem names no kind of line"]),
            ("a door that is not there", lambda fd: enigma(), "pty", None, 1,
             ["problem: the door /nonexistent/zantivo is not a program"]),
        ]
        rows = []
        for label, drop, mode, line, code, texts in cases:
            with self.subTest(label):
                extra = ({"ZANTIVO_DOOR": "/nonexistent/zantivo"}
                         if "not there" in label else None)
                got, out, err = self.check(drop, mode, line, extra)
                self.assertEqual(got, code, out + err)
                for text in texts:
                    self.assertIn(text, out)
                self.assertIn("a launch would %swork (exit %d)"
                              % ("" if code == 0 else "not ", code), out)
                rows.append("%-46s exit %d  %s" % (label, got, [
                    l for l in out.splitlines() if l.startswith("line:")][0]))

        # A drop file that is missing, and a folder without one.
        top = door_driver.temp_folder(prefix="zantivo-check-")
        for label, path, text in (
                ("a missing drop file", os.path.join(top, "DOOR32.SYS"), "cannot read"),
                ("a folder without a drop file", top, "no drop file in")):
            run = subprocess.run([LAUNCHER, "--check", path, top], capture_output=True,
                                 text=True, stdin=subprocess.DEVNULL)
            self.assertEqual(run.returncode, 1, label)
            self.assertIn("problem: " + text, run.stdout)
            rows.append("%-46s exit %d  %s" % (label, run.returncode,
                                                run.stdout.splitlines()[1]))
        shutil.rmtree(top)
        print("\n" + "\n".join(rows), file=sys.stderr)


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class UnknownTerminalTypeTest(unittest.TestCase):
    def test_a_local_visit_on_pc3_still_reads_keys(self):
        top = door_driver.temp_folder(prefix="zantivo-pc3-")
        home = os.path.join(top, "door")
        drop = os.path.join(top, "DOOR32.SYS")
        with open(drop, "wb") as f:
            f.write(synchronet(-1, 0))
        script = ("TERM=pc3 %s --local %s %s; echo $? > %s/rc.txt; sleep 60"
                  % (LAUNCHER, drop, home, top))
        tmux = Tmux("sh -c '%s'" % script, top)
        passed = False
        try:
            tmux.wait_for("Caller: Sam Sysop")
            tmux.wait_for("Do you need to read the directions")
            tmux.keys("n")
            tmux.wait_for("Do you want to see the Bank Balances")
            tmux.keys("n")
            tmux.wait_for("Enter your wager $")
            tmux.keys("F10")
            tmux.wait_for("Chat mode on...")
            tmux.keys("Escape")
            tmux.wait_for("Chat mode off...")
            tmux.keys("F5")
            rc = door_driver.read_when_written(os.path.join(top, "rc.txt"),
                                               "the door did not end")
            self.assertEqual(rc, "0")
            with open(os.path.join(home, "node1", "caller.txt"), "rb") as f:
                self.assertEqual(f.read()[10:11], b"L")
            passed = True
        finally:
            tmux.close()
            if passed:
                shutil.rmtree(top, ignore_errors=True)
            else:
                print("kept %s" % top, file=sys.stderr)


if __name__ == "__main__":
    door_driver.main()
