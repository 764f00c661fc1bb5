"""A local visit in an 80x25 tmux terminal, as the sysop sees it."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402
import fake_clock  # noqa: E402
import tmux_driver  # noqa: E402
from tmux_driver import Tmux  # noqa: E402

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "zantivo"


@door_driver.needs_tools("tmux")
class LocalTerminalTest(unittest.TestCase):
    def start(self, width=80, height=25, fast=True, name="door"):
        """The door in a terminal of its own; on a fast clock unless the
        test times its keys by the door's title."""
        self.folder = door_driver.make_folder(name="Sysop Local", first="Sysop",
                                              connection="L")
        self.tmux = Tmux(tmux_driver.recorded("TERM=xterm-256color " + BINARY), self.folder,
                         width, height, name=name,
                         pane_env=fake_clock.fast_variables() if fast else None)
        self.opened.append(self.tmux)
        return self.tmux

    def setUp(self):
        self.opened = []

    def tearDown(self):
        for tmux in self.opened:
            tmux.close()

    def assert_ends_restoring_the_terminal(self, tmux, folder):
        rc, before, after = tmux_driver.sysop_exit(tmux, folder)
        self.assertEqual(rc, 0)
        self.assertEqual(after, before)

    def test_status_bar_greeting_chat_and_sysop_exit(self):
        tmux = self.start()
        screen = tmux.wait_for("Caller: Sysop Local")
        self.assertEqual(screen[23][4:23], "Caller: Sysop Local")
        self.assertEqual(screen[23][62:71], "Time on: ")
        self.assertRegex(screen[23][71:76], r"^\d\d:\d\d$")
        self.assertEqual(screen[24][17:63],
                         "<F5> Exit     <F10> Chat ON     <ESC> Chat OFF")
        self.assertEqual(screen[22].strip(), "")
        # The greeting ends on row 22 with the first question.
        screen = tmux.wait_for("Do you need to read the directions")
        self.assertEqual(screen[21], "Do you need to read the directions (Y/N)?")
        self.assertEqual(screen[19], "Hello, Sysop.")
        self.assertEqual(screen[16], "ZANTIVO - B.01.08")
        # The bar is black on light grey from column 2 to 79.
        coloured = tmux.screen(colours=True)[23]
        self.assertIn("\x1b[30m", coloured)
        self.assertIn("47m", coloured)

        tmux_driver.to_first_wager(tmux)
        tmux_driver.chat(tmux, "hello sysop")
        # Back at the wager prompt, which takes the chat's character 0.
        tmux.keys("Enter")
        tmux.wait_for("How many cards do you want")
        self.assert_ends_restoring_the_terminal(tmux, self.folder)
        # Out of the door's screen, its last words are still there to read,
        # without the status bar.
        screen = tmux.wait_for("Sysop Interrupt...")
        self.assertNotIn("<F5> Exit", "\n".join(screen))

    def test_a_small_terminal_shows_what_fits(self):
        # The same visit on a 40x12 terminal and an 80x25 one: the small one
        # shows the first 12 rows of the big one cut at 40 columns, with
        # nothing wrapped or scrolled out of place (a line of the directions
        # longer than 40 would wrap into the next row).
        full = self.start()
        full.wait_for("Do you need to read the directions")
        full.keys("y")
        page = full.wait_for("Press any key to continue...")
        expected = [row[:40].rstrip() for row in page[:12]]
        self.assertIn("The raise limit has been set at $500 and", expected)
        # The door leaves the terminal's bottom-right cell alone (writing it
        # may scroll the screen).
        expected[11] = expected[11][:39].rstrip()

        # Nothing of the question fits a terminal that small, so the door is
        # seen to ask on a whole one, which then shrinks to 40x12 before the
        # key: a key typed before the question would be discarded.
        small = self.start(name="small")
        small_folder = self.folder
        small.wait_for("Do you need to read the directions")
        small.resize(40, 12)
        small.keys("y")
        deadline = time.monotonic() + 10
        while True:
            shown = [row.rstrip() for row in small.screen()[:12]]
            if shown == expected or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        self.assertEqual(shown, expected)

        # It still answers the sysop's keys.
        self.assert_ends_restoring_the_terminal(small, small_folder)

    def test_remote_visit_with_the_sysop_console_on_another_terminal(self):
        folder = door_driver.make_folder()
        self.tmux = Tmux("sh -c 'tty > tty.txt; exec sleep 60'", folder)
        self.opened.append(self.tmux)
        device = door_driver.read_when_written(os.path.join(folder, "tty.txt"), "no tty.txt")
        env = dict(os.environ, ZANTIVO_SCREEN=device, TERM="xterm-256color")
        door = door_driver.Door(BINARY, folder, env=fake_clock.fast(env))
        door.expect(b"Do you need to read the directions (Y/N)? ")
        screen = self.tmux.wait_for("Caller: Pipe Caller")
        self.assertEqual(screen[24][17:63],
                         "<F5> Exit     <F10> Chat ON     <ESC> Chat OFF")
        # Mode X: the dialogue is not echoed on the sysop's screen.
        self.assertNotIn("Hello", "\n".join(screen))
        # The caller's bytes are never sysop keys, not even F10's sequence:
        # it is one key of the caller's, a yes to the directions.
        door.send(b"\x1b[21~")
        door.expect(b"Press any key to continue...")
        self.assertNotIn(b"Chat mode on...", door.output)
        self.tmux.keys("F5")
        self.assertEqual(door.finish(), 0)
        self.assertTrue(door.output.endswith(b"\r\n\r\nSysop Interrupt...\r\n\r\n"))


if __name__ == "__main__":
    door_driver.main()
