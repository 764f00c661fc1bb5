"""Visits killed with SIGKILL at random moments (during a hand, during a
save, while an account is opened): pkr.dat is always whole records, every
other account intact, and the caller's balance that of a complete hand.

Each hand here is folded at once, so it costs the caller exactly the ante
and the balance after k complete hands is known: the start less 5 k."""

import os
import random
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402
import fake_clock  # noqa: E402

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "zantivo"
WORKERS = int(os.environ.get("CRASH_WORKERS", "8"))
ROUNDS = 6
OLD_HANDS = {"Old Timer": 4321, "In Debt": -300, "Rich One": 50000}


def decode(raw):
    """The balance of a 6-byte Real6."""
    if raw[0] == 0:
        return 0.0
    fraction = int.from_bytes(raw[1:5], "little") | ((raw[5] & 0x7F) << 32)
    value = (1 + fraction / 2 ** 39) * 2.0 ** (raw[0] - 129)
    return -value if raw[5] & 0x80 else value


def kill_visit(folder, first, rng):
    """Plays folded hands and kills the door at a random moment. Returns
    how many hands' answers were sent."""
    door = door_driver.Door(BINARY, folder, env=fake_clock.fast())
    moment = rng.choice(["anywhere", "opening", "saving", "saving"])
    deadline = time.monotonic() + rng.uniform(0, 4.0)
    hands = 0
    try:
        door_driver.decline_openers(door)
        if moment == "opening":  # FindAccount runs now
            time.sleep(rng.uniform(0, 0.004))
            raise StopIteration
        while True:
            door.expect(b"Enter your wager $ ")
            door.send(b"-\r")
            hands += 1
            if moment == "saving" and rng.random() < 0.5:  # the save follows the fold
                time.sleep(rng.uniform(0, 0.003))
                raise StopIteration
            door.expect(b"(Y/N)? ")
            if moment == "anywhere" and time.monotonic() > deadline:
                raise StopIteration
            door.send(b"y")
    except (StopIteration, AssertionError, OSError):
        pass
    door.proc.send_signal(signal.SIGKILL)
    door.proc.wait()
    return hands


class CrashTest(unittest.TestCase):
    def worker(self, seed, failures):
        rng = random.Random(seed)
        shared = door_driver.temp_folder(prefix="zantivo-crash-")
        ledger = os.path.join(shared, "pkr.dat")
        with open(ledger, "wb") as f:
            f.write(bytes(32) + b"".join(door_driver.record(n, b) for n, b in OLD_HANDS.items()))
        for round_number in range(ROUNDS):
            name = rng.choice(list(OLD_HANDS) + ["New %d %d" % (seed, round_number)])
            folder = door_driver.make_folder(name=name, first=name.split()[0])
            os.symlink(ledger, os.path.join(folder, "pkr.dat"))
            with open(ledger, "rb") as f:
                before = f.read()
            hands = kill_visit(folder, name.split()[0], rng)
            with open(ledger, "rb") as f:
                after = f.read()
            where = "seed %d round %d (%s, %d hands)" % (seed, round_number, name, hands)
            if len(after) % 32 or after[:32] != bytes(32):
                failures.append("%s: not whole records" % where)
                continue
            records = [after[n:n + 32] for n in range(0, len(after), 32)]
            names = [r[1:1 + r[0]].decode("latin-1") for r in records[1:]]
            if len(names) != len(set(names)):
                failures.append("%s: a name twice" % where)
            old = {r[1:1 + r[0]].decode("latin-1"): r
                   for r in (before[n:n + 32] for n in range(32, len(before), 32))}
            start = decode(old[name][26:32]) if name in old else 0.0
            for other, raw in old.items():
                if other != name and raw not in records:
                    failures.append("%s: %s changed" % (where, other))
            mine = [r for r in records[1:] if r[1:1 + r[0]].decode("latin-1") == name]
            if not mine:
                if name in old:
                    failures.append("%s: account lost" % where)
                continue
            balance = decode(mine[0][26:32])
            if balance not in [start - 5 * k for k in range(hands + 1)]:
                failures.append("%s: balance %r from %r" % (where, balance, start))

    def test_kills_at_random_moments_never_damage_the_ledger(self):
        failures = []
        door_driver.at_once(self.worker, [(seed, failures) for seed in range(WORKERS)])
        self.assertEqual(failures, [])


if __name__ == "__main__":
    door_driver.main()
