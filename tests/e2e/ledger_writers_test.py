"""Writers other than one door per account: the sysop's set and rename
during a visit, one caller on two nodes, and check --repair while a door
saves. A save books only its hand's change against what the record holds,
so no writer's change is lost. Each hand is folded at once and costs the
caller exactly the ante."""

import fcntl
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402
import fake_clock  # noqa: E402

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "zantivo"
TOOL = os.path.join(os.path.dirname(BINARY), "zantivo-ledger")


def tool(*args):
    return subprocess.run([TOOL] + list(args), capture_output=True, text=True)


def slow_tool_started(*args):
    """The tool started with each of its locks held back 100 ms (when
    strace is there), so that a save 150 ms later falls between its read
    and its write unless one lock covers both."""
    delay = ["strace", "-qq", "-o", "/dev/null", "-e", "trace=fcntl",
             "-e", "inject=fcntl:delay_enter=100000"] if shutil.which("strace") else []
    return subprocess.Popen(delay + [TOOL] + list(args), stdout=subprocess.PIPE, text=True)


def start(folder, first):
    """A door at its first hand, the directions and listing declined."""
    door = door_driver.Door(BINARY, folder, env=fake_clock.fast())
    door_driver.decline_openers(door)
    return door


def fold(door, last=False):
    """Folds a hand. Once the play-again question has come, its balance
    has been saved."""
    door.expect(b"Enter your wager $ ")
    door.send(b"-\r")
    door.expect(b"would you like to play another game (Y/N)? ")
    if last:
        door.send(b"n")
        return door.finish()
    door.send(b"y")
    return None


def stored(path):
    return dict(door_driver.accounts(path))


class LedgerWritersTest(unittest.TestCase):
    def setUp(self):
        self.home = door_driver.temp_folder(prefix="zantivo-writers-")
        self.ledger = os.path.join(self.home, "pkr.dat")
        self.folders = [self.home]
        self.passed = False  # set as each test's last step

    def tearDown(self):
        if self.passed:
            for folder in self.folders:
                shutil.rmtree(folder, ignore_errors=True)
        else:
            print("kept", " ".join(self.folders), file=sys.stderr)

    def node(self, name, first):
        folder = door_driver.make_folder(name=name, first=first)
        os.symlink(self.ledger, os.path.join(folder, "pkr.dat"))
        self.folders.append(folder)
        return folder

    def write_ledger(self, records):
        with open(self.ledger, "wb") as f:
            f.write(bytes(32) + b"".join(records))

    def test_set_and_rename_during_a_visit_are_kept(self):
        other = door_driver.record("Other One", 3000)
        self.write_ledger([other, door_driver.record("Edit Target", 2000)])
        door = start(self.node("Edit Target", "Edit"), "Edit")
        fold(door)
        self.assertEqual(stored(self.ledger)["Edit Target"],
                         door_driver.record("Edit Target", 1995))
        self.assertEqual(tool("set", "Edit Target", "777777", self.ledger).returncode, 0)
        fold(door)
        self.assertEqual(stored(self.ledger)["Edit Target"],
                         door_driver.record("Edit Target", 777772))
        self.assertEqual(tool("rename", "Edit Target", "Renamed Target",
                              self.ledger).returncode, 0)
        self.assertEqual(fold(door, last=True), 0)
        with open(self.ledger, "rb") as f:
            self.assertEqual(f.read(), bytes(32) + other
                             + door_driver.record("Renamed Target", 777767))
        self.passed = True

    def test_one_caller_on_two_nodes_keeps_both_results(self):
        self.write_ledger([door_driver.record("Twice Over", 2000)])
        first = start(self.node("Twice Over", "Twice"), "Twice")
        second = start(self.node("Twice Over", "Twice"), "Twice")
        fold(first)                           # -5
        self.assertEqual(fold(second, last=True), 0)  # -5 on the other node
        for hand in range(9):                 # -45
            fold(first, last=hand == 8)
        self.assertEqual(stored(self.ledger)["Twice Over"],
                         door_driver.record("Twice Over", 2000 - 55))
        self.passed = True

    def test_repair_while_a_door_saves_loses_no_hand(self):
        # The caller's own record is damaged (a length byte above 25), so
        # each repair rewrites it; each hand's save comes while a repair
        # runs, between its read and its write when one lock does not
        # cover both.
        name, hands = "Fill All Twenty Five Colu", 8
        mine = bytearray(door_driver.record(name, 5000))
        mine[0] = 99
        fillers = [door_driver.record("Filler %05d" % n, 1000) for n in range(100)]
        self.write_ledger(fillers + [bytes(mine)])
        offset = 32 * (len(fillers) + 1)
        door = start(self.node(name, "Fill"), "Fill")
        with open(self.ledger, "r+b") as f:
            for hand in range(hands):
                # Damaged again under the whole file's lock, which the
                # door's record lock and the tool's lock both respect.
                fcntl.lockf(f, fcntl.LOCK_EX, 0, 0)
                os.pwrite(f.fileno(), bytes([99]), offset)
                fcntl.lockf(f, fcntl.LOCK_UN, 0, 0)
                repair = slow_tool_started("check", "--repair", self.ledger)
                time.sleep(0.15)
                fold(door, last=hand == hands - 1)
                out, _ = repair.communicate(timeout=30)
                self.assertEqual(repair.returncode, 0, out)
                self.assertIn("repaired", out)
                record = os.pread(f.fileno(), 32, offset)
                self.assertEqual(record, door_driver.record(name, 5000 - 5 * (hand + 1)),
                                 "after hand %d" % (hand + 1))
        self.passed = True


if __name__ == "__main__":
    door_driver.main()
