"""A door that always ends: a caller who stops reading (over TCP with a
tiny receive buffer, and on pipes), a caller file that is a FIFO, and a
connect-back socket whose listener's backlog is full. SIGTERM ends each
within seconds, and left alone each ends by itself."""

import contextlib
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402
from console_wire import ConsoleClient  # noqa: E402
import fake_clock  # noqa: E402
import stuck_caller  # noqa: E402
from stuck_caller import NAME, PipeCaller, TcpCaller  # noqa: E402

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "zantivo"

# The door's own output deadline is a minute in which the caller took less
# than 660 bytes; this is how long a test waits for it (on the door's
# clock), with room for a loaded machine.
LEFT_ALONE_LIMIT = 150.0
# Left alone, the doors run on a clock this many times too fast.
FAST_CLOCK = 10


@contextlib.contextmanager
def folders():
    """Folders that are removed when the test passes and named when not."""
    made = []
    try:
        yield made
    except BaseException:
        print("\nkept for inspection: %s" % " ".join(made), file=sys.stderr)
        raise
    for folder in made:
        shutil.rmtree(folder, ignore_errors=True)


def alive(door):
    return door.proc.poll() is None


def wait_exit(door, limit):
    """The exit code and the seconds it took, or a failure after `limit`."""
    started = time.monotonic()
    try:
        code = door.proc.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        door.proc.kill()
        door.proc.wait()
        raise AssertionError("the door did not end within %.0f s" % limit)
    return code, time.monotonic() - started


class Stall:
    """One door whose caller has stopped reading, and what its ledger must
    hold afterwards."""

    def __init__(self, made, line, what, speed):
        folder = door_driver.make_folder(name=NAME, first=stuck_caller.FIRST)
        made.append(folder)
        self.label = "%s, %s" % (line.__name__, what)
        self.ledger_path = os.path.join(folder, "pkr.dat")
        if what == "listing":
            stuck_caller.write_long_ledger(folder)
        prefix = []
        if speed != 1:
            prefix = fake_clock.fast_prefix(speed, "2026-12-22 10:00:00")
        self.caller = line(BINARY, folder, command_prefix=prefix)
        self.door = self.caller.door
        if what == "bells":
            bank = stuck_caller.bells_then_stall(self.caller)
            # A new caller plays on 1000 advanced; the complete hand counts.
            self.expected = bytes(32) + door_driver.record(NAME, bank - 1000)
        else:
            with open(self.ledger_path, "rb") as f:
                self.expected = f.read()  # the listing comes before any hand
            stuck_caller.listing_then_stall(self.caller)
            time.sleep(1.0)
        self.stalled_at = time.monotonic()

    def check_ledger(self, test):
        with open(self.ledger_path, "rb") as f:
            test.assertEqual(f.read(), self.expected, self.label)

    def close(self):
        if alive(self.door):
            self.door.proc.kill()
            self.door.proc.wait()
        self.caller.close()


KINDS = [(TcpCaller, "bells"), (TcpCaller, "listing"),
         (PipeCaller, "bells"), (PipeCaller, "listing")]


class CallerWhoStopsReadingTest(unittest.TestCase):
    def stalls(self, made, speed=1):
        # Set up side by side: each stalls for a while before it is checked.
        result = [None] * len(KINDS)
        errors = []

        def start(n, line, what):
            try:
                result[n] = Stall(made, line, what, speed)
            except BaseException as error:  # reported below
                errors.append(error)
        door_driver.at_once(start, [(n,) + kind for n, kind in enumerate(KINDS)])
        self.addCleanup(lambda: [s.close() for s in result if s])
        if errors:
            raise errors[0]
        for stall in result:
            self.assertTrue(alive(stall.door), "%s: ended before it stalled" % stall.label)
        return result

    def test_sigterm_ends_a_door_stuck_writing(self):
        with folders() as made:
            for stall in self.stalls(made):
                stall.door.signal(signal.SIGTERM)
                code, took = wait_exit(stall.door, 10)
                print("\n%s: ended %.2f s after SIGTERM" % (stall.label, took),
                      file=sys.stderr)
                self.assertEqual(code, 0, stall.label)
                self.assertLess(took, 5.0, stall.label)
                stall.check_ledger(self)

    @fake_clock.needed()
    def test_left_alone_the_door_ends_after_the_output_deadline(self):
        with folders() as made:
            for stall in self.stalls(made, FAST_CLOCK):
                left = LEFT_ALONE_LIMIT / FAST_CLOCK - (time.monotonic() - stall.stalled_at)
                code, _ = wait_exit(stall.door, max(left, 1))
                print("\n%s: ended by itself %.0f s of the door's clock after the "
                      "caller stopped reading"
                      % (stall.label, (time.monotonic() - stall.stalled_at) * FAST_CLOCK),
                      file=sys.stderr)
                self.assertEqual(code, 0, stall.label)
                stall.check_ledger(self)


@fake_clock.needed()
class SlowReaderTest(unittest.TestCase):
    """libfaketime runs the clock 60 times too fast: a minute a second."""

    def test_keyboard_timeout_comes_while_output_is_pending(self):
        with folders() as made:
            folder = door_driver.make_folder()
            made.append(folder)
            # A listing of about 100 KB: more than the pipe holds, so the
            # door waits at "Press any key" with output still pending.
            stuck_caller.write_long_ledger(folder, 2500)
            door = door_driver.Door(BINARY, folder,
                                    env=fake_clock.fast(rate=60, start="2026-12-22 10:00:00"))
            door_driver.ask_for_balances(door, 30)
            # 300 bytes every quarter second (15 s of the fast clock): well
            # inside the output deadline, and never a key, for 8 minutes.
            started = time.monotonic()
            while time.monotonic() - started < 8.0:
                time.sleep(0.25)
                if select.select([door.read_fd], [], [], 0)[0]:
                    door.output += os.read(door.read_fd, 300)
            # A key now would answer the prompt if no time-out had come.
            try:
                door.send(b"x")
            except OSError:
                pass
            self.assertEqual(door.finish(timeout=30), 0)
            after = door.output.split(b"Press any key to continue...", 1)[1]
            self.assertEqual(after, b"\a\a\a\a\a\r\n\r\nKeyboard timeout...\r\n\r\n")


class OpenThatCouldHangTest(unittest.TestCase):
    def fifo_folder(self, made, which):
        folder = door_driver.make_folder()
        made.append(folder)
        os.remove(os.path.join(folder, which))
        os.mkfifo(os.path.join(folder, which))  # and nobody writes it
        return folder

    def full_backlog(self, made):
        """A UNIX socket whose listener accepts nothing and has no room."""
        folder = door_driver.make_folder()
        made.append(folder)
        path = os.path.join(folder, "board.sock")
        server = socket.socket(socket.AF_UNIX)
        server.bind(path)
        server.listen(0)
        waiting = []
        for _ in range(64):
            client = socket.socket(socket.AF_UNIX)
            client.setblocking(False)
            try:
                client.connect(path)
            except BlockingIOError:
                client.close()
                break
            waiting.append(client)
        else:
            raise AssertionError("the backlog never filled")
        self.addCleanup(lambda: [s.close() for s in waiting + [server]])
        return folder, dict(os.environ, ZANTIVO_LINE="unix:" + path)

    def cases(self, made):
        yield "caller file a FIFO", self.fifo_folder(made, "caller.txt"), None
        yield "pkr.cfg a FIFO", self.fifo_folder(made, "pkr.cfg"), None
        folder, env = self.full_backlog(made)
        yield "unix: line with a full backlog", folder, env

    def test_sigterm_ends_it(self):
        with folders() as made:
            for label, folder, env in self.cases(made):
                door = door_driver.Door(BINARY, folder, env=env)
                time.sleep(0.5)
                door.signal(signal.SIGTERM)
                code, took = wait_exit(door, 10)
                print("\n%s: ended %.2f s after SIGTERM" % (label, took), file=sys.stderr)
                self.assertEqual(code, 0, label)
                self.assertLess(took, 5.0, label)
                door.read_to_end()
                # A FIFO is refused at once, before the signal: the door
                # cannot start. A door stopped while it connects says nothing.
                self.assertEqual(door.output, b"" if label.startswith("unix") else
                                 b"The game cannot start now; the sysop has been told.\r\n", label)

    def test_sigterm_ends_a_door_waiting_on_a_ledger_lock_never_released(self):
        import fcntl
        with folders() as made:
            folder = door_driver.make_folder()
            made.append(folder)
            with open(os.path.join(folder, "pkr.dat"), "wb") as ledger:
                ledger.write(bytes(32))
                ledger.flush()
                fcntl.lockf(ledger, fcntl.LOCK_EX)  # another program's, for ever
                door = door_driver.Door(BINARY, folder)
                time.sleep(0.5)
                self.assertTrue(alive(door), "the door did not wait for the lock")
                door.signal(signal.SIGTERM)
                code, took = wait_exit(door, 10)
            print("\nledger locked for ever: ended %.2f s after SIGTERM" % took,
                  file=sys.stderr)
            self.assertEqual(code, 0)
            self.assertLess(took, 5.0)

    def test_left_alone_it_ends_by_itself(self):
        with folders() as made:
            for label, folder, env in self.cases(made):
                door = door_driver.Door(BINARY, folder, env=env)
                code, took = wait_exit(door, 30)
                print("\n%s: ended by itself after %.2f s" % (label, took), file=sys.stderr)
                self.assertEqual(code, 0, label)
                door.read_to_end()
                # A set-up file that cannot be read: the door cannot start.
                self.assertEqual(door.output, b"The game cannot start now; the sysop has been told.\r\n", label)


def hold_ofd_lock(path):
    """Another program's open-file-description lock on all of `path`, the
    kind the door and the ledger tool take, held until the returned file is
    closed. F_OFD_SETLK is 37 on Linux; struct flock as the C library lays
    it out."""
    import fcntl
    import struct
    f = open(path, "r+b")
    lock = struct.pack("hhqqi", fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0)
    lock += bytes(32 - len(lock))
    fcntl.fcntl(f, 37, lock)
    return f


class LedgerLockNeverLetGoTest(unittest.TestCase):
    """Another program takes pkr.dat's lock and never lets go: the caller
    has the door's first screen at once, the sysop can watch, a hang-up
    ends the door, and each wait gives up after 10 seconds."""

    def locked_folder(self, made, ofd):
        import fcntl
        # Echoed on the sysop's screen, so a console sees the dialogue.
        folder = door_driver.make_folder(mode="I")
        made.append(folder)
        path = os.path.join(folder, "pkr.dat")
        with open(path, "wb") as ledger:
            ledger.write(bytes(32))
        if ofd:
            holder = hold_ofd_lock(path)
        else:
            holder = open(path, "r+b")
            fcntl.lockf(holder, fcntl.LOCK_EX)  # a classic record lock
        self.addCleanup(holder.close)
        env = dict(os.environ, ZANTIVO_LOG=os.path.join(folder, "zantivo.log"))
        return folder, env

    def log_of(self, folder):
        with open(os.path.join(folder, "zantivo.log")) as f:
            return f.read()

    def test_the_caller_sees_the_door_the_sysop_watches_and_the_wait_gives_up(self):
        with folders() as made:
            folder, env = self.locked_folder(made, ofd=False)
            began = time.monotonic()
            door = door_driver.Door(BINARY, folder, env=env)
            # The title's 3 seconds, then the greeting while the door waits.
            door.expect(b"Hello, Pipe.\r\n", 8)
            print("\nthe caller had the greeting after %.2f s" % (time.monotonic() - began),
                  file=sys.stderr)
            console = ConsoleClient(os.path.join(folder, "console.sock"))
            self.addCleanup(console.close)
            console.wait_for(lambda c: any("Hello, Pipe." in row for row in c.rows), 3)
            self.assertNotIn(b"(Y/N)", door.output)
            door.expect(b"Do you need to read the directions (Y/N)? ", 15)
            waited = time.monotonic() - began
            print("the first wait gave up %.2f s after the start" % waited, file=sys.stderr)
            self.assertGreater(waited, 10.0)
            self.assertIn("pkr.dat: cannot make sure the ledger exists: lock: held by "
                          "process %d for 10.0 s, waited no longer" % os.getpid(),
                          self.log_of(folder))
            # The lookup waits as long, then the caller plays without a record.
            door.send(b"n")
            door.expect(b"Do you want to see the Bank Balances (Y/N)? ")
            door.send(b"n")
            door.expect(b"Your bank balance cannot be saved right now.\r\n", 15)
            door.expect(b"Enter your wager $ ")
            door.hang_up()
            self.assertEqual(door.finish(), 0)
            self.assertIn("cannot look up or open the account of \"Pipe Caller\": lock: "
                          "held by process %d" % os.getpid(), self.log_of(folder))

    def test_a_hang_up_during_the_wait_ends_the_door_at_once(self):
        with folders() as made:
            folder, env = self.locked_folder(made, ofd=True)
            door = door_driver.Door(BINARY, folder, env=env)
            door.expect(b"Hello, Pipe.\r\n", 8)
            time.sleep(0.5)
            self.assertTrue(alive(door), "the door did not wait for the lock")
            door.hang_up()
            code, took = wait_exit(door, 10)
            print("\nledger locked for ever: ended %.2f s after the hang-up" % took,
                  file=sys.stderr)
            self.assertEqual(code, 0)
            self.assertLess(took, 1.0)
            log = self.log_of(folder)
            # The open file that holds the lock is found, as it is this user's.
            self.assertIn("pkr.dat: cannot make sure the ledger exists: lock: held by "
                          "process %d; the wait was called off after" % os.getpid(), log)
            self.assertIn("visit ends: carrier lost, 0 hands", log)

    def test_a_hang_up_while_a_save_waits_keeps_the_hand(self):
        # Another program holds the lock for a moment just as the hand
        # ends, and the caller hangs up then: the save still waits for the
        # lock and books the hand; only then does the visit end.
        import fcntl
        import re
        with folders() as made:
            folder = door_driver.make_folder()
            made.append(folder)
            env = dict(os.environ, ZANTIVO_LOG=os.path.join(folder, "zantivo.log"))
            door = door_driver.Door(BINARY, folder, env=env)
            door_driver.to_wager(door)
            door_driver.to_second_wager(door)
            with open(os.path.join(folder, "pkr.dat"), "r+b") as holder:
                fcntl.lockf(holder, fcntl.LOCK_EX)
                door.send(b"\r")
                door.hang_up()
                door.expect(b"Your bank: $ ")
                time.sleep(1.0)
                self.assertTrue(alive(door), "the save did not wait for the lock")
            code, took = wait_exit(door, 10)
            self.assertEqual(code, 0)
            door.read_to_end()
            bank = int(re.findall(rb"Your bank: \$ (-?\d+)   My bank", door.output)[-1])
            with open(os.path.join(folder, "pkr.dat"), "rb") as f:
                self.assertEqual(f.read()[32:64], door_driver.record("Pipe Caller", bank - 1000))
            log = self.log_of(folder)
            self.assertNotIn("cannot save", log)
            self.assertIn("visit ends: carrier lost, 1 hand", log)


if __name__ == "__main__":
    door_driver.main()
