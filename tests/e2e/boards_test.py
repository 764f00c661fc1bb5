"""The launcher on drop files exactly as real boards wrote them (the
fixtures folder), each board and I/O mode wired as the README's board table
says, with the caller's socket on the descriptor the drop file names: the
caller file and pkr.cfg it writes, the line the door opens, a whole visit in
which the caller's F5 and F10 sequences are plain keys and a socket the
board keeps beside the terminal gets nothing; a launch on /dev/null refused;
the caller's time under a faked clock; --check on each drop file and on
broken ones, its report in a file and held until Enter; and a local visit
on a terminal type that terminfo does not know."""

import os
import pty
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "zantivo"
sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402
import fake_clock  # noqa: E402
import tmux_driver  # noqa: E402
from door_driver import Door, Link  # noqa: E402
from tmux_driver import Tmux  # noqa: E402
LAUNCHER = os.path.join(os.path.dirname(BINARY), "zantivo-node")
QUESTION = b"would you like to play another game (Y/N)? "
F5, F10 = b"\x1b[15~", b"\x1b[21~"


FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "boards")
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "dist",
                        "examples")


def lines(*fields, end="\r\n"):
    return "".join(str(f) + end for f in fields).encode("latin-1")


def fixture(name):
    """A drop file exactly as a board wrote it."""
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def enigma(minutes=546):
    return lines(2, -1, 115200, "Zantivo Test Board", 1, "Eve Player", "eve",
                 255, minutes, 1, 1)


class Row:
    """One board and mode as the README wires it.

    drop: the fixture (or bytes) and the name the board gives the file;
    mode: how the board hands over the caller: "pty" (a pseudo-terminal on
    0-2), "pty01" (a pseudo-terminal on 0 and 1, a pipe into the board's log
    on 2), "socket" (the socket on `handle`, /dev/null on 0 and 1), "tcp" and
    "unix" (the board listens and the door connects); handle: where the
    board keeps the caller's socket open in the door (-1: nowhere); line:
    ZANTIVO_LINE as the README's command line sets it; wrapper: the example
    script the README names, with the arguments the board adds."""

    def __init__(self, label, drop, name, mode, handle=-1, line=None, wrapper=None,
                 wrapper_args=(), first="", minutes=0, node=1, folder=False):
        self.label, self.drop, self.name, self.mode = label, drop, name, mode
        self.handle, self.line, self.wrapper = handle, line, wrapper
        self.wrapper_args, self.first, self.minutes = wrapper_args, first, minutes
        self.node, self.folder = node, folder

    def drop_bytes(self):
        return fixture(self.drop) if isinstance(self.drop, str) else self.drop


BOARDS = [
    Row("Synchronet, Standard I/O", "synchronet-3.22a/standard/DOOR32.SYS", "DOOR32.SYS",
        "pty01", line="stdio", first="Nora", minutes=59),
    Row("Synchronet, Socket I/O", "synchronet-3.22a/socket/DOOR32.SYS", "DOOR32.SYS",
        "socket", handle=20, first="Dana", minutes=60, node=2),
    Row("ENiGMA, io: stdio", "enigma-0.5/door32.sys", "door32.sys", "pty", line="stdio",
        first="Jane", minutes=546),
    Row("ENiGMA, io: socket", "enigma-0.5/door32.sys", "door32.sys", "tcp",
        line="connect:127.0.0.1:%(port)d", first="Jane", minutes=546),
    Row("WWIV, Normal", "wwiv-5.9/door32.sys", "door32.sys", "socket", handle=6,
        first="Sam", minutes=253),
    # The socket stays open in the door while WWIV relays the terminal.
    Row("WWIV, STDIO", "wwiv-5.9/door32.sys", "door32.sys", "pty", handle=6, line="stdio",
        first="Sam", minutes=253),
    # The launcher's own choice on a terminal beside a live socket.
    Row("WWIV, STDIO without ZANTIVO_LINE", "wwiv-5.9/door32.sys", "door32.sys", "pty",
        handle=6, first="Sam", minutes=253),
    Row("WWIV, STDIO with CHAIN.TXT", "wwiv-5.9/chain.txt", "chain.txt", "pty", handle=6,
        line="stdio", first="Sam", minutes=254),
    Row("WWIV, Listen Socket Port", "wwiv-5.9/door32.sys", "door32.sys", "tcp",
        line="connect:127.0.0.1:%(port)d", first="Sam", minutes=253),
    Row("WWIV, Listen UNIX Socket", "wwiv-5.9/door32.sys", "door32.sys", "unix",
        line="unix:%(path)s", first="Sam", minutes=253),
    Row("Magicka, socket", "magicka-0.9/socket/door32.sys", "door32.sys", "socket",
        handle=4, wrapper="magicka-socket.sh", wrapper_args=("1", "4"), first="Carl",
        minutes=240),
    Row("Magicka, stdio", "magicka-0.9/stdio/door32.sys", "door32.sys", "pty", handle=4,
        wrapper="magicka-stdio.sh", wrapper_args=("1", "4"), first="Carl", minutes=240),
    Row("DayDream, DOOR_TYPE 8", "daydream-2.15a/door.sys", "door.sys", "pty",
        wrapper="daydream.sh", first="Carl", minutes=299),
    # From Mystic's documentation only: standard I/O, the node's folder.
    Row("Mystic, from its documentation", lines(
        2, 7, 38400, "Mystic BBS v1.12 A48", 1, "Mia Mystic", "mia", 100, 45, 1, 1),
        "DOOR32.SYS", "pty", line="stdio", first="Mia", minutes=45, folder=True),
]
ROWS = {row.label: row for row in BOARDS}


def wrapper_script(name, top, home):
    """The README's example script with the board's and the door's paths
    set, as the sysop does when copying it."""
    with open(os.path.join(EXAMPLES, name)) as f:
        text = f.read()
    text = (text.replace("BBS_PATH=/magicka\n", "BBS_PATH=%s\n" % top)
            .replace("DOOR_HOME=/magicka/doors/zantivo\n", "DOOR_HOME=%s\n" % home)
            .replace("DOOR_HOME=/daydream/doors/zantivo\n", "DOOR_HOME=%s\n" % home)
            .replace("LAUNCHER=/usr/bin/zantivo-node\n", "LAUNCHER=%s\n" % LAUNCHER))
    path = os.path.join(top, "node1", name)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)
    return path


class Board:
    """One board's launch: the drop file in a node folder of the board's,
    the door's home, and the caller's end of whatever line the board gives."""

    def __init__(self, row, check=(), extra_env=None, drop_age=0):
        self.top = door_driver.temp_folder(prefix="zantivo-board-")
        self.home = os.path.join(self.top, "door")
        os.mkdir(self.home)
        os.mkdir(os.path.join(self.top, "node1"))
        env = dict(os.environ, TERM="xterm")
        for name in ("ZANTIVO_LINE", "ZANTIVO_HOME", "ZANTIVO_LOG", "ZANTIVO_DROP_AGE"):
            env.pop(name, None)
        env.update(extra_env or {})
        self.ours = self.board_end = self.listener = None
        self.log = open(os.path.join(self.top, "board.log"), "w+b")
        stdin = stdout = subprocess.DEVNULL
        stderr = self.log
        mode = row.mode
        preexec = None
        if mode in ("pty", "pty01"):
            master, slave = pty.openpty()
            self.ours, stdin, stdout = master, slave, slave
            if mode == "pty":
                stderr = slave
        elif mode == "tcp":
            self.listener = socket.socket()
            self.listener.bind(("127.0.0.1", 0))
            self.listener.listen(1)
        elif mode == "unix":
            self.listener = socket.socket(socket.AF_UNIX)
            self.listener.bind(os.path.join(self.top, "door.sock"))
            self.listener.listen(1)
        theirs = None
        if row.handle >= 0:
            # The caller's socket, on the descriptor the drop file names.
            near, theirs = socket.socketpair()
            if mode == "socket":
                self.ours = near
            else:
                self.board_end = near  # the board's, which the door must leave alone
            fd, handle = theirs.fileno(), row.handle
            os.set_inheritable(fd, True)

            def preexec():
                os.dup2(fd, handle)
                if fd != handle:
                    os.close(fd)
        values = {"port": self.listener.getsockname()[1] if mode == "tcp" else 0,
                  "path": os.path.join(self.top, "door.sock")}
        self.drop = os.path.join(self.top, "node1", row.name)
        with open(self.drop, "wb") as f:
            f.write(row.drop_bytes())
        if drop_age:
            os.utime(self.drop, (time.time() - drop_age, time.time() - drop_age))
        command = []
        if row.line:
            # As ENiGMA's args and WWIV's command lines set it: through env.
            command += ["/usr/bin/env", "ZANTIVO_LINE=" + row.line % values]
        if row.wrapper and not check:
            script = wrapper_script(row.wrapper, self.top, self.home)
            command = [script] + list(row.wrapper_args)
        else:
            given = os.path.dirname(self.drop) if row.folder else self.drop
            command += [LAUNCHER] + list(check) + [given, self.home]
        # Boards start the door in a folder of their own, not the door's.
        self.proc = subprocess.Popen(
            command, cwd=os.path.dirname(LAUNCHER), stdin=stdin,
            stdout=subprocess.PIPE if check and mode not in ("pty", "pty01") else stdout,
            stderr=stderr, env=env, close_fds=False, preexec_fn=preexec)
        if mode in ("pty", "pty01"):
            os.close(slave)
        if theirs is not None:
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

    def node_file(self, name, node=1):
        with open(os.path.join(self.home, "node%d" % node, name), "rb") as f:
            return f.read()

    def board_log(self):
        self.log.seek(0)
        return self.log.read()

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
        if self.board_end is not None:
            self.board_end.close()
        self.log.close()
        if passed:
            shutil.rmtree(self.top, ignore_errors=True)
        else:
            print("kept %s" % self.top, file=sys.stderr)


class BoardVisitTest(unittest.TestCase):
    def test_each_board_and_mode_plays_a_visit_on_its_line(self):
        for row in BOARDS:
            with self.subTest(row.label):
                # The fast clock: the visit waits for none of the door's times.
                board = Board(row, extra_env=fake_clock.fast_variables())
                passed = False
                first = row.first.encode()
                try:
                    caller = board.link()
                    caller.expect(b"Hello, %s." % first, timeout=20)
                    caller.expect(b"(Y/N)? ")
                    caller.send(b"n")
                    caller.expect(b"(Y/N)? ")
                    caller.send(b"n")
                    caller.expect(b"Enter your wager $ ")
                    # The caller's function keys, then backspaces for
                    # whatever digits of them the prompt took.
                    caller.send(F5 + F10 + b"\b" * 4 + b"\r")
                    self.assertEqual(door_driver.play_hands(caller, row.first, 1), 1)
                    caller.expect(b"Thank-you for playing, %s." % first)
                    self.assertEqual(board.proc.wait(timeout=20), 0)
                    self.assertNotIn(b"Sysop Interrupt", caller.output)
                    self.assertNotIn(b"Chat mode on", caller.output)
                    self.assertNotIn(b"less than 5 minutes", caller.output)
                    caller_line = board.node_file("caller.txt", row.node).decode("latin-1")
                    self.assertEqual(caller_line[10:14], "R   ")
                    self.assertEqual(caller_line[41:56].rstrip(), row.first)
                    self.assertEqual(board.node_file("pkr.cfg", row.node).split(b"\r\n")[:4],
                                     [b"caller.txt", b"I", b"%d" % row.minutes, b"1"])
                    # The socket a board keeps for itself beside the terminal
                    # got nothing from the door.
                    if board.board_end is not None:
                        board.board_end.settimeout(10)
                        self.assertEqual(board.board_end.recv(4096), b"")
                    self.assertEqual(board.board_log(), b"")
                    passed = True
                finally:
                    board.close(passed)

    def test_wwiv_normal_with_door_sys_on_dev_null_exits_at_once(self):
        # WWIV's %R: DOOR.SYS names no socket, and the door's standard input
        # is the board's /dev/null and its output the board's own.
        top = door_driver.temp_folder(prefix="zantivo-wwiv-")
        os.mkdir(os.path.join(top, "door"))
        drop = os.path.join(top, "door.sys")
        with open(drop, "wb") as f:
            f.write(fixture("wwiv-5.9/door.sys"))
        env = dict(os.environ)
        env.pop("ZANTIVO_LINE", None)
        run = subprocess.run([LAUNCHER, drop, os.path.join(top, "door")], env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stdout, b"")
        self.assertEqual(run.stderr, b"zantivo-node: launch refused: standard input is a "
                         b"device that is no terminal (such as /dev/null): no caller can "
                         b"type there\n")
        self.assertEqual(os.listdir(os.path.join(top, "door")), ["zantivo.log"])
        with open(os.path.join(top, "door", "zantivo.log"), "rb") as f:
            self.assertRegex(f.read(), rb'^\S+ \S+ node 1 pid \d+ caller "Sam Sysop" ' +
                             re.escape(run.stderr) + b"$")
        shutil.rmtree(top)


class CallerTime:
    """The caller's time through the launcher, on a clock that libfaketime
    starts at the given moment and runs SPEED times too fast (a minute in
    two seconds: fast enough for hours to pass, slow enough that a busy
    machine answering a prompt late never meets the keyboard time-out).
    The cases lie in classes of their own, which ctest runs side by side:
    a visit whose time runs out waits for it many seconds."""

    SPEED = 30

    # start, minutes, warned before the first hand, expires within
    # `hands` hands, warned before the last (0: the second hand is offered).
    CASES = []

    def visit(self, start, minutes, warned, hands):
        top = door_driver.temp_folder(prefix="zantivo-time-")
        drop = os.path.join(top, "door32.sys")
        with open(drop, "wb") as f:
            f.write(enigma(minutes))
        os.mkdir(os.path.join(top, "door"))
        # A bank deep enough that no run of lost hands busts the caller
        # before the time runs out: the deals are not fixed.
        with open(os.path.join(top, "door", "pkr.dat"), "wb") as f:
            f.write(bytes(32) + door_driver.record("Eve Player", 10_000_000))
        env = dict(os.environ)
        env.pop("ZANTIVO_LINE", None)
        # The drop file is dated by the real clock, days from the fake one.
        env["ZANTIVO_DROP_AGE"] = "any"
        # The door's standard input and output are ours: pipes.
        errors = tempfile.TemporaryFile()
        self.addCleanup(errors.close)
        door = Door(LAUNCHER, top, stderr=errors,
                    env=fake_clock.fast(env, self.SPEED, "2026-12-22 " + start),
                    arguments=[drop, os.path.join(top, "door")])
        try:
            door.expect(b"(Y/N)? ", timeout=20)
        except AssertionError:
            errors.seek(0)
            raise AssertionError("the launcher said %r, exit %r" % (
                errors.read(), door.proc.wait(timeout=5)))
        door.send(b"n")
        door.expect(b"(Y/N)? ")
        door.send(b"n")
        played = []  # (what the hand showed, whether the time expired after it)
        while True:
            begin = len(door.output)
            door.expect(b"Enter your wager $ ", timeout=20)
            door_driver.to_second_wager(door)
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


@fake_clock.needed()
class CallerTimeTest(CallerTime, unittest.TestCase):
    CASES = [
        ("15:00:00", 546, False, 0),
        ("21:30:00", 180, False, 0),
        ("22:00:00", 120, False, 0),
        ("10:00:00", 900, False, 0),
        ("10:00:00", 1440, False, 0),
        ("23:59:30", 2, True, 3),
    ]


@fake_clock.needed()
class CallerTimeRunsOutTest(CallerTime, unittest.TestCase):
    CASES = [("12:00:00", 4, True, 4)]


@fake_clock.needed()
class CallerTimeWarnedTest(CallerTime, unittest.TestCase):
    # Warned from 12:01, seconds of real time after set-up: too close to
    # the first hand to say on a busy machine.
    CASES = [("12:00:00", 6, None, 6)]


class CheckTest(unittest.TestCase):
    """--check reads the drop file and the environment as a launch would
    and says what it found, without starting the door."""

    def check(self, row, extra_env=None, drop_age=0, options=("--check",)):
        board = Board(row, check=options, extra_env=extra_env, drop_age=drop_age)
        try:
            if row.mode in ("pty", "pty01"):
                caller = board.link()
                caller.read_to_end(timeout=20)
                board.proc.wait(timeout=20)
                out = caller.output.replace(b"\r\n", b"\n")
            else:
                out, _ = board.proc.communicate(timeout=20)
            # Nothing was written: no node folder, no log in the door's home.
            self.assertEqual(os.listdir(board.home), [])
            return board.proc.returncode, out.decode("latin-1")
        finally:
            board.close(True)

    def test_each_drop_file_and_broken_ones(self):
        magicka_stdio = ROWS["Magicka, stdio"]
        cases = [
            # label, row, settings, exit code, texts in the report
            ("Synchronet Standard I/O", ROWS["Synchronet, Standard I/O"], None, 0,
             ["line:        stdio (ZANTIVO_LINE, set by the sysop, wins over the drop file; "
              "standard input is a terminal)",
              "visit:       remote: the drop file says local",
              "minutes:     59 (line 9: 59)",
              "age:         written 0 s ago; at most 60 s",
              "board:       not one with quirks (line 4 \"Synchronet BBS for Linux  "
              "Version 3.22a\")"]),
            ("Synchronet Socket I/O", ROWS["Synchronet, Socket I/O"], None, 0,
             ["line:        socket:20 (DOOR32.SYS line 2 names handle 20, an open socket here)",
              "node:        2, folder"]),
            ("ENiGMA stdio", ROWS["ENiGMA, io: stdio"], None, 0,
             ["minutes:     546 (line 9: 546)", "line:        stdio"]),
            ("ENiGMA socket", ROWS["ENiGMA, io: socket"], None, 0,
             ["line:        connect:127.0.0.1:",
              "ZANTIVO_LINE, set by the sysop, wins over the drop file"]),
            ("WWIV Normal", ROWS["WWIV, Normal"], None, 0,
             ["board:       WWIV, from line 4 \"WWIV 5.9.0\"",
              "minutes:     253 (line 9 in seconds, as WWIV writes it: 15180)",
              "quirk: WWIV: line 9 is the time left in seconds; 15180 read as 253 minutes",
              "quirk: line 1 gives comm type 0, but line 2's handle is a live socket"]),
            ("WWIV STDIO, terminal beside the socket", ROWS["WWIV, STDIO without ZANTIVO_LINE"],
             None, 0,
             ["line:        stdio (standard input and output are a terminal, taken over the "
              "live socket on line 2's handle 6: boards that relay the caller through a "
              "terminal (WWIV's and Magicka's STDIO modes)",
              "warning: handle 6 is a live socket beside the terminal: if this board hands "
              "the caller over on that socket and the terminal is not the caller's, set "
              "ZANTIVO_LINE=socket:6"]),
            ("WWIV CHAIN.TXT", ROWS["WWIV, STDIO with CHAIN.TXT"], None, 0,
             ["format:      CHAIN.TXT", "caller:      Sam Sysop",
              "minutes:     254 (line 16 in seconds: 15297)"]),
            ("WWIV Normal, DOOR.SYS (%R)", Row("", "wwiv-5.9/door.sys", "door.sys", "socket"),
             None, 1,
             ["problem: standard input is a device that is no terminal"]),
            ("WWIV DORINFO1.DEF", Row("", "wwiv-5.9/dorinfo1.def", "dorinfo1.def", "pty"),
             None, 0,
             ["caller:      SAM SYSOP",
              "warning: the caller's name \"SAM SYSOP\" is all upper case"]),
            ("WWIV Listen UNIX Socket", ROWS["WWIV, Listen UNIX Socket"], None, 0,
             ["line:        unix:"]),
            ("Magicka socket, as its script sets it",
             Row("", "magicka-0.9/socket/door32.sys", "door32.sys", "socket", handle=4,
                 line="socket:4"), None, 0,
             ["line:        socket:4 (ZANTIVO_LINE, set by the sysop, wins over the drop "
              "file; descriptor 4 is a socket)"]),
            ("Magicka stdio, terminal beside the socket",
             Row("", magicka_stdio.drop, "door32.sys", "pty", handle=4), None, 0,
             ["line:        stdio (standard input and output are a terminal, taken over",
              "set ZANTIVO_LINE=socket:4"]),
            ("Magicka stdio DOOR.SYS", Row("", "magicka-0.9/stdio/door.sys", "door.sys", "pty",
                                           handle=4), None, 0,
             ["format:      DOOR.SYS", "caller:      Carl Gambler",
              "minutes:     240 (line 19: 240)"]),
            ("Magicka stdio DORINFO1.DEF",
             Row("", "magicka-0.9/stdio/dorinfo1.def", "dorinfo1.def", "pty", handle=4),
             None, 0, ["format:      DORINFOx.DEF", "caller:      Carl Gambler"]),
            ("DayDream DOOR.SYS, 31 lines", ROWS["DayDream, DOOR_TYPE 8"], None, 0,
             ["format:      DOOR.SYS", "caller:      Carl Gambler",
              "minutes:     299 (line 19: 299)"]),
            ("DayDream DORINFO1.DEF, upper case",
             Row("", "daydream-2.15a/dorinfo1.def", "dorinfo1.def", "pty"), None, 0,
             ["caller:      CARL GAMBLER",
              "warning: the caller's name \"CARL GAMBLER\" is all upper case, as boards "
              "write DORINFO"]),
            ("a stale drop file", ROWS["ENiGMA, io: stdio"], {"age": 600}, 1,
             ["age:         written 10 minutes ago; at most 60 s",
              "was written 10 minutes ago, before this call"]),
            ("a stale drop file, meant", ROWS["ENiGMA, io: stdio"],
             {"age": 600, "ZANTIVO_DROP_AGE": "any"}, 0,
             ["age:         written 10 minutes ago; any age taken (ZANTIVO_DROP_AGE=any)"]),
            ("a sysop's socket:N that is not open",
             Row("", "enigma-0.5/door32.sys", "door32.sys", "pty", line="socket:77"), None, 1,
             ["problem: socket:77 is no open socket here"]),
            ("a kind of line that does not exist",
             Row("", "enigma-0.5/door32.sys", "door32.sys", "pty", line="modem"), None, 1,
             ["problem: ZANTIVO_LINE=modem names no kind of line"]),
            ("a door that is not there", ROWS["ENiGMA, io: stdio"],
             {"ZANTIVO_DOOR": "/nonexistent/zantivo"}, 1,
             ["problem: the door /nonexistent/zantivo is not a program"]),
        ]
        rows = []
        for label, row, settings, code, texts in cases:
            with self.subTest(label):
                settings = dict(settings or {})
                age = settings.pop("age", 0)
                got, out = self.check(row, settings, drop_age=age)
                self.assertEqual(got, code, out)
                for text in texts:
                    # A long row goes on over indented lines.
                    self.assertIn(text, re.sub(r"\n +", " ", out))
                self.assertIn("a launch would %swork (exit %d)"
                              % ("" if code == 0 else "not ", code), out)
                rows.append("%-42s exit %d  %s" % (label, got, [
                    l for l in out.splitlines() if l.startswith("line:")][0][:90]))

        # A drop file that is missing, and a folder without one.
        top = door_driver.temp_folder(prefix="zantivo-check-")
        for label, path, text in (
                ("a missing drop file", os.path.join(top, "DOOR32.SYS"), "cannot read"),
                ("a folder without a drop file", top, "no drop file in")):
            run = subprocess.run([LAUNCHER, "--check", path, top], capture_output=True,
                                 text=True, stdin=subprocess.DEVNULL)
            self.assertEqual(run.returncode, 1, label)
            self.assertIn("problem: " + text, run.stdout)
            rows.append("%-42s exit %d  %s" % (label, run.returncode,
                                                run.stdout.splitlines()[1]))
        shutil.rmtree(top)
        print("\n" + "\n".join(rows), file=sys.stderr)

    def test_the_report_kept_in_a_file_and_on_the_screen_until_enter(self):
        # ENiGMA runs no shell and clears the screen as the door ends: the
        # report goes to a file the sysop names. WWIV's STDIO pump drops
        # what a door that exits at once writes: --hold waits for Enter.
        top = door_driver.temp_folder(prefix="zantivo-report-")
        report = os.path.join(top, "check.txt")
        row = ROWS["ENiGMA, io: stdio"]
        board = Board(row, check=("--check", "--report", report, "--hold"))
        try:
            caller = board.link()
            caller.expect(b"result:      a launch would work (exit 0)\r\n")
            caller.expect(b"Press Enter to go on.\r\n")
            self.assertIsNone(board.proc.poll())  # waiting for the key
            caller.send(b"\r")
            self.assertEqual(board.proc.wait(timeout=20), 0)
            with open(report, "rb") as f:
                written = f.read()
            shown = caller.output.replace(b"\r\n", b"\n")
            self.assertTrue(written.startswith(b"drop file:   "), written)
            self.assertEqual(shown[:len(written)], written)
        finally:
            board.close(True)

        # A report that cannot be written makes the check fail.
        board = Board(row, check=("--check", "--report", "/nonexistent/check.txt"))
        try:
            caller = board.link()
            caller.read_to_end(timeout=20)
            self.assertEqual(board.proc.wait(timeout=20), 1)
            self.assertIn(b"zantivo-node: cannot make a file in /nonexistent", caller.output)
        finally:
            board.close(True)
        shutil.rmtree(top)


@door_driver.needs_tools("tmux")
class UnknownTerminalTypeTest(unittest.TestCase):
    def test_a_local_visit_on_pc3_still_reads_keys(self):
        top = door_driver.temp_folder(prefix="zantivo-pc3-")
        home = os.path.join(top, "door")
        os.mkdir(home)
        drop = os.path.join(top, "DOOR32.SYS")
        with open(drop, "wb") as f:
            f.write(fixture("synchronet-3.22a/standard/DOOR32.SYS"))
        script = ("TERM=pc3 %s --local %s %s; echo $? > %s/rc.txt; sleep 60"
                  % (LAUNCHER, drop, home, top))
        tmux = Tmux("sh -c '%s'" % script, top, pane_env=fake_clock.fast_variables())
        passed = False
        try:
            tmux.wait_for("Caller: Nora Player")
            tmux_driver.to_first_wager(tmux)
            tmux_driver.chat(tmux)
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
