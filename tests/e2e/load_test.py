"""64 visits at once on one shared pkr.dat through the launcher, a mix of
new and returning callers answering at random: no account lost or
doubled, every final balance what that visit's transcript says, and no
door left running."""

import os
import random
import re
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402
import fake_clock  # noqa: E402
from door_driver import Link  # noqa: E402

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "zantivo"
LAUNCHER = os.path.join(os.path.dirname(BINARY), "zantivo-node")
VISITS = 64
QUESTION = b"would you like to play another game (Y/N)? "


def play_at_random(link, rng, hands):
    """Answers whatever the door asks until it closes the line."""
    played = 0
    answers = {
        b"Do you need to read the directions (Y/N)? ": lambda: rng.choice([b"n", b"y"]),
        b"Press any key to continue...": lambda: rng.choice([b" ", b"\r", b"q"]),
        b"Do you want to see the Bank Balances (Y/N)? ": lambda: rng.choice([b"n", b"y"]),
        b"Enter your wager $ ": lambda: rng.choice(
            [b"\r", b"0\r", b"5\r", b"25\r", b"100\r", b"500\r", b"501\r", b"-1\r", b"-\r",
             b"-7\r", b"12\x0834\r"]),
        b"How many cards do you want (0-3)? ": lambda: rng.choice(b"01233x").to_bytes(1, "big"),
        b"How many cards do you want (0-4)? ": lambda: rng.choice(b"012344").to_bytes(1, "big"),
        b"Replace card number (1-5)? ": lambda: rng.choice(b"0123455").to_bytes(1, "big"),
    }
    while True:
        try:
            prompt = link.expect_any(list(answers) + [QUESTION], timeout=60)
        except AssertionError:
            if link.closed:
                return
            raise
        if prompt == QUESTION:
            played += 1
            link.send(b"y" if played < hands else b"n")
        else:
            link.send(answers[prompt]())


class LoadTest(unittest.TestCase):
    def visit(self, home, node, name, start, seed, results, processes):
        rng = random.Random(seed)
        drop = door_driver.temp_folder(prefix="zantivo-drop-")
        ours, theirs = socket.socketpair()
        with open(os.path.join(drop, "DOOR32.SYS"), "w") as f:
            f.write("2\r\n%d\r\n38400\r\nLoad BBS\r\n%d\r\n%s\r\nx\r\n50\r\n30\r\n1\r\n%d\r\n"
                    % (theirs.fileno(), node, name, node))
        env = fake_clock.fast()
        env.pop("ZANTIVO_LINE", None)
        process = subprocess.Popen([LAUNCHER, drop, home], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   pass_fds=[theirs.fileno()])
        processes.append(process)
        theirs.close()
        link = Link(ours.fileno())
        try:
            play_at_random(link, rng, rng.randint(2, 5))
            code = process.wait(timeout=30)
        except (AssertionError, OSError, subprocess.TimeoutExpired) as failure:
            results[name] = ("failed: %r; %r" % (failure, link.output[-300:]), None)
            return
        finally:
            ours.close()
        banks = re.findall(rb"Your bank: \$ (-?\d+)   My bank: \$ -?\d+\r\n", link.output)
        bank = int(banks[-1])
        results[name] = (code, bank if start >= 1000 else start + bank - 1000)

    def test_sixty_four_visits_at_once(self):
        home = door_driver.temp_folder(prefix="zantivo-load-")
        rng = random.Random(2026)
        returning = {"Returning %02d" % n: rng.choice([0, 300, 999, 1000, 2500, -450, 12345])
                     for n in range(VISITS // 2)}
        with open(os.path.join(home, "pkr.dat"), "wb") as f:
            f.write(bytes(32) + b"".join(door_driver.record(n, b) for n, b in returning.items()))
        callers = list(returning.items()) + [("Newcomer %02d" % n, 0) for n in range(VISITS // 2)]
        results, processes = {}, []
        door_driver.at_once(self.visit, [(home, node, name, start, node, results, processes)
                                         for node, (name, start) in enumerate(callers, 1)])

        self.assertEqual([p.poll() is None for p in processes], [False] * VISITS)
        failures = [r[0] for r in results.values() if r[1] is None]
        self.assertEqual(failures, [])
        listed = door_driver.accounts(os.path.join(home, "pkr.dat"))
        self.assertEqual(len(listed), VISITS)
        stored = dict(listed)
        self.assertEqual(len(stored), VISITS, "a name twice")
        for name, (code, balance) in results.items():
            self.assertEqual(code, 0, name)
            self.assertEqual(stored[name], door_driver.record(name, balance), name)


if __name__ == "__main__":
    door_driver.main()
