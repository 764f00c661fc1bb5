"""Set-up mistakes a sysop makes, against the real programs: for each, the
exit code, what reached the caller (never the sysop's text; one neutral
line where the door cannot start), standard error, the log file and the
system's log (a socket standing in for /dev/log, see syslog_capture).

The table is `ROWS`: one Row per mistake. A row names the program, how its
descriptors are set up (`caller`, `stderr`), what the folder holds
(`prepare`), and what must be seen where; add a row to add a mistake."""

import collections
import os
import pty
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402
import syslog_capture  # noqa: E402
from syslog_capture import SyslogCapture  # noqa: E402

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "zantivo"
LAUNCHER = os.path.join(os.path.dirname(BINARY), "zantivo-node")
LEDGER_TOOL = os.path.join(os.path.dirname(BINARY), "zantivo-ledger")
FIXTURES = os.path.join(os.path.dirname(__file__), "fixtures", "boards")
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
NEUTRAL = b"The game cannot start now; the sysop has been told.\r\n"
# What only the sysop may read: a program's name before its message, a
# path, a cause.
SYSOP_TEXT = re.compile(rb"zantivo(-node)?:|/tmp/|pkr\.dat|denied|refused|ZANTIVO_")
CAN_CAPTURE = syslog_capture.available()


def door32(name="Nora Player", node=1, handle=0, comm_type=0):
    """A DOOR32.SYS as a board writes it in the moment before the launch."""
    return ("%d\r\n%d\r\n38400\r\nTest BBS\r\n1\r\n%s\r\nnora\r\n50\r\n60\r\n1\r\n%d\r\n"
            % (comm_type, handle, name, node))


class Place:
    """What a row's `prepare` gets and gives: the folder the program runs
    in (`cwd`), its arguments, its environment's changes, and the log file
    to read afterwards (None: none is expected)."""

    def __init__(self, top):
        self.top = top
        self.cwd = top
        self.args = []
        self.env = {}
        self.log = os.path.join(top, "zantivo.log")
        self.user = []  # a command prefix that runs the program as another user
        self.stop = []  # what to end once the row has run

    def door_folder(self, **caller):
        """The door's own folder with pkr.cfg and the caller file."""
        folder = os.path.join(self.top, "door")
        os.mkdir(folder)
        door_driver.make_folder(folder=folder, **caller)
        self.cwd = folder
        self.env["ZANTIVO_LOG"] = self.log
        return folder


Row = collections.namedtuple("Row", [
    "label",
    "program",   # BINARY or LAUNCHER
    "prepare",   # function(Place): fills the place in
    "caller",    # "pipe": pipes on 0 and 1; "pty": a terminal on 0 and 1;
                 # "none": /dev/null on 0, 1 a file the board keeps
    "stderr",    # "pipe" (the board may copy it to the caller), "caller"
                 # (the caller's terminal or pipe), "stdout" (one file with 1)
    "keys",      # what the caller types before hanging up
    "code",      # the exit code
    "to_caller",  # a function(bytes) -> None that checks the caller's bytes
    "on_stderr",  # the exact bytes on standard error
    "in_log",    # texts each in one line of the log (None: no log file)
    "in_syslog",  # texts each in one message of the system's log
])


def only_neutral(test, said):
    test.assertEqual(said, NEUTRAL)


def nothing(test, said):
    test.assertEqual(said, b"")


def game_without_sysop_text(test, said):
    test.assertIn(b"Hello, ", said)
    test.assertNotIn(NEUTRAL, said)
    test.assertIsNone(SYSOP_TEXT.search(said), said)


def unwritable_home(place):
    # The folder belongs to root and the board's user (nobody) cannot write
    # it: neither the ledger nor the log can be made there.
    folder = place.door_folder()
    os.chmod(folder, 0o755)
    place.log = os.path.join(folder, "zantivo.log")
    place.env["ZANTIVO_LOG"] = place.log
    place.user = NOBODY


def misspelt_line(place):
    place.door_folder()
    place.env["ZANTIVO_LINE"] = "stdoi"


def connect_on_a_terminal(place):
    place.door_folder()
    place.env["ZANTIVO_LINE"] = "connect:127.0.0.1:%d" % door_driver.free_port()


def ledger_is_a_folder(place):
    folder = place.door_folder()
    os.mkdir(os.path.join(folder, "pkr.dat"))


def bare_door_in_an_empty_folder(place):
    place.cwd = os.path.join(place.top, "empty")
    os.mkdir(place.cwd)
    place.log = None


def launcher_misspelt_line(place):
    home = os.path.join(place.top, "home")
    os.mkdir(home)
    drop = os.path.join(place.top, "door32.sys")
    with open(drop, "w") as f:
        f.write(door32())
    place.args = [drop, home]
    place.env["ZANTIVO_LINE"] = "stdoi"
    place.env["ZANTIVO_DOOR"] = BINARY
    place.log = os.path.join(home, "zantivo.log")


def launcher_no_caller_on_dev_null(place):
    # WWIV's Normal doors: /dev/null for input, the board's own output file
    # for standard output and error; the launch is refused for that.
    home = os.path.join(place.top, "home")
    os.mkdir(home)
    drop = os.path.join(place.top, "door.sys")
    shutil.copy(os.path.join(FIXTURES, "wwiv-5.9", "door.sys"), drop)
    os.utime(drop)
    place.args = [drop, home]
    place.env["ZANTIVO_DOOR"] = BINARY
    place.log = os.path.join(home, "zantivo.log")


def launcher_home(place, drop_text=None, name="door32.sys", folder=None):
    """A door home the board's user (nobody) may write, a fresh drop file
    and the launcher's arguments; the door is /bin/true unless replaced."""
    os.chmod(place.top, 0o777)
    home = os.path.join(place.top, "home")
    os.mkdir(home)
    os.chmod(home, 0o777)
    folder = folder or place.top
    os.makedirs(folder, exist_ok=True)
    drop = os.path.join(folder, name)
    with open(drop, "w") as f:
        f.write(drop_text or door32())
    place.args = [drop, home]
    place.env["ZANTIVO_DOOR"] = "/bin/true"
    place.log = os.path.join(home, "zantivo.log")
    return home, drop


def launch_once(place):
    """The launch a first caller had, on a socket of his own."""
    ours, theirs = socket.socketpair()
    env = dict(os.environ, **place.env)
    env.pop("ZANTIVO_LINE", None)
    subprocess.run(place.user + [LAUNCHER] + place.args, env=env, stdin=theirs,
                   stdout=theirs, stderr=subprocess.DEVNULL, check=True)
    ours.close()
    theirs.close()


def launcher_missing_home(place):
    home, _ = launcher_home(place)
    place.args[1] = home + "oo"
    place.log = os.path.join(home + "oo", "zantivo.log")


def launcher_unreadable_drop_file(place):
    _, drop = launcher_home(place, folder=os.path.join(place.top, "board"))
    os.chmod(drop, 0o600)
    place.user = NOBODY


def launcher_unreadable_drop_folder(place):
    _, drop = launcher_home(place, folder=os.path.join(place.top, "board"))
    os.chmod(os.path.dirname(drop), 0o311)
    place.args[0] = os.path.dirname(drop)
    place.user = NOBODY


def launcher_placeholder_for_the_drop_file(place):
    launcher_home(place)
    place.args[0] = "%H"


def launcher_read_twice(place):
    launcher_home(place)
    launch_once(place)


def launcher_node_folder_read_twice(place):
    _, drop = launcher_home(place, folder=os.path.join(place.top, "board", "node1"))
    place.args[0] = os.path.dirname(drop)
    launch_once(place)


def launcher_live_door_on_the_node(place):
    home, drop = launcher_home(place)
    door = os.path.join(place.top, "door.sh")
    with open(door, "w") as f:
        f.write("#!/bin/sh\nexec sleep 60\n")
    os.chmod(door, 0o755)
    env = dict(os.environ, ZANTIVO_DOOR=door, ZANTIVO_LINE="connect:127.0.0.1:9")
    playing = subprocess.Popen([LAUNCHER, drop, home], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    place.stop += [playing.kill, playing.wait]
    door_driver.read_when_written(os.path.join(home, "node1", "door.lock"),
                                  "the playing door's pid")
    # The next caller's file at the same fixed path.
    with open(drop, "w") as f:
        f.write(door32("Otto Next"))


def launcher_line(line):
    def prepare(place):
        launcher_home(place)
        place.env["ZANTIVO_LINE"] = line
    return prepare


def launcher_node_number(node):
    def prepare(place):
        launcher_home(place, door32().rsplit("1\r\n", 1)[0] + node + "\r\n")
    return prepare


def launcher_dated_ahead(place):
    _, drop = launcher_home(place)
    ahead = time.time() + 365 * 86400 + 3600
    os.utime(drop, (ahead, ahead))


def launcher_relative_log(place):
    launcher_home(place)
    place.env["ZANTIVO_LOG"] = "board.log"
    place.env["ZANTIVO_DOOR"] = BINARY
    place.log = os.path.join(place.top, "board.log")


def without_sysop_text(test, said):
    test.assertIsNone(SYSOP_TEXT.search(said), said)


def launcher_refusal(label, prepare, text, logged=True):
    """A launch refused, `text` in its line: the neutral line to the
    caller, nothing on a standard error the board may copy, the line in the
    log (when the home is there to hold it) and in the system's log."""
    return Row("launcher: " + label, LAUNCHER, prepare, "pipe", "pipe", b"", 1,
               only_neutral, b"", [text] if logged else None, [text])


NOT_A_PORT = "the port \"%s\" is no number from 1 to 65535: the door could not connect"
LAUNCHER_ROWS = [
    launcher_refusal("missing home", launcher_missing_home,
                     "launch refused: DOOR_HOME /tmp/", logged=False),
    launcher_refusal("unreadable drop file", launcher_unreadable_drop_file,
                     "launch refused: cannot read /tmp/"),
    launcher_refusal("unreadable drop folder", launcher_unreadable_drop_folder,
                     "launch refused: cannot look for a drop file in the folder /tmp/"),
    launcher_refusal("%H in the drop file's place", launcher_placeholder_for_the_drop_file,
                     "launch refused: the drop file's place \"%H\" still holds the "
                     "board's placeholder %H, left unfilled"),
    launcher_refusal("a drop file read a second time, fixed path", launcher_read_twice,
                     "/door32.sys was read for a visit "),
    launcher_refusal("a drop file read a second time, node folder",
                     launcher_node_folder_read_twice, "/node1/door32.sys was read for a visit "),
    launcher_refusal("a fixed drop path with a live door on that node",
                     launcher_live_door_on_the_node, "launch refused: node 1 (/tmp/"),
    launcher_refusal("port 99999", launcher_line("connect:127.0.0.1:99999"),
                     "launch refused: connect:127.0.0.1:99999: " + NOT_A_PORT % "99999"),
    launcher_refusal("port -1", launcher_line("connect:127.0.0.1:-1"),
                     "launch refused: connect:127.0.0.1:-1: " + NOT_A_PORT % "-1"),
    launcher_refusal("a port left as the board's placeholder",
                     launcher_line("connect:127.0.0.1:{srvPort}"),
                     "launch refused: ZANTIVO_LINE \"connect:127.0.0.1:{srvPort}\" still "
                     "holds the board's placeholder {srvPort}"),
    launcher_refusal("a future-dated drop file", launcher_dated_ahead,
                     "/door32.sys is dated 365 days ahead of the clock"),
] + [
    Row("launcher: node number %r" % node, LAUNCHER, launcher_node_number(node), "pipe",
        "pipe", b"", 0, nothing, b"",
        ['warning: DOOR32.SYS line 11 gives node "%s", not a number from 1 to 9999, '
         "so node 1" % node, "launch: "], [])
    for node in ("x", "0", "-1", "99999", "../x")
] + [
    Row("launcher: relative log path", LAUNCHER, launcher_relative_log, "pipe", "pipe",
        b"", 0, without_sysop_text, b"",
        ["zantivo-node: launch: ", "zantivo: visit starts", "zantivo: visit ends"], []),
]


UNKNOWN_KIND = ("caller's line ZANTIVO_LINE=stdoi: unknown kind (stdio, telnet, "
                "socket:N, connect:HOST:PORT, unix:PATH, serial or serial:DEVICE)")

ROWS = [
    Row("unwritable home, as the door sees it", BINARY, unwritable_home, "pipe", "pipe",
        b"nn", 0, game_without_sysop_text, b"", None,
        ["pkr.dat: cannot make sure the ledger exists: open: Permission denied",
         "/zantivo.log: cannot write: Permission denied"]),
    Row("misspelt line kind, the caller's terminal", BINARY, misspelt_line, "pty", "caller",
        b"", 0, only_neutral, b"", [UNKNOWN_KIND], [UNKNOWN_KIND]),
    Row("connect: on a terminal", BINARY, connect_on_a_terminal, "pty", "caller",
        b"", 0, only_neutral, b"", [": Connection refused"], [": Connection refused"]),
    Row("ledger failure, standard I/O, standard error a pipe the board copies", BINARY,
        ledger_is_a_folder, "pipe", "pipe", b"nn", 0, game_without_sysop_text, b"",
        ["pkr.dat: cannot make sure the ledger exists: open: Is a directory",
         'pkr.dat: cannot look up or open the account of "Pipe Caller": open: Is a '
         "directory"],
        ["pkr.dat: cannot make sure the ledger exists: open: Is a directory"]),
    Row("the bare door from a shell in an empty folder", BINARY,
        bare_door_in_an_empty_folder, "pty", "caller", b"", 0, only_neutral, b"", None,
        ["set-up: cannot read ", "/empty/pkr.cfg: No such file or directory"]),
    Row("launcher: misspelt line kind, the caller's terminal", LAUNCHER,
        launcher_misspelt_line, "pty", "caller", b"", 1, only_neutral, b"",
        ["launch refused: ZANTIVO_LINE=stdoi names no kind of line"],
        ["launch refused: ZANTIVO_LINE=stdoi names no kind of line"]),
    Row("launcher: no caller on /dev/null, output and error one file", LAUNCHER,
        launcher_no_caller_on_dev_null, "none", "stdout", b"", 1, nothing,
        b"zantivo-node: launch refused: standard input is a device that is no terminal "
        b"(such as /dev/null): no caller can type there\n",
        ["launch refused: standard input is a device"],
        ["launch refused: standard input is a device"]),
] + LAUNCHER_ROWS


def read_pty(master, proc, keys):
    """Everything the program writes on the terminal until it ends."""
    if keys:
        os.write(master, keys)
    said = b""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        ready = select.select([master], [], [], 0.1)[0]
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the last holder of the terminal closed it
                break
            if not chunk:
                break
            said += chunk
        elif proc.poll() is not None:
            break
    return said


def answer_first_question(proc, keys):
    """What the program writes on its standard output (a pipe) until it
    ends; `keys`, when given, are typed once the first question is asked
    (what comes before it is flushed), and then the caller hangs up."""
    said = b""
    asked = not keys
    if asked:
        proc.stdin.close()
    fd = proc.stdout.fileno()
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if not select.select([fd], [], [], 0.5)[0]:
            continue
        chunk = os.read(fd, 65536)
        if not chunk:
            break
        said += chunk
        if not asked and b"(Y/N)? " in said:
            proc.stdin.write(keys)
            proc.stdin.close()
            asked = True
    return said


@unittest.skipIf(CAN_CAPTURE is not None, "the system's log cannot be read: %s" % CAN_CAPTURE)
class SetUpMistakesTest(unittest.TestCase):
    def run_row(self, row, syslog):
        top = door_driver.temp_folder(prefix="mistake-")
        os.chmod(top, 0o755)
        place = Place(top)
        row.prepare(place)
        env = dict(os.environ)
        for name in ("ZANTIVO_LINE", "ZANTIVO_LOG", "ZANTIVO_HOME", "ZANTIVO_NODE"):
            env.pop(name, None)
        env.update(place.env)
        argv = syslog.wrap(place.user + door_driver.EMULATOR + [row.program] + place.args)
        errors = tempfile.TemporaryFile()
        master = None
        if row.caller == "pty":
            master, slave = pty.openpty()
            stdin = stdout = slave
        elif row.caller == "none":
            stdin, stdout = subprocess.DEVNULL, tempfile.TemporaryFile()
        else:
            stdin, stdout = subprocess.PIPE, subprocess.PIPE
        stderr = {"caller": stdout, "stdout": stdout,
                  "pipe": subprocess.PIPE}[row.stderr]
        proc = subprocess.Popen(argv, cwd=place.cwd, env=env, stdin=stdin,
                                stdout=stdout, stderr=stderr)
        if row.caller == "pty":
            os.close(slave)
            said = read_pty(master, proc, row.keys)
            proc.wait(timeout=30)
            os.close(master)
            # A terminal in its cooked mode ends each line with its own CR.
            said = said.replace(b"\r\r\n", b"\r\n")
            on_stderr = b""  # the caller's terminal: part of what he saw
        elif row.caller == "none":
            proc.wait(timeout=30)
            stdout.seek(0)
            on_stderr = stdout.read()  # one file: what standard error said
            said = b""
        else:
            said = answer_first_question(proc, row.keys)
            on_stderr = proc.stderr.read() if proc.stderr else b""
            proc.wait(timeout=30)
        errors.close()
        for stop in place.stop:
            stop()
        log = None
        if place.log is not None and os.path.exists(place.log):
            with open(place.log, encoding="latin-1") as f:
                log = f.read().splitlines()
        return proc.returncode, said, on_stderr, log, syslog.messages()

    def test_each_mistake_lands_where_the_sysop_reads_it(self):
        for row in ROWS:
            with self.subTest(row.label), SyslogCapture() as syslog:
                code, said, on_stderr, log, messages = self.run_row(row, syslog)
                self.assertEqual(code, row.code)
                row.to_caller(self, said)
                self.assertEqual(on_stderr, row.on_stderr)
                if row.in_log is None:
                    self.assertIsNone(log)
                else:
                    self.assertIsNotNone(log, "no log file")
                    for text in row.in_log:
                        self.assertTrue([l for l in log if text in l], (text, log))
                tag = "zantivo-node" if row.program == LAUNCHER else "zantivo"
                texts = [m.text for m in messages if m.tag == tag]
                for text in row.in_syslog:
                    self.assertTrue([t for t in texts if text in t], (text, messages))
                for m in messages:
                    # Failures only, as errors of a user's program, with the
                    # node and the caller in front.
                    self.assertEqual(m.priority, syslog_capture.LOG_USER | syslog_capture.LOG_ERR)
                    self.assertRegex(m.text, r'^node \S+ caller (-|"[^"]*"): ')


if __name__ == "__main__":
    door_driver.main()
