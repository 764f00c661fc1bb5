"""What a caller types and what the caller and the sysop see, with the real
door: keys waiting before the greeting, the sysop's echo of the caller's
keys, cursor keys, telnet commands a hostile or odd client sends, and a
first name full of escape sequences."""

import os
import shutil
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402
import fake_clock  # noqa: E402
from door_driver import Door, Link  # noqa: E402

from tmux_driver import Tmux  # noqa: E402

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "zantivo"
DIRECTIONS = b"Do you need to read the directions (Y/N)? "
BALANCES = b"Do you want to see the Bank Balances (Y/N)? "
WAGER = b"Enter your wager $ "
IAC, SB, SE, AYT = b"\xff", b"\xfa", b"\xf0", b"\xf6"


class Folder:
    """A door folder removed when the test passes and kept (and named) when
    it fails."""

    def __init__(self, test, **kwargs):
        self.path = door_driver.make_folder(**kwargs)
        test.addCleanup(self.cleanup, test)

    def cleanup(self, test):
        outcome = getattr(test, "_outcome", None)
        failed = outcome is not None and not outcome.success
        if failed:
            print("\nkept %s" % self.path, file=sys.stderr)
        else:
            shutil.rmtree(self.path, ignore_errors=True)


class SignOnFlushTest(unittest.TestCase):
    """Keys already in the caller's pipe when the door starts are discarded,
    whichever line end the caller's program sends."""

    def test_keys_waiting_before_the_greeting_never_answer_it(self):
        cases = {"CR": b"y\rq", "CR LF": b"y\r\nq", "CR NUL": b"y\r\0q",
                 "LF": b"y\nq", "CR LF twice": b"\r\n\r\nq"}
        doors = {}
        for label, waiting in cases.items():
            folder = Folder(self).path
            read_end, write_end = os.pipe()
            os.write(write_end, waiting)  # before the door is even started
            door = Door(BINARY, folder, env=fake_clock.fast(), stdin=read_end,
                        stdout=subprocess.PIPE)
            os.close(read_end)
            Link.__init__(door, door.proc.stdout.fileno(), write_end)
            doors[label] = door
        for label, door in doors.items():
            door.expect(DIRECTIONS)
            door.send(b"n")
            door.expect(BALANCES)
            # Had the q answered, the directions would have been shown.
            self.assertIn(DIRECTIONS + b"N\r\n" + BALANCES, door.output, label)
            door.send(b"n")
            door_driver.play_hands(door, "Pipe", 1)
            self.assertEqual(door.finish(), 0, label)
            os.close(door.write_fd)


def telnet_door(test, **kwargs):
    """The door as inetd runs it (ZANTIVO_LINE=telnet) with a socket on its
    standard input and output; returns it talking over our end."""
    folder = Folder(test, **kwargs).path
    ours, theirs = socket.socketpair()
    env = fake_clock.fast(dict(os.environ, ZANTIVO_LINE="telnet"))
    door = Door(BINARY, folder, env=env, stdin=theirs.fileno(), stdout=theirs.fileno())
    theirs.close()
    test.addCleanup(ours.close)
    door.talk_over(Link(ours.fileno()))
    return door


class TelnetLineTest(unittest.TestCase):
    def test_an_overlong_subnegotiation_is_discarded_to_its_end(self):
        door = telnet_door(self)
        door_driver.to_wager(door)
        start = len(door.output)
        # Longer than the protocol library keeps; then Enter: a wager of 0.
        door.send(IAC + SB + b"\x18" + b"7" * 17000 + IAC + SE + b"\r")
        door.expect(b"How many cards do you want (0-")
        self.assertTrue(door.output[start:].startswith(b"\r\n"), door.output[start:start + 80])
        self.assertNotIn(b"77", door.output)
        # A subnegotiation of the usual size still passes unseen.
        door.send(IAC + SB + b"\x18\x00xterm" + IAC + SE + b"0")
        door.expect(WAGER)
        door.send(b"\r")
        door.expect(b"would you like to play another game (Y/N)? ")
        door.send(b"n")
        self.assertEqual(door.finish(), 0)

    def test_are_you_there_is_answered_and_the_prompt_shown_again(self):
        door = telnet_door(self)
        door.expect(DIRECTIONS)
        door.send(IAC + AYT)
        door.expect(b"[Yes]\r\n" + DIRECTIONS)
        door.send(b"n")
        door.expect(BALANCES)
        self.assertIn(DIRECTIONS + b"\r\n[Yes]\r\n" + DIRECTIONS + b"N\r\n" + BALANCES,
                      door.output)
        door.send(b"n")
        door.expect(WAGER)
        # What the caller typed so far comes back with the prompt.
        door.send(b"1" + IAC + AYT)
        door.expect(b"\r\n[Yes]\r\n" + WAGER + b"1")
        door.send(b"0\r")
        # The rest of the hand as the deal has it.
        self.assertEqual(door_driver.play_hands(door, "Pipe", 1), 1)
        self.assertEqual(door.finish(), 0)

    def test_compression_the_door_refused_is_never_started(self):
        # The client says it compresses what it sends from here, though the
        # door refused the option; what follows is plain typing.
        door = telnet_door(self)
        door_driver.to_wager(door)
        door.send(IAC + SB + b"\x56" + IAC + SE + b"\r")
        door.expect(b"How many cards do you want (0-")
        door.send(b"0")
        door.expect(WAGER)
        door.send(b"\r")
        door.expect(b"would you like to play another game (Y/N)? ")
        door.send(b"n")
        self.assertEqual(door.finish(), 0)
        self.assertNotIn(b"Carrier Lost...", door.output)

    def test_a_cursor_key_is_one_key(self):
        door = telnet_door(self)
        door.expect(DIRECTIONS)
        door.send(b"\x1b[A")  # Esc: not N, so the directions follow
        door.expect(b"Press any key to continue...")
        door.send(b"x")
        door.expect(b"Press any key to continue...")
        # Without the sequence taken whole, [ and A would have turned two
        # pages before the x.
        self.assertIn(b"Press any key to continue...X\r\n", door.output)
        self.assertIn(DIRECTIONS + b"\r\n", door.output)
        door.send(b"\x1bOQ")  # F2 of a VT100
        door.expect(b"Press any key to continue...")
        door.send(b"\x1b[24~")  # F12
        door.expect(BALANCES)
        door.send(b"n")
        door.expect(WAGER)
        door.send(b"\x1b[6~5\r")  # Page Down: one bell, then a wager of 5
        door.expect(b"\r\n")
        self.assertIn(WAGER + b"\x075\r\n", door.output)
        door.signal()
        self.assertEqual(door.finish(), 0)


class NameTest(unittest.TestCase):
    def test_escape_sequences_in_the_first_name_reach_no_one(self):
        first = "\x1b]0;X\x07\x9b2J\x1b[5mB\x7f"  # the field's 15 bytes
        door = Door(BINARY, Folder(self, first=first).path, env=fake_clock.fast())
        door_driver.visit(door, " ]0;X  2J [5mB ", 1)
        self.assertEqual(door.finish(), 0)
        self.assertIn(b"Hello,  ]0;X  2J [5mB .\r\n", door.output)
        self.assertIn(b"Thank-you for playing,  ]0;X  2J [5mB .", door.output)
        for byte in [0x1b, 0x07, 0x7f] + list(range(0x80, 0xa0)):
            self.assertNotIn(bytes([byte]), door.output, byte)


@door_driver.needs_tools("tmux")
class SysopScreenTest(unittest.TestCase):
    """A remote visit in mode I on COM1 (the launcher's own setting) with the
    sysop's console in an 80x25 tmux terminal."""

    def start(self, fast=True):
        """The door with the sysop's console in tmux; on a fast clock unless
        the test times its keys by the door's title."""
        folder = Folder(self, mode="I").path
        self.tmux = Tmux("sh -c 'tty > tty.txt; exec sleep 60'", folder)
        self.addCleanup(self.tmux.close)
        device = door_driver.read_when_written(os.path.join(folder, "tty.txt"),
                                               "no terminal")
        env = dict(os.environ, ZANTIVO_SCREEN=device, TERM="xterm-256color")
        return Door(BINARY, folder, env=fake_clock.fast(env) if fast else env)

    def test_a_sysop_key_typed_before_the_greeting_is_discarded(self):
        door = self.start(fast=False)
        # The bar shows the title alone for the three seconds of sign-on,
        # before the flush and the greeting.
        screen = self.tmux.wait_for("ZANTIVO")
        self.assertNotIn("Caller:", "\n".join(screen), "sign-on was over already")
        self.tmux.keys("q")
        door.expect(DIRECTIONS)
        door.send(b"n")
        door.expect(BALANCES)
        self.assertIn(DIRECTIONS + b"N\r\n" + BALANCES, door.output)
        self.tmux.keys("F5")
        self.assertEqual(door.finish(), 0)
        self.assertTrue(door.output.endswith(b"Sysop Interrupt...\r\n\r\n"))

    def test_the_sysop_sees_what_the_caller_types(self):
        door = self.start()
        door_driver.to_wager(door)
        door.send(b"123")
        screen = self.tmux.wait_for("Enter your wager $ 123")
        self.assertNotIn("Enter your wager $3", "\n".join(screen))
        door.send(b"\r")
        # A chat: the caller's text shows whole on the sysop's screen.
        self.tmux.keys("F10")
        door.expect(b"Chat mode on...\r\n\r\n")
        door.send(b"abcdef")
        self.tmux.keys("SYSOP")
        self.tmux.wait_for("abcdefSYSOP")
        self.tmux.keys("Escape")
        door.expect(b"Chat mode off...\r\n\r\n")
        self.tmux.keys("F5")
        self.assertEqual(door.finish(), 0)
        self.assertIn(b"abcdefSYSOP", door.output)


if __name__ == "__main__":
    door_driver.main()
