"""Every way a board hands a caller to the door, with real peers: a telnet
client, sockets handed down or connected back, a serial line on a
pseudo-terminal pair, a pseudo-terminal left in cooked mode, a sped-up clock
and the count of write calls."""

import os
import pty
import re
import signal
import socket
import subprocess
import sys
import termios
import time
import tty
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402
import fake_clock  # noqa: E402
from door_driver import Door, Link  # noqa: E402

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "zantivo"
QUESTION = b"would you like to play another game (Y/N)? "


def bank_after_first_hand(text):
    banks = re.findall(rb"Your bank: \$ (-?\d+)   My bank: \$ -?\d+\r\n", text)
    return int(banks[0])


def child_of(parent_pid, timeout=5.0):
    """The pid of a process whose parent is `parent_pid`."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open("/proc/%s/stat" % entry) as f:
                        if int(f.read().rsplit(")", 1)[1].split()[1]) == parent_pid:
                            return int(entry)
                except OSError:
                    pass
        time.sleep(0.05)
    raise AssertionError("no child of %d" % parent_pid)


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def ledger_balance(folder, record=1):
    with open(os.path.join(folder, "pkr.dat"), "rb") as f:
        data = f.read()
    return data[32 * record:32 * record + 32]


class SocketLinesTest(unittest.TestCase):
    def visit_over(self, link, door, folder, name="Pipe Caller", first="Pipe"):
        door.talk_over(link)
        door_driver.visit(door, first, 1)
        self.assertEqual(door.finish(), 0)
        self.assertIn(b"Thank-you for playing, %s." % first.encode(), door.output)
        bank = int(re.findall(rb"Your bank: \$ (-?\d+)   My bank", door.output)[-1])
        self.assertEqual(ledger_balance(folder), door_driver.record(name, bank - 1000))

    def test_socket_handed_down_by_descriptor(self):
        folder = door_driver.make_folder(first="Pi\xff")
        ours, theirs = socket.socketpair()
        env = dict(os.environ, ZANTIVO_LINE="socket:%d" % theirs.fileno())
        door = Door(BINARY, folder, env=fake_clock.fast(env), stdin=subprocess.DEVNULL,
                    stdout=subprocess.DEVNULL, pass_fds=[theirs.fileno()])
        theirs.close()
        link = Link(ours.fileno())
        # The board negotiated already: the door starts with text, and a
        # 0xFF in the text is doubled.
        link.expect(b"Hello, Pi\xff\xff.\r\n")
        self.assertNotIn(b"\xff\xfb", link.output)
        # Commands and subnegotiations from the client never reach the game.
        link.expect(b"(Y/N)? ")
        link.send(b"\xff\xfd\x01\xff\xfa\x18\x00xterm\xff\xf0\xff\xf1n")
        link.expect(b"Bank Balances (Y/N)? ")
        # Only the answer to the client's DO ECHO comes before the echo.
        self.assertIn(b"(Y/N)? \xff\xfb\x01N\r\n", link.output)
        link.send(b"n")
        door.talk_over(link)
        door_driver.play_hands(door, "Pi\xff\xff", 1)
        self.assertEqual(door.finish(), 0)
        ours.close()

    def connect_back(self, server, address, kind):
        """A short visit with the door connecting back to `server`."""
        folder = door_driver.make_folder()
        with server:
            server.bind(address(folder))
            server.listen(1)
            env = dict(os.environ, ZANTIVO_LINE=kind(server, folder))
            door = Door(BINARY, folder, env=fake_clock.fast(env), stdin=subprocess.DEVNULL,
                        stdout=subprocess.DEVNULL)
            server.settimeout(10)
            connection, _ = server.accept()
            with connection:
                self.visit_over(Link(connection.fileno()), door, folder)

    def test_connect_back_to_a_tcp_port(self):
        self.connect_back(socket.socket(), lambda folder: ("127.0.0.1", 0),
                          lambda server, folder:
                          "connect:127.0.0.1:%d" % server.getsockname()[1])

    def test_connect_back_to_a_unix_socket(self):
        self.connect_back(socket.socket(socket.AF_UNIX),
                          lambda folder: os.path.join(folder, "door.sock"),
                          lambda server, folder:
                          "unix:" + os.path.join(folder, "door.sock"))

    def test_a_line_that_cannot_be_opened_says_only_that_the_game_cannot_start(self):
        folder = door_driver.make_folder()
        for kind in ("connect:127.0.0.1:%d" % door_driver.free_port(), "unix:/nonexistent/x",
                     "socket:0", "serial:/nonexistent", "socket:abc"):
            env = dict(os.environ, ZANTIVO_LINE=kind)
            door = Door(BINARY, folder, env=env)
            self.assertEqual(door.finish(timeout=10), 0, kind)
            self.assertEqual(door.output, b"The game cannot start now; the sysop has been told.\r\n", kind)

    @door_driver.needs_tools("socat")
    def test_serial_line_on_a_pseudo_terminal_pair(self):
        folder = door_driver.make_folder()
        door_end, our_end = os.path.join(folder, "ttyDoor"), os.path.join(folder, "ttyCaller")
        pair = subprocess.Popen(["socat", "pty,raw,echo=0,link=" + door_end,
                                 "pty,raw,echo=0,link=" + our_end],
                                stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 5
            while not (os.path.exists(door_end) and os.path.exists(our_end)):
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.05)
            fd = os.open(our_end, os.O_RDWR | os.O_NOCTTY)
            tty.setraw(fd)
            env = fake_clock.fast(dict(os.environ, ZANTIVO_LINE="serial:" + door_end))
            door = Door(BINARY, folder, env=env, stdin=subprocess.DEVNULL,
                        stdout=subprocess.DEVNULL)
            link = Link(fd)
            door.talk_over(link)
            door_driver.visit(door, "Pipe", 1)
            door.expect(b"ZANTIVO\r\n\r\n\r\n")
            self.assertEqual(door.proc.wait(timeout=10), 0)
            os.close(fd)
        finally:
            pair.kill()
            pair.wait()


@door_driver.needs_tools("telnet", "socat")
class TelnetClientTest(unittest.TestCase):
    """Debian's telnet client against the door behind socat, as inetd would
    run it: a raw TCP connection on the door's standard input and output."""

    def setUp(self):
        self.folder = door_driver.make_folder()
        self.port = door_driver.free_port()
        log = os.path.join(self.folder, "socat.log")
        self.server = subprocess.Popen(
            ["socat", "-d", "-d", "-lf", log, "TCP-LISTEN:%d,bind=127.0.0.1,reuseaddr" % self.port,
             "EXEC:" + BINARY], cwd=self.folder, stderr=subprocess.DEVNULL,
            env=fake_clock.fast())
        # What socat logs first is that it listens.
        self.assertIn("listening on", door_driver.read_when_written(log, "socat did not start"))
        self.client_pid, master = pty.fork()
        if self.client_pid == 0:
            os.execvp("telnet", ["telnet", "127.0.0.1", str(self.port)])
        self.client = Link(master)
        self.door_pid = child_of(self.server.pid)

    def tearDown(self):
        for pid in (self.client_pid,):
            try:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            except OSError:
                pass
        self.server.kill()
        self.server.wait()

    def test_a_whole_visit_in_character_mode(self):
        c = self.client
        c.expect(b"Hello, Pipe.")
        door_driver.to_wager(c)  # single keys, no Enter
        door_driver.to_second_wager(c)  # the client sends CR NUL or CR LF: one Enter
        c.send(b"\r")
        c.expect(QUESTION)
        c.send(b"n")
        c.expect(b"ZANTIVO\r\n")
        c.expect(b"Connection closed by foreign host.")
        text = c.output.split(b"Escape character is '^]'.", 1)[1]
        self.assertNotIn(b"\xff", text)
        self.assertNotIn(b"Invalid", text)
        self.assertIn(b"(Y/N)? N\r\n", text)
        self.assertEqual(text.count(b"Enter your wager $ "), 2)

    def test_client_killed_mid_hand(self):
        c = self.client
        door_driver.to_wager(c)
        door_driver.to_second_wager(c)
        c.send(b"\r")
        c.expect(QUESTION)
        c.send(b"y")
        c.expect(b"Enter your wager $ ")
        first = bank_after_first_hand(c.output)
        os.kill(self.client_pid, signal.SIGKILL)
        killed = time.monotonic()
        while alive(self.door_pid):
            self.assertLess(time.monotonic() - killed, 1.0, "door still running")
            time.sleep(0.02)
        self.assertEqual(ledger_balance(self.folder),
                         door_driver.record("Pipe Caller", first - 1000))


class CookedTerminalTest(unittest.TestCase):
    """The door on a pseudo-terminal left in cooked mode, as some boards
    leave it: answers work, and the settings come back after every exit."""

    def start(self):
        self.folder = door_driver.make_folder()
        master, slave = pty.openpty()
        self.before = termios.tcgetattr(slave)
        self.slave = slave
        door = Door(BINARY, self.folder, env=fake_clock.fast(), stdin=slave, stdout=slave)
        door.talk_over(Link(master))
        return door

    def assert_restored(self):
        self.assertEqual(termios.tcgetattr(self.slave), self.before)

    def test_farewell(self):
        door = self.start()
        door_driver.visit(door, "Pipe", 1)
        door.expect(b"ZANTIVO\r\n\r\n\r\n")
        self.assertEqual(door.proc.wait(timeout=10), 0)
        self.assertNotIn(b"Invalid", door.output)
        self.assert_restored()

    def test_signals(self):
        for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            door = self.start()
            door.expect(b"(Y/N)? ")
            door.signal(number)
            self.assertEqual(door.proc.wait(timeout=5), 0, number)
            self.assert_restored()

    def test_hang_up_ends_promptly(self):
        # (A hung-up terminal has no settings left to compare.)
        door = self.start()
        door.expect(b"(Y/N)? ")
        os.close(door.read_fd)  # the master goes: the terminal hangs up
        self.assertEqual(door.proc.wait(timeout=2), 0)


@fake_clock.needed()
class SpedUpClockTest(unittest.TestCase):
    """libfaketime runs the clock 60 times too fast: a minute a second."""

    def door(self, start, minutes=60):
        folder = door_driver.make_folder(minutes=minutes)
        return Door(BINARY, folder, env=fake_clock.fast(rate=60, start=start))

    def test_idle_wait_rings_five_bells_then_times_out(self):
        door = self.door("2026-12-22 10:15:59")
        door.expect(b"(Y/N)? ")
        self.assertEqual(door.finish(timeout=15), 0)
        self.assertTrue(door.output.endswith(
            b"(Y/N)? \x07\x07\x07\x07\x07\r\n\r\nKeyboard timeout...\r\n\r\n"))

    def test_warning_in_the_last_five_minutes(self):
        door = self.door("2026-12-22 14:00:00", minutes=3)
        door_driver.decline_openers(door)
        door.expect(b"Pipe, you have less than 5 minutes left to play.\r\n"
                    b"Your bank: $ 995")
        door.signal()
        self.assertEqual(door.finish(), 0)
        # Ended by the signal, not four fast minutes later by the idle limit.
        self.assertNotIn(b"\x07", door.output)

    def test_a_visit_across_midnight(self):
        # Ten minutes from 23:58: the time ends at 00:08 and the warning
        # starts at 00:03, both after midnight. The clock moves at each
        # play-again question, never by two minutes (no bells ring); the
        # next hand starts at that time and is tested against it after.
        folder = door_driver.make_folder(minutes=10)
        clock = fake_clock.SetClock(folder, "2026-12-22 23:58:30")
        door = Door(BINARY, folder, env=clock.env())
        moves = ["2026-12-22 23:59:30", "2026-12-23 00:00:30", "2026-12-23 00:01:30",
                 "2026-12-23 00:03:30", "2026-12-23 00:05:30", "2026-12-23 00:08:30"]
        expired = b"your playing time has expired."
        door_driver.decline_openers(door)
        hands, start = [], len(door.output)
        while True:
            seen = door.expect_any([b"Enter your wager $ ", b"How many cards do you want (0-",
                                    QUESTION, expired])
            if seen in (QUESTION, expired):
                hands.append(door.output[start:door.seen])
                start = door.seen
                if seen == expired:
                    break
                clock.set(moves[len(hands) - 1])
                door.send(b"y")
            else:
                door.send(b"\r" if seen.startswith(b"Enter") else b"0")
        self.assertEqual(door.finish(), 0)
        warning = b"less than 5 minutes"
        self.assertEqual([warning in hand for hand in hands], [False] * 4 + [True] * 3)
        self.assertIn(b"Pipe, your playing time has expired.\r\n\r\nThank-you", door.output)


@door_driver.needs_tools("strace")
class WriteCountTest(unittest.TestCase):
    def test_greeting_and_one_hand_take_few_writes(self):
        folder = door_driver.make_folder()
        trace = os.path.join(folder, "trace.txt")
        door = Door(BINARY, folder, env=fake_clock.fast(),
                    command_prefix=["strace", "-f", "-c", "-e", "trace=write", "-o", trace])
        door_driver.visit(door, "Pipe", 1)
        self.assertEqual(door.finish(), 0)
        with open(trace) as f:
            calls = int(re.search(r"^\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?write$",
                                  f.read(), re.M).group(1))
        sent = len(door.output)
        print("\nwrite calls for the greeting and one hand: %d for %d bytes "
              "(one write per character: %d)" % (calls, sent, sent), file=sys.stderr)
        self.assertLess(calls * 20, sent)


if __name__ == "__main__":
    door_driver.main()
