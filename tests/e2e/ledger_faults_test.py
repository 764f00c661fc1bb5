"""A ledger that cannot be written: on a full file system (a 64 KiB tmpfs
when the test may mount one, and a file-size limit in any case), as a FIFO
and as a link to /dev/null. The caller is told once, plays two hands, the
door ends with 0, the reason is on standard error and the file is as it
was. And a ledger far larger than any record number reaches (a 64 GiB
sparse file): played, listed and checked without reading past its last
record, and never cut."""

import os
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402
import fake_clock  # noqa: E402

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "zantivo"
TOOL = os.path.join(os.path.dirname(BINARY), "zantivo-ledger")
CANNOT_SAVE = b"Your bank balance cannot be saved right now.\r\n"
# 127 accounts and record 0: 4 KiB, one page.
OLD = bytes(32) + b"".join(door_driver.record("Caller %03d" % n, 1000 + n) for n in range(127))


def limit_file_size():
    """In the door's child: writes past 4 KiB fail with EFBIG (the signal
    that would otherwise come with them is ignored, as by a board)."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))


class LedgerFaultsTest(unittest.TestCase):
    def setUp(self):
        self.folder = door_driver.make_folder(name="Newcomer", first="New")
        self.ledger = os.path.join(self.folder, "pkr.dat")
        self.mounted = None
        self.passed = False  # set as each test's last step

    def tearDown(self):
        if self.mounted:
            subprocess.run(["umount", self.mounted], check=False)
        if self.passed:
            shutil.rmtree(self.folder, ignore_errors=True)
        else:
            print("kept", self.folder, file=sys.stderr)

    def play_unsaved(self, told, preexec_fn=None):
        """Two hands folded; returns the door's standard error."""
        with tempfile.TemporaryFile() as errors:
            door = door_driver.Door(BINARY, self.folder, env=fake_clock.fast(), stderr=errors,
                                    preexec_fn=preexec_fn)
            door_driver.visit(door, "New", 2)
            self.assertEqual(door.finish(), 0)
            door.proc.stdin.close()
            door.proc.stdout.close()
            errors.seek(0)
            sysop = errors.read().decode()
        text = door.output
        self.assertIn(told + b"\r\n\r\nNew, your bank balance is only $ 0\r\n", text)
        self.assertEqual(text.count(CANNOT_SAVE), 1)
        self.assertNotIn(b"So, I am openning one for you.", text)
        self.assertTrue(text.endswith(b"\r\n\r\nZANTIVO\r\n\r\n\r\n"))
        return sysop

    def test_full_tmpfs(self):
        mount = os.path.join(self.folder, "full")
        os.mkdir(mount)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mount],
                          stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("cannot mount a tmpfs here (the file-size limit case stands in)")
        self.mounted = mount
        ledger = os.path.join(mount, "pkr.dat")
        with open(ledger, "wb") as f:
            f.write(OLD)
        try:  # fill every other page
            with open(os.path.join(mount, "filler"), "wb", buffering=0) as f:
                while True:
                    f.write(bytes(4096))
        except OSError:
            pass
        os.symlink(ledger, self.ledger)
        told = b"\r\nA bank account in your name was not found.\r\n" + CANNOT_SAVE
        errors = self.play_unsaved(told)
        self.assertIn("cannot look up or open the account of \"Newcomer\": write: "
                      "No space left on device", errors)
        with open(ledger, "rb") as f:
            self.assertEqual(f.read(), OLD)
        self.passed = True

    def test_file_size_limit(self):
        with open(self.ledger, "wb") as f:
            f.write(OLD)
        told = b"\r\nA bank account in your name was not found.\r\n" + CANNOT_SAVE
        errors = self.play_unsaved(told, preexec_fn=limit_file_size)
        self.assertEqual(errors.splitlines(),
                         ["zantivo: pkr.dat: cannot look up or open the account of "
                          "\"Newcomer\": write: File too large"])
        with open(self.ledger, "rb") as f:
            self.assertEqual(f.read(), OLD)
        self.passed = True

    def test_fifo_and_dev_null_link(self):
        for kind in ("fifo", "/dev/null link"):
            if os.path.lexists(self.ledger):
                os.remove(self.ledger)
            if kind == "fifo":
                os.mkfifo(self.ledger)
            else:
                os.symlink("/dev/null", self.ledger)
            errors = self.play_unsaved(b"\r\n\r\n" + CANNOT_SAVE)
            self.assertEqual(errors.splitlines(), [
                "zantivo: pkr.dat: cannot make sure the ledger exists: open: not a regular file",
                "zantivo: pkr.dat: cannot look up or open the account of \"Newcomer\": "
                "open: not a regular file"], kind)
            mode = os.lstat(self.ledger).st_mode
            self.assertTrue(stat.S_ISFIFO(mode) if kind == "fifo" else stat.S_ISLNK(mode), kind)
        self.assertTrue(stat.S_ISCHR(os.stat("/dev/null").st_mode))
        self.passed = True

    def test_a_huge_sparse_ledger_is_read_only_as_far_as_a_record_reaches(self):
        size = 64 << 30
        with open(self.ledger, "wb") as f:
            f.write(bytes(32) + door_driver.record("Newcomer", 2000))
        os.truncate(self.ledger, size)
        if os.stat(self.ledger).st_blocks * 512 >= 1 << 20:
            self.skipTest("the temp folder's file system does not keep files sparse")
        with tempfile.TemporaryFile() as errors:
            door = door_driver.Door(BINARY, self.folder, stderr=errors)
            door_driver.ask_for_balances(door)
            door.expect(b"Press any key to continue...", timeout=30)
            door.send(b" ")
            played = door_driver.play_hands(door, "New", 2)
            self.assertEqual(door.finish(), 0)
            door.proc.stdin.close()
            door.proc.stdout.close()
            errors.seek(0)
            self.assertEqual(errors.read(), b"")
        text = door.output
        # Records 1 to 32767 are listed, the caller's first; no more.
        listing = text[text.index(b"Newcomer"):text.index(b"\r\n\r\n\r\nPress any key")]
        self.assertEqual(listing.count(b"\r\n"), 32766)
        self.assertNotIn(b"So, I am openning one for you.", text)
        self.assertNotIn(CANNOT_SAVE, text)
        self.assertGreaterEqual(played, 1)
        self.assertEqual(os.stat(self.ledger).st_size, size)
        with open(self.ledger, "rb") as f:
            stored = f.read(64)[32:]
        # The balance of the last whole hand, as the caller was shown it (an
        # even hand may leave it at 2000).
        shown = int(re.findall(rb"Your bank: \$ (-?[0-9]+)", text)[-1])
        self.assertEqual(stored, door_driver.record("Newcomer", shown))

        check = subprocess.run([TOOL, "check", self.ledger], capture_output=True, text=True)
        self.assertEqual(check.returncode, 1, check.stderr)
        self.assertEqual(check.stdout.splitlines(), [
            self.ledger + ": 68719476736 bytes, more than the 32768 records (1048576 bytes) "
            "a ledger holds: the 68718428160 bytes after record 32767 are never read"])
        repair = subprocess.run([TOOL, "check", "--repair", self.ledger],
                                capture_output=True, text=True)
        self.assertEqual(repair.returncode, 1, repair.stderr)
        self.assertEqual(repair.stdout.splitlines()[-1],
                         self.ledger + ": repaired all but the bytes after the last record")
        listed = subprocess.run([TOOL, "list", self.ledger], capture_output=True)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        lines = listed.stdout.splitlines()
        self.assertEqual(len(lines), 32767)
        self.assertTrue(lines[0].startswith(b"Newcomer "))
        self.assertEqual(os.stat(self.ledger).st_size, size)
        self.passed = True


if __name__ == "__main__":
    door_driver.main()
