"""zantivo-ledger's failures: a file that is missing, a folder, a FIFO,
one the tool may not read or write, and amounts the ledger cannot hold.
Each gets one line on standard error naming the file (or the amount) and
its exit code; nothing goes to standard output and the file is unchanged.
Listing and export open the file for reading only."""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "zantivo"
TOOL = os.path.join(os.path.dirname(BINARY), "zantivo-ledger")
NOBODY = 65534
RANGE = "the ledger holds whole dollars from -1099511627775 to 1099511627775"


def as_nobody():
    os.setgid(NOBODY)
    os.setuid(NOBODY)


class LedgerToolTest(unittest.TestCase):
    def setUp(self):
        self.folder = door_driver.temp_folder(prefix="zantivo-tool-")
        os.chmod(self.folder, 0o755)
        self.ledger = os.path.join(self.folder, "pkr.dat")
        self.content = bytes(32) + door_driver.record("Ann Bee", 1000)
        with open(self.ledger, "wb") as f:
            f.write(self.content)
        self.passed = False
        # A copy beside the ledger, so that nobody may run it wherever the
        # build folder lies (a checkout under /root, say).
        self.tool = shutil.copy(TOOL, os.path.join(self.folder, "zantivo-ledger"))

    def tearDown(self):
        if self.passed:
            shutil.rmtree(self.folder, ignore_errors=True)
        else:
            print("kept", self.folder, file=sys.stderr)

    def run_tool(self, args, user=None):
        return subprocess.run([self.tool] + args, capture_output=True, text=True,
                              preexec_fn=as_nobody if user == "nobody" else None)

    def test_failures_get_one_line_and_their_exit_code(self):
        missing = os.path.join(self.folder, "missing.dat")
        fifo = os.path.join(self.folder, "fifo.dat")
        os.mkfifo(fifo)
        locked = os.path.join(self.folder, "locked.dat")  # only its owner may read it
        shutil.copy(self.ledger, locked)
        os.chmod(locked, 0o600)
        as_root = os.geteuid() == 0
        if not as_root:
            os.chmod(locked, 0)
        other = "nobody" if as_root else None
        cases = [
            (["list", missing], None, 1, missing + ": open: No such file or directory"),
            (["export", "csv", missing], None, 1, missing + ": open: No such file or directory"),
            (["export", "json", self.folder], None, 1, self.folder + ": open: not a regular file"),
            (["list", fifo], None, 1, fifo + ": open: not a regular file"),
            (["check", missing], None, 1, missing + ": open: No such file or directory"),
            (["check", "--repair", self.folder], None, 1, self.folder + ": open: Is a directory"),
            (["set", "Ann Bee", "5", missing], None, 1, missing + ": open: No such file or directory"),
            (["list", locked], other, 1, locked + ": open: Permission denied"),
            (["export", "csv", locked], other, 1, locked + ": open: Permission denied"),
            (["set", "Ann Bee", "2000000000000", self.ledger], None, 2, "2000000000000: " + RANGE),
            (["set", "Ann Bee", "9223372036854775807", self.ledger], None, 2,
             "9223372036854775807: " + RANGE),
            (["set", "Ann Bee", "-1099511627776", self.ledger], None, 2, "-1099511627776: " + RANGE),
            (["set", "Ann Bee", "12.5", self.ledger], None, 2, "12.5: " + RANGE),
            (["set", "Ann Bee", "lots", self.ledger], None, 2, "usage: zantivo-ledger"),
            (["set", "Nobody", "5", self.ledger], None, 1, "no account named \"Nobody\" in "),
            (["rename", "Ann Bee", "x" * 26, self.ledger], None, 2, "at most 25 characters"),
        ]
        if as_root:
            # Readable, not writable: the listing works, an edit fails.
            cases.append((["set", "Ann Bee", "5", self.ledger], "nobody", 1,
                          self.ledger + ": open: Permission denied"))
        for args, user, code, message in cases:
            run = self.run_tool(args, user)
            label = " ".join(args) + (" as " + user if user else "")
            self.assertEqual(run.returncode, code, label)
            self.assertEqual(run.stdout, "", label)
            self.assertEqual(len(run.stderr.splitlines()), 1, label + ": " + run.stderr)
            self.assertIn(message, run.stderr, label)
        for path, content in ((self.ledger, self.content), (locked, self.content)):
            with open(path, "rb") as f:
                self.assertEqual(f.read(), content)
        self.passed = True

    def test_reading_needs_only_read_access_and_the_range_is_exact(self):
        os.chmod(self.ledger, 0o444)
        user = "nobody" if os.geteuid() == 0 else None
        listed = self.run_tool(["list", self.ledger], user)
        self.assertEqual((listed.returncode, listed.stdout),
                         (0, "Ann Bee" + " " * 26 + "1000\n"))
        exported = self.run_tool(["export", "json", self.ledger], user)
        self.assertEqual(exported.returncode, 0)
        os.chmod(self.ledger, 0o644)
        for amount in (1099511627775, -1099511627775):
            self.assertEqual(self.run_tool(["set", "Ann Bee", str(amount),
                                            self.ledger]).returncode, 0)
            with open(self.ledger, "rb") as f:
                self.assertEqual(f.read()[32:], door_driver.record("Ann Bee", amount))
        self.assertEqual(self.run_tool(["check", self.ledger]).returncode, 0)
        self.passed = True



class LedgerNamesTest(unittest.TestCase):
    """Names go out in UTF-8 as the characters callers see on a CP437
    screen, and come back to the same bytes: an exported name finds its
    account."""

    def test_names_as_callers_see_them(self):
        folder = door_driver.temp_folder(prefix="zantivo-names-")
        ledger = os.path.join(folder, "pkr.dat")
        with open(ledger, "wb") as f:
            f.write(bytes(32) + door_driver.record("I\xa4igo Pe\xa4a", 1500))

        def tool(*args):
            return subprocess.run([TOOL] + list(args) + [ledger], capture_output=True)

        export = tool("export", "csv")
        self.assertEqual(export.stdout, "record,name,balance\n1,\"Iñigo Peña\",1500\n"
                         .encode())
        self.assertIn('"name": "Iñigo Peña"'.encode(), tool("export", "json").stdout)
        self.assertTrue(tool("list").stdout.startswith("Iñigo Peña ".encode()))
        self.assertEqual(tool("set", "Iñigo Peña", "2250").returncode, 0)
        self.assertEqual(tool("rename", "Iñigo Peña", "Ça va").returncode, 0)
        with open(ledger, "rb") as f:
            self.assertEqual(f.read(), bytes(32) + door_driver.record("\x80a va", 2250))
        refused = tool("rename", "Ça va", "5 €")
        self.assertEqual(refused.returncode, 2)
        self.assertEqual(refused.stderr, "zantivo-ledger: a name: \"€\" (U+20AC) has no "
                         "CP437 form, which the ledger keeps names in\n".encode())
        shutil.rmtree(folder)


class HelpAndVersionTest(unittest.TestCase):
    def test_every_program_answers_and_the_door_starts_no_visit(self):
        for program in ("zantivo", "zantivo-node", "zantivo-console", "zantivo-ledger"):
            path = os.path.join(os.path.dirname(BINARY), program)
            with self.subTest(program):
                # No pkr.cfg here: a visit would fail; --help starts none.
                folder = door_driver.temp_folder(prefix="zantivo-help-")
                run = subprocess.run([path, "--help"], capture_output=True, text=True,
                                     cwd=folder, stdin=subprocess.DEVNULL)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertTrue(run.stdout.startswith("usage: " + program), run.stdout)
                self.assertEqual(run.stderr, "")
                self.assertEqual(os.listdir(folder), [])
                run = subprocess.run([path, "--version"], capture_output=True, text=True,
                                     cwd=folder, stdin=subprocess.DEVNULL)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertRegex(run.stdout, r"^%s \d+\.\d+\n$" % program)
                shutil.rmtree(folder)

if __name__ == "__main__":
    door_driver.main()
