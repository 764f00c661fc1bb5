"""32 door processes at once on one pkr.dat: every account lands once and
keeps its own last balance."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402
import fake_clock  # noqa: E402

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "zantivo"
NODES = 32
HANDS = 5


def visit(folder, name, first, results):
    door = door_driver.Door(BINARY, folder, env=fake_clock.fast())
    try:
        door_driver.visit(door, first, HANDS, timeout=60)
        code = door.finish(timeout=30)
    except (AssertionError, OSError) as failure:
        # Keep what is needed to tell why, for the assertion below.
        results[name] = ("failed: %r; door exit %r; last output %r"
                         % (failure, door.proc.poll(), door.output[-300:]), None)
        return
    banks = re.findall(rb"Your bank: \$ (-?\d+)   My bank: \$ -?\d+\r\n", door.output)
    results[name] = (code, int(banks[-1]))


class LedgerProcessesTest(unittest.TestCase):
    def test_nodes_opening_accounts_and_saving_at_once(self):
        shared = door_driver.temp_folder(prefix="zantivo-shared-")
        ledger = os.path.join(shared, "pkr.dat")
        visits, results = [], {}
        for node in range(NODES):
            name, first = "Caller %02d" % node, "C%02d" % node
            folder = door_driver.make_folder(name=name, first=first)
            os.symlink(ledger, os.path.join(folder, "pkr.dat"))
            visits.append((folder, name, first, results))
        door_driver.at_once(visit, visits)
        self.assertEqual(len(results), NODES)
        failures = [r[0] for r in results.values() if r[1] is None]
        self.assertEqual(failures, [])
        listed = door_driver.accounts(ledger)
        self.assertEqual(len(listed), NODES)
        records = dict(listed)
        self.assertEqual(len(records), NODES, "a name twice")
        for name, (code, bank) in results.items():
            self.assertEqual(code, 0)
            self.assertEqual(records[name], door_driver.record(name, bank - 1000))


if __name__ == "__main__":
    door_driver.main()
