"""The real door on pipes: a whole visit, a hang-up, a signal, bad set-up."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402
import fake_clock  # noqa: E402

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "zantivo"


class PipeVisitTest(unittest.TestCase):
    def test_whole_visit_leaves_the_ledger_byte_for_byte(self):
        folder = door_driver.make_folder()
        door = door_driver.Door(BINARY, folder, env=fake_clock.fast())
        door_driver.visit(door, "Pipe", 3)
        self.assertEqual(door.finish(), 0)
        text = door.output.decode("latin-1")
        self.assertIn("\r\n\r\n\r\nZANTIVO - B.01.08\r\n\r\n\r\nHello, Pipe.\r\n", text)
        self.assertTrue(text.endswith("\r\n\r\nZANTIVO\r\n\r\n\r\n"))
        banks = re.findall(r"Your bank: \$ (-?\d+)   My bank: \$ (-?\d+)\r\n", text)
        final = int(banks[-1][0])
        with open(os.path.join(folder, "pkr.dat"), "rb") as f:
            ledger = f.read()
        # A new caller plays on 1000 advanced: the ledger keeps the result.
        self.assertEqual(ledger, bytes(32) + door_driver.record("Pipe Caller", final - 1000))

    def test_closing_the_callers_side_at_a_prompt_ends_promptly(self):
        # At the prompt the door sleeps until input comes or the next clock
        # minute begins; on a clock set to the start of a minute that is
        # almost a minute away, so ending within the bound below shows that
        # the hang-up itself woke it. (Under an emulator, the real clock.)
        folder = door_driver.make_folder()
        env = None
        if fake_clock.available():
            env = fake_clock.SetClock(folder, "2026-12-22 10:00:00").env()
        door = door_driver.Door(BINARY, folder, env=env)
        door.expect(b"Do you need to read the directions (Y/N)? ")
        door.hang_up()
        self.assertEqual(door.finish(timeout=15), 0)
        self.assertTrue(door.output.endswith(b"\r\n\r\nCarrier Lost...\r\n\r\n"))

    def test_sigterm_at_a_prompt_ends_with_exit_code_zero(self):
        folder = door_driver.make_folder()
        door = door_driver.Door(BINARY, folder, env=fake_clock.fast())
        door.expect(b"Do you need to read the directions (Y/N)? ")
        door.signal()
        self.assertEqual(door.finish(timeout=5), 0)

    def test_missing_config_sends_one_neutral_line_and_makes_no_ledger(self):
        folder = door_driver.make_folder()
        os.remove(os.path.join(folder, "pkr.cfg"))
        door = door_driver.Door(BINARY, folder, env=fake_clock.fast())
        self.assertEqual(door.finish(timeout=5), 0)
        self.assertEqual(door.output, b"The game cannot start now; the sysop has been told.\r\n")
        self.assertFalse(os.path.exists(os.path.join(folder, "pkr.dat")))

    def test_unknown_line_kind_sends_one_neutral_line(self):
        folder = door_driver.make_folder()
        env = dict(os.environ, ZANTIVO_LINE="carrier-pigeon")
        door = door_driver.Door(BINARY, folder, env=fake_clock.fast(env))
        self.assertEqual(door.finish(timeout=5), 0)
        self.assertEqual(door.output, b"The game cannot start now; the sysop has been told.\r\n")


if __name__ == "__main__":
    door_driver.main()
