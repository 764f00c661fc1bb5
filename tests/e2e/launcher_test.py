"""A board's launch reproduced by hand: a drop file, the launcher and a
socket handed down by descriptor, two nodes at once on one ledger and the
sysop's log of both visits; launches that cannot work refused with exit
code 1; and the ledger tool on a damaged ledger, its edits seen by the
door's next visit."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402
import fake_clock  # noqa: E402
from door_driver import Door  # noqa: E402

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "zantivo"
LAUNCHER = os.path.join(os.path.dirname(BINARY), "zantivo-node")
LEDGER_TOOL = os.path.join(os.path.dirname(BINARY), "zantivo-ledger")


def ledger_tool(*args):
    return subprocess.run([LEDGER_TOOL] + list(args), capture_output=True, text=True)


class LauncherTest(unittest.TestCase):
    def node_visit(self, home, node, name, hands, results):
        door = door_driver.launch_as_board(LAUNCHER, home, name, node, fake_clock.fast())
        results[name + " handle"] = door.handle
        first = name.split()[0]
        door.expect(b"Hello, %s." % first.encode(), timeout=20)
        door_driver.decline_openers(door)
        door_driver.play_hands(door, first, hands)
        code = door.finish(timeout=20)
        door.socket.close()
        bank = int(re.findall(rb"Your bank: \$ (-?\d+)   My bank", door.output)[-1])
        results[name] = (code, bank)

    def test_two_nodes_at_once_on_one_shared_ledger(self):
        home = door_driver.temp_folder(prefix="zantivo-home-")
        results = {}
        door_driver.at_once(self.node_visit, [(home, node, name, 3, results) for node, name
                                              in ((1, "Alice Smith"), (2, "Bob Jones"))])
        handles = {name: results.pop(name + " handle") for name in ("Alice Smith", "Bob Jones")}
        self.assertEqual(set(results), {"Alice Smith", "Bob Jones"})
        with open(os.path.join(home, "pkr.dat"), "rb") as f:
            data = f.read()
        self.assertEqual(len(data), 96)
        records = {data[n * 32 + 1:n * 32 + 1 + data[n * 32]].decode(): data[n * 32:n * 32 + 32]
                   for n in (1, 2)}
        for name, (code, bank) in results.items():
            self.assertEqual(code, 0)
            self.assertEqual(records[name], door_driver.record(name, bank - 1000))
        for node in (1, 2):
            folder = os.path.join(home, "node%d" % node)
            self.assertEqual(os.readlink(os.path.join(folder, "pkr.dat")), "../pkr.dat")
            with open(os.path.join(folder, "pkr.cfg"), "rb") as f:
                self.assertEqual(f.read().split(b"\r\n")[:4], [b"caller.txt", b"I", b"30", b"1"])
        # The sysop's log in the door's home (the launcher's default): the
        # launch, then the door's start and end of each visit, each line
        # with its node and caller.
        with open(os.path.join(home, "zantivo.log")) as f:
            log = f.read()
        for node, name in ((1, "Alice Smith"), (2, "Bob Jones")):
            code, bank = results[name]
            prefix = r'node %d pid \d+ caller "%s" ' % (node, name)
            handle = handles[name]
            self.assertRegex(log, prefix + r"zantivo-node: launch: .*door32\.sys, node %d, "
                             r"line socket:%d, door " % (node, handle))
            self.assertRegex(log, prefix + r"zantivo: visit starts: remote on socket:%d, "
                             r"30 minutes allowed\n" % handle)
            self.assertRegex(log, prefix + r"zantivo: visit ends: farewell, 3 hands, "
                             r"balance 0 at start, %d at end; bank shown 1000 at start, "
                             r"%d at end\n" % (bank - 1000, bank))
        self.assertEqual(len(log.splitlines()), 6, log)

    def test_a_launch_that_cannot_work_starts_no_door_and_exits_1(self):
        top = door_driver.temp_folder(prefix="zantivo-refused-")
        home = os.path.join(top, "home")
        os.mkdir(home)

        def drop_file(name, text, age=0):
            path = os.path.join(top, name)
            with open(path, "w") as f:
                f.write(text)
            os.utime(path, (time.time() - age, time.time() - age))
            return path

        good = door_driver.door32(-1, "Pat Player", 30, 3)
        empty = os.path.join(top, "empty")
        os.mkdir(empty)
        os.mkdir(os.path.join(top, "old"))
        cases = [
            # label, arguments, environment, the line on standard error
            ("a missing drop file", [os.path.join(top, "DOOR32.SYS"), home], {},
             "launch refused: cannot read " + os.path.join(top, "DOOR32.SYS")),
            ("a folder without one", [empty, home], {}, "launch refused: no drop file in"),
            ("a short drop file", [drop_file("DOOR.SYS", "COM1:\n2400\n"), home], {},
             "launch refused: DOOR.SYS has 2 lines"),
            ("a door that cannot run", [drop_file("door32.sys", good), home],
             {"ZANTIVO_DOOR": "/nonexistent/zantivo"},
             "launch refused: the door /nonexistent/zantivo is not a program"),
            ("a stale drop file", [drop_file("old/door32.sys", good, age=600), home], {},
             "launch refused: %s was written 10 minutes ago, before this call"
             % os.path.join(top, "old/door32.sys")),
            ("a bad age setting", [drop_file("door32.sys", good), home],
             {"ZANTIVO_DROP_AGE": "soon"},
             "launch refused: ZANTIVO_DROP_AGE=soon is neither a number"),
            ("a door home that cannot be there",
             [drop_file("door32.sys", good), os.path.join(drop_file("a-file", ""), "home")],
             {"ZANTIVO_LOG": os.path.join(home, "zantivo.log")},
             "launch refused: DOOR_HOME %s does not exist"
             % os.path.join(top, "a-file", "home")),
            ("three places", ["a", "b", "c"], {"ZANTIVO_LOG": os.path.join(home, "zantivo.log")},
             "usage: zantivo-node"),
            ("an option it does not know", ["--fast", "a"], {}, "usage: zantivo-node"),
            ("--hold without --check", ["--hold", "a"], {}, "usage: zantivo-node"),
        ]
        for label, arguments, settings, line in cases:
            with self.subTest(label):
                env = dict(os.environ, **dict({"ZANTIVO_DOOR": "/bin/true"}, **settings))
                for name in ("ZANTIVO_LINE", "ZANTIVO_LOG", "ZANTIVO_HOME", "ZANTIVO_DROP_AGE"):
                    if name not in settings:
                        env.pop(name, None)
                if os.path.exists(os.path.join(home, "zantivo.log")):
                    os.remove(os.path.join(home, "zantivo.log"))
                # The caller's line is a pipe: only the case's own fault. Standard
                # error is a file, as a board's own log is: a pipe may be the caller's.
                with tempfile.TemporaryFile(mode="w+") as errors:
                    run = subprocess.run([LAUNCHER] + arguments, stdout=subprocess.PIPE,
                                         stderr=errors, text=True, input="", env=env)
                    errors.seek(0)
                    run.stderr = errors.read()
                self.assertEqual(run.returncode, 1, run.stderr)
                # The caller is told that much, and no more; a command line
                # the sysop typed wrong is his alone.
                self.assertEqual(run.stdout, "" if line.startswith("usage:") else
                                 "The game cannot start now; the sysop has been told.\n")
                self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
                self.assertTrue(run.stderr.startswith("zantivo-node: " + line), run.stderr)
                self.assertFalse(os.path.exists(os.path.join(home, "node3")))
                if arguments[-1] == home or "ZANTIVO_LOG" in settings:
                    with open(os.path.join(home, "zantivo.log")) as f:
                        self.assertIn(run.stderr, f.read())

        # The stale file, taken when the sysop says it is meant.
        stale = drop_file("old/door32.sys", good, age=600)
        env = dict(os.environ, ZANTIVO_DOOR="/bin/true", ZANTIVO_DROP_AGE="any")
        env.pop("ZANTIVO_LINE", None)
        run = subprocess.run([LAUNCHER, stale, home], capture_output=True, text=True,
                             input="", env=env)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stderr, "")
        self.assertTrue(os.path.exists(os.path.join(home, "node3", "caller.txt")))
        shutil.rmtree(top)

    def test_node_files_replace_links_and_names_lose_control_bytes(self):
        home = door_driver.temp_folder(prefix="zantivo-home-")
        outside = door_driver.temp_folder(prefix="zantivo-outside-")
        node = os.path.join(home, "node1")
        os.mkdir(node)
        targets = {}
        for name in ("caller.txt", "pkr.cfg"):
            targets[name] = os.path.join(outside, name)
            with open(targets[name], "wb") as f:
                f.write(b"precious\n")
            os.symlink(targets[name], os.path.join(node, name))
        drop = os.path.join(outside, "DOOR32.SYS")
        hostile = b"Evil\x1b]0;owned\x07 \x9b" b"2J\x90x\x9cName"
        with open(drop, "wb") as f:
            f.write(b"2\r\n-1\r\n0\r\nB\r\n1\r\n" + hostile +
                    b"\r\nA\r\n1\r\n30\r\n1\r\n1\r\n")
        env = dict(os.environ, ZANTIVO_DOOR="/bin/true")
        env.pop("ZANTIVO_LINE", None)
        run = subprocess.run([LAUNCHER, drop, home], env=env, capture_output=True,
                             input=b"")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stderr, b"")
        for name, target in targets.items():
            with open(target, "rb") as f:
                self.assertEqual(f.read(), b"precious\n", name)
            self.assertFalse(os.path.islink(os.path.join(node, name)), name)
            self.assertEqual(os.stat(os.path.join(node, name)).st_mode & 0o777, 0o644)
        with open(os.path.join(node, "caller.txt"), "rb") as f:
            line = f.read()
        self.assertEqual(line[14:39].rstrip(), b"Evil ]0;owned   2J x Name")
        self.assertFalse([b for b in line[:-2] if b < 32 or 127 <= b <= 159])
        # No temporary file is left behind.
        self.assertEqual(sorted(os.listdir(node)),
                         ["caller.txt", "door.lock", "pkr.cfg", "pkr.dat"])
        shutil.rmtree(home)
        shutil.rmtree(outside)


class LedgerToolTest(unittest.TestCase):
    def test_list_export_check_and_edits_seen_by_the_door(self):
        folder = door_driver.make_folder(name="Pipe Caller", first="Pipe")
        path = os.path.join(folder, "pkr.dat")
        bad_length = bytearray(door_driver.record("Old Timer", 4321))
        bad_length[0] = 99
        with open(path, "wb") as f:
            f.write(bytes(32) + door_driver.record("Pipe Caller", 700) + bytes(bad_length)
                    + b"tail")
        listed = ledger_tool("list", path)
        self.assertEqual(listed.returncode, 0)
        self.assertEqual(listed.stdout,
                         "Pipe Caller                       700\n"
                         "Old Timer" + " " * 24 + "4321\n")  # NULs shown as blanks
        exported = ledger_tool("export", "csv", path)
        self.assertTrue(exported.stdout.startswith(
            "record,name,balance\n1,\"Pipe Caller\",700\n"))
        checked = ledger_tool("check", path)
        self.assertEqual(checked.returncode, 1)
        self.assertEqual(checked.stdout,
                         "%s: record 2: name length byte 99 (read as 25)\n"
                         "%s: partial last record of 4 bytes\n" % (path, path))
        self.assertEqual(ledger_tool("check", "--repair", path).returncode, 0)
        self.assertEqual(ledger_tool("check", path).returncode, 0)

        self.assertEqual(ledger_tool("set", "Pipe Caller", "5000", path).returncode, 0)
        self.assertEqual(ledger_tool("set", "Nobody", "1", path).returncode, 1)
        door = Door(BINARY, folder, env=fake_clock.fast())
        door_driver.decline_openers(door)
        door.expect(b"Your bank: $ 4995   My bank: $ 9995   Pot: $ 10\r\n")
        door.signal()
        self.assertEqual(door.finish(), 0)

        self.assertEqual(ledger_tool("rename", "Pipe Caller", "Someone Else", path).returncode, 0)
        door = Door(BINARY, folder, env=fake_clock.fast())  # the renamed account is found no more
        door_driver.decline_openers(door)
        door.expect(b"A bank account in your name was not found.")
        door.signal()
        door.finish()
        listed = ledger_tool("list", path)
        self.assertIn("Someone Else                     5000\n", listed.stdout)


if __name__ == "__main__":
    door_driver.main()
