"""Drives the real door binary as a caller would, over pipes.

Run every e2e test file with `door_driver.main()` in place of
`unittest.main()`: each test then gets a temporary folder of its own, and
everything it makes with `tempfile` (or `temp_folder`, `make_folder`), and
what the programs it starts make under TMPDIR, lands in that folder. The
folder is removed when the test passes; a test that fails keeps it and names
it on standard error. The run's folder is made where TMPDIR points, or in
/tmp when TMPDIR's path is too long to leave room for the sockets made
inside (see _short_base).

A run in which every test skipped exits with SKIPPED, which ctest shows as
a skip rather than a pass. A test that needs a program skips through
needs_tools(); with ZANTIVO_REQUIRE_TOOLS=1 (CI, which installs them all)
such a skip fails the run instead."""

import os
import select
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

# A UNIX socket's path has at most 107 bytes. The sockets the tests make
# (tmux's, a node's console, a line connected back) lie up to about 75
# bytes below the base of the run's folder, so the base may be this long.
LONGEST_BASE = 30

# Runs the programs under test through an emulator, e.g. "qemu-aarch64"
# for a cross-built door.
EMULATOR = shlex.split(os.environ.get("ZANTIVO_EMULATOR", ""))

# The exit code of a run that ran nothing but skips (CMake's
# SKIP_RETURN_CODE for every e2e class).
SKIPPED = 77

# How a skip for a missing program starts its reason, so main() can tell it
# from a skip of something this machine may lack by choice (root, a tmpfs).
MISSING_TOOL = "missing tool: "


def needs_tools(*tools):
    """Skips the class or test it decorates unless every tool is there: a
    program on the PATH, or an absolute path (a library) that exists."""
    missing = [t for t in tools
               if not (os.path.exists(t) if os.path.isabs(t) else shutil.which(t))]
    return unittest.skipIf(missing, MISSING_TOOL + ", ".join(missing))


def wait_until(condition, what, timeout=20.0):
    """Polls `condition` until it holds; fails naming `what` after
    `timeout`, for what no output of the door's tells."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(what)
        time.sleep(0.02)


def read_when_written(path, what, timeout=10.0):
    """The text another process writes into `path` (stripped), once the file
    holds something; fails naming `what` after `timeout`."""
    wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 0, what, timeout)
    with open(path) as f:
        return f.read().strip()


def temp_folder(prefix="zantivo-e2e-"):
    """A new folder inside the running test's own; see main()."""
    return tempfile.mkdtemp(prefix=prefix)


class _TempFolderResult(unittest.TextTestResult):
    """Points tempfile and TMPDIR into a folder per test while it runs."""

    def startTest(self, test):
        self._outside = tempfile.tempdir, os.environ.get("TMPDIR")
        self._bad_before = self._bad_count()
        # A short name: UNIX socket paths inside it must stay under 108 bytes.
        self._folder = tempfile.mkdtemp(prefix="t-")
        _let_others_pass(self._folder)
        tempfile.tempdir = os.environ["TMPDIR"] = self._folder
        super().startTest(test)

    def stopTest(self, test):
        super().stopTest(test)
        tempfile.tempdir, outside_env = self._outside
        if outside_env is None:
            os.environ.pop("TMPDIR", None)
        else:
            os.environ["TMPDIR"] = outside_env
        if self._bad_count() > self._bad_before:
            sys.stderr.write("\n%s failed: its files are kept in %s\n"
                             % (test.id(), self._folder))
        else:
            _remove(self._folder)

    def _bad_count(self):
        return len(self.failures) + len(self.errors) + len(self.unexpectedSuccesses)


def _let_others_pass(folder):
    # A test may run a program as another user (nobody) on a folder it
    # opens to them inside its own: they must be able to pass through.
    os.chmod(folder, 0o711)


def _remove(folder):
    def report(_function, path, _error):
        sys.stderr.write("could not remove %s\n" % path)
    shutil.rmtree(folder, onerror=report)


def _short_base():
    """Where the run's folder goes: TMPDIR (or what tempfile picks) when its
    path is short enough for the sockets below it, /tmp otherwise."""
    base = tempfile.gettempdir()
    if len(os.fsencode(base)) <= LONGEST_BASE or not os.access("/tmp", os.W_OK | os.X_OK):
        return base
    return "/tmp"


def main():
    """unittest.main() with a temporary folder per test (see above); the
    run's own folder holds them and goes too when every test passed. Given
    no test names (as ctest runs each file) or one class, the tests run side
    by side, each in a process of its own (see _tests_to_spread)."""
    tests = _tests_to_spread()
    if tests:
        sys.exit(_run_side_by_side(tests))
    run_folder = tempfile.mkdtemp(prefix="zantivo-e2e-", dir=_short_base())
    _let_others_pass(run_folder)
    outside = tempfile.tempdir, os.environ.get("TMPDIR")
    tempfile.tempdir = os.environ["TMPDIR"] = run_folder
    try:
        program = unittest.main(testRunner=unittest.TextTestRunner(
            resultclass=_TempFolderResult), exit=False)
    finally:
        tempfile.tempdir = outside[0]
        if outside[1] is None:
            os.environ.pop("TMPDIR", None)
        else:
            os.environ["TMPDIR"] = outside[1]
    result = program.result
    if result.wasSuccessful():
        _remove(run_folder)
    else:
        sys.stderr.write("kept the failed tests' folders in %s\n" % run_folder)
    if not result.wasSuccessful() or _missing_tools_required(result):
        sys.exit(1)
    sys.exit(SKIPPED if result.testsRun == len(result.skipped) else 0)


def _tests_to_spread():
    """What to run side by side, each in a process of its own: given no
    names (as ctest runs a file) every test of the file, given one class
    its tests; [] for anything else, which runs here. A class with a class
    fixture (setUpClass) stays whole, in one process, as its tests share
    what the fixture made. Most of a test's time is waiting for the door's
    events, so running them at once costs little processor time, and the
    file takes as long as its slowest test."""
    if len(sys.argv) > 2 or not hasattr(sys, "orig_argv"):
        return []
    main_module = sys.modules["__main__"]
    if len(sys.argv) == 2:
        case = getattr(main_module, sys.argv[1], None)
        if not (isinstance(case, type) and issubclass(case, unittest.TestCase)):
            return []
        units = _units_of(case)
        return units if len(units) > 1 else []
    cases = [c for c in vars(main_module).values()
             if isinstance(c, type) and issubclass(c, unittest.TestCase) and
             c.__module__ == "__main__"]
    units = [unit for case in cases for unit in _units_of(case)]
    return units if len(units) > 1 else []


def _units_of(case):
    """The class's tests as names to run ("Class.test_name"), or the class
    alone when it has a class fixture."""
    shared = (case.setUpClass.__func__ is not unittest.TestCase.setUpClass.__func__ or
              case.tearDownClass.__func__ is not unittest.TestCase.tearDownClass.__func__)
    names = unittest.TestLoader().getTestCaseNames(case)
    if shared or not names:
        return [case.__name__] if names else []
    return ["%s.%s" % (case.__name__, name) for name in names]


def _run_side_by_side(tests):
    """Runs each of `tests` (a class, or "Class.test_name") as its own run
    of this file with the same arguments, all at once; prints their reports
    one after another. Returns what one run would exit with: 1 when any
    failed, SKIPPED when every one skipped."""
    command = list(sys.orig_argv)
    if len(sys.argv) == 2:
        # The last argument names the class; each run names its test instead.
        del command[len(command) - 1 - command[::-1].index(sys.argv[1])]
    runs = []
    for test in tests:
        report = tempfile.TemporaryFile()
        runs.append((test, report, subprocess.Popen(
            command + [test], stdout=report, stderr=subprocess.STDOUT)))
    codes = []
    for test, report, process in runs:
        codes.append(process.wait())
        report.seek(0)
        sys.stdout.write("==== %s (exit %d)\n" % (test, codes[-1]))
        sys.stdout.write(report.read().decode("utf-8", "replace"))
        report.close()
    skipped = [test for (test, _, _), code in zip(runs, codes) if code == SKIPPED]
    if skipped and len(skipped) < len(runs):
        sys.stdout.write("ran nothing but skips: %s\n" % ", ".join(skipped))
    sys.stdout.flush()
    if any(code not in (0, SKIPPED) for code in codes):
        return 1
    return SKIPPED if all(code == SKIPPED for code in codes) else 0


def _missing_tools_required(result):
    """True, after naming them, when a test skipped for a missing tool where
    every tool must be there."""
    if os.environ.get("ZANTIVO_REQUIRE_TOOLS") != "1":
        return False
    missing = [(test.id(), reason) for test, reason in result.skipped
               if reason.startswith(MISSING_TOOL)]
    for test, reason in missing:
        sys.stderr.write("%s skipped for a %s, but ZANTIVO_REQUIRE_TOOLS=1 needs it to run\n"
                         % (test, reason))
    return bool(missing)


def at_once(function, argument_lists):
    """Calls `function` with each of `argument_lists` in a thread of its
    own, every one started before any is waited for; returns when all
    have."""
    threads = [threading.Thread(target=function, args=args) for args in argument_lists]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()


def caller_line(connection, name, first_name):
    """A caller-file line with the fields at their fixed columns."""
    return ("%-10s%-4s%-25s  %-15s\r\n" % ("", connection, name, first_name)).encode("latin-1")


def make_folder(name="Pipe Caller", first="Pipe", connection="R", minutes=60,
                mode="X", folder=None):
    folder = folder or temp_folder()
    with open(os.path.join(folder, "caller.txt"), "wb") as f:
        f.write(caller_line(connection, name, first))
    with open(os.path.join(folder, "pkr.cfg"), "wb") as f:
        f.write(("%s\r\n%s\r\n%d\r\n1\r\n\r\n"
                 % (os.path.join(folder, "caller.txt"), mode, minutes)).encode())
    return folder


def free_port():
    """A loopback port nobody listens on (the one port 0 was given)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def door32(handle, name, minutes, node):
    """A DOOR32.SYS naming a socket's descriptor, as a board writes it."""
    return ("2\r\n%d\r\n38400\r\nTest BBS\r\n1\r\n%s\r\nalias\r\n50\r\n%d\r\n1\r\n%d\r\n"
            % (handle, name, minutes, node))


def launch_as_board(launcher, home, name, node, env, minutes=30, drop=None):
    """The launcher started as a board starts it: a door32.sys in `drop` (a
    new folder by default) naming the descriptor of a socket the launcher
    inherits, the caller's end of which we keep. Returns the door talking
    over that end; door.socket is it, door.handle the descriptor named."""
    drop = drop or temp_folder(prefix="zantivo-drop-")
    ours, theirs = socket.socketpair()
    with open(os.path.join(drop, "door32.sys"), "w") as f:
        f.write(door32(theirs.fileno(), name, minutes, node))
    env = dict(env)
    env.pop("ZANTIVO_LINE", None)  # the drop file names the line
    door = Door(launcher, home, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                pass_fds=[theirs.fileno()], arguments=[drop, home])
    door.handle = theirs.fileno()
    theirs.close()
    door.talk_over(Link(ours.fileno()))
    door.socket = ours
    return door


class Link:
    """One end of a caller's connection: expect what arrives, send answers."""

    def __init__(self, read_fd, write_fd=None):
        self.read_fd = read_fd
        self.write_fd = read_fd if write_fd is None else write_fd
        self.output = b""
        self.seen = 0  # where the next expect starts looking
        self.closed = False

    def _read(self, timeout):
        ready, _, _ = select.select([self.read_fd], [], [], max(timeout, 0))
        if not ready:
            return None
        try:
            chunk = os.read(self.read_fd, 65536)
        except OSError:  # EIO from a pseudo-terminal whose other side closed
            chunk = b""
        if not chunk:
            self.closed = True
        self.output += chunk
        return chunk

    def expect(self, text, timeout=10.0):
        """Reads until `text` (bytes) arrives after what earlier calls
        matched, and moves past it; fails after `timeout`."""
        return self.expect_any([text], timeout)

    def expect_any(self, texts, timeout=10.0):
        """Like expect, for the first of several texts to arrive; returns it."""
        deadline = time.monotonic() + timeout
        while True:
            found = [(self.output.find(t, self.seen), t) for t in texts]
            found = [(at, t) for at, t in found if at >= 0]
            if found:
                at, text = min(found)
                self.seen = at + len(text)
                return text
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("timed out waiting for %r; got %r"
                                     % (texts, self.output[-400:]))
            if self._read(left) == b"":
                raise AssertionError("the line closed waiting for %r; got %r"
                                     % (texts, self.output[-400:]))

    def read_to_end(self, timeout=10.0):
        """Reads until the door closes its side; fails after `timeout`."""
        deadline = time.monotonic() + timeout
        while not self.closed:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("the line stayed open; got %r" % self.output[-400:])
            self._read(left)

    def send(self, data):
        os.write(self.write_fd, data)


class Door(Link):
    """The door run in `folder`; by default the caller's line is a pair of
    pipes on its standard input and output."""

    def __init__(self, binary, folder, env=None, stdin=None, stdout=None,
                 pass_fds=(), command_prefix=(), arguments=(), stderr=subprocess.DEVNULL,
                 preexec_fn=None):
        env = env or os.environ.copy()
        piped = stdin is None
        self.proc = subprocess.Popen(
            list(command_prefix) + EMULATOR + [binary] + list(arguments), cwd=folder,
            stdin=subprocess.PIPE if piped else stdin,
            stdout=subprocess.PIPE if piped else stdout,
            stderr=stderr, env=env, pass_fds=pass_fds, preexec_fn=preexec_fn)
        if piped:
            Link.__init__(self, self.proc.stdout.fileno(), self.proc.stdin.fileno())
        else:
            Link.__init__(self, -1)

    def talk_over(self, link):
        """Talks to the door over another connection from now on, taking
        over what has arrived on it."""
        self.read_fd, self.write_fd = link.read_fd, link.write_fd
        self.output, self.seen = link.output, link.seen

    def hang_up(self):
        self.proc.stdin.close()

    def finish(self, timeout=10.0):
        """Reads the rest of the output (if the door's output is ours) and
        returns the exit code."""
        deadline = time.monotonic() + timeout
        if self.read_fd >= 0:
            self.read_to_end(timeout)
        try:
            return self.proc.wait(timeout=max(deadline - time.monotonic(), 0.1))
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise AssertionError("door did not end; got %r" % self.output[-400:])

    def signal(self, number=signal.SIGTERM):
        self.proc.send_signal(number)


def play_hands(door, first_name, hands, timeout=10.0):
    """Plays up to `hands` hands calling or checking everything and drawing
    nothing; leaves the door at the farewell. A hand may end early (a fold)
    and a bank may bust before the last hand: the prompts are answered as
    they come. Returns the number of hands played; the transcript is
    door.output."""
    question = first_name.encode("latin-1") + b", would you like to play another game (Y/N)? "
    farewell = b"Thank-you for playing, "
    played = 0
    while True:
        seen = door.expect_any([b"Enter your wager $ ", b"How many cards do you want (0-",
                                question, farewell], timeout)
        if seen == farewell:
            door.seen -= len(farewell)  # the farewell is the caller's to read
            return played
        if seen == question:
            played += 1
            door.send(b"y" if played < hands else b"n")
        else:
            door.send(b"\r" if seen.startswith(b"Enter") else b"0")


def decline_openers(door, timeout=10.0):
    """Answers No to the directions and to the Bank Balances listing."""
    door.expect(b"Do you need to read the directions (Y/N)? ", timeout)
    door.send(b"n")
    door.expect(b"Do you want to see the Bank Balances (Y/N)? ", timeout)
    door.send(b"n")


def ask_for_balances(door, timeout=10.0):
    """Answers No to the directions and Yes to the Bank Balances listing."""
    door.expect(b"Do you need to read the directions (Y/N)? ", timeout)
    door.send(b"n")
    door.expect(b"Do you want to see the Bank Balances (Y/N)? ", timeout)
    door.send(b"y")


def to_wager(door, timeout=10.0):
    """Declines the directions and the listing and waits for the first
    wager prompt."""
    decline_openers(door, timeout)
    door.expect(b"Enter your wager $ ", timeout)


def to_second_wager(door, timeout=10.0):
    """At the wager prompt before the draw: wagers nothing (Enter), draws
    no card, and waits for the wager prompt after the draw."""
    door.send(b"\r")
    door.expect(b"How many cards do you want (0-", timeout)
    door.send(b"0")
    door.expect(b"Enter your wager $ ", timeout)


def visit(door, first_name, hands, timeout=10.0):
    """Declines the directions and the listing, then plays `hands` hands
    (fewer if a bank is busted first; returns how many)."""
    decline_openers(door, timeout)
    return play_hands(door, first_name, hands, timeout)


def real6(value):
    """The ledger's 6-byte number, for checking pkr.dat byte for byte."""
    import math
    if value == 0:
        return bytes(6)
    negative = value < 0
    mantissa, exponent = math.frexp(abs(value))
    fraction = round((2 * mantissa - 1) * 2 ** 39)
    data = bytes([exponent + 128]) + fraction.to_bytes(5, "little")
    data = data[:5] + bytes([(data[5] & 0x7F) | (0x80 if negative else 0)])
    return data


def record(name, balance):
    raw = name.encode("latin-1")
    return bytes([len(raw)]) + raw + bytes(25 - len(raw)) + real6(balance)


def accounts(path):
    """The accounts of a ledger from record 1 on, as a list of (name, the
    record's 32 bytes), after checking that it is whole records with a blank
    record 0."""
    with open(path, "rb") as f:
        data = f.read()
    assert len(data) % 32 == 0 and data[:32] == bytes(32), "not whole records"
    records = [data[n:n + 32] for n in range(32, len(data), 32)]
    return [(r[1:1 + min(r[0], 25)].decode("latin-1"), r) for r in records]
