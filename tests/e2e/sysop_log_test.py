"""The sysop's log, against the real door: each failure a sysop must fix is
one line on standard error (a file here) and the same line in the file
ZANTIVO_LOG names, with one neutral line to the caller and exit code 0; what goes to the caller's
own terminal holds the game's texts only; a visit's start and end are in the
file; many doors share one file without mixing their lines; the file is
kept to its bound; and a log that cannot be written changes nothing."""

import os
import re
import shutil
import signal
import subprocess
import sys
import pty
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402
import fake_clock  # noqa: E402
from door_driver import Door, Link  # noqa: E402

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "zantivo"
LEDGER_TOOL = os.path.join(os.path.dirname(BINARY), "zantivo-ledger")
NOBODY = 65534
# time, node, process, caller, then what standard error says
LINE = re.compile(r'^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\S+) pid (\d+) '
                  r'caller (-|"[^"]*") (zantivo: .*)$')


def read_log(path):
    with open(path, encoding="latin-1") as f:
        return f.read().splitlines()


def told_visit(test, folder, settings, hands=1, preexec_fn=None, binary=BINARY):
    """Plays `hands` hands with `settings` added to the environment and
    standard error a file; returns what the caller was sent and the lines
    on standard error."""
    with tempfile.TemporaryFile() as errors:
        door = Door(binary, folder, stderr=errors, preexec_fn=preexec_fn,
                    env=fake_clock.fast(dict(os.environ, **settings)))
        test.assertEqual(door_driver.visit(door, "Pipe", hands), hands)
        test.assertEqual(door.finish(), 0)
        errors.seek(0)
        return door.output, errors.read().decode().splitlines()


class FailureLinesTest(unittest.TestCase):
    """One row per failure: exit 0, nothing to the caller, one line on
    standard error naming the cause, and that line in the log."""

    def run_door(self, folder, env_changes, stdin=subprocess.PIPE, pass_fds=()):
        log = os.path.join(door_driver.temp_folder(), "zantivo.log")
        env = dict(os.environ, ZANTIVO_LOG=log, ZANTIVO_NODE="7")
        env.pop("ZANTIVO_LINE", None)
        env.update(env_changes)
        # Standard error is a file, as a board's own log is: a pipe may be
        # copied to the caller and is not written.
        with tempfile.TemporaryFile() as errors:
            run = subprocess.run(door_driver.EMULATOR + [BINARY], cwd=folder, env=env,
                                 stdin=stdin, stdout=subprocess.PIPE,
                                 stderr=errors, timeout=30, pass_fds=pass_fds)
            errors.seek(0)
            run.stderr = errors.read()
        return run, (read_log(log) if os.path.exists(log) else [])

    def test_each_failure(self):
        port = door_driver.free_port()
        folder = door_driver.make_folder(name="Row Caller", first="Row")
        empty = door_driver.temp_folder()
        bad_figure = door_driver.make_folder()
        with open(os.path.join(bad_figure, "pkr.cfg"), "wb") as f:
            f.write(b"caller.txt\r\nX\r\nsixty\r\n1\r\n\r\n")
        no_caller = door_driver.make_folder()
        os.remove(os.path.join(no_caller, "caller.txt"))
        local = door_driver.make_folder(connection="L")
        rows = [
            ("wrong folder", empty, {},
             "zantivo: set-up: cannot read %s/pkr.cfg: No such file or directory" % empty),
            ("bad figure", bad_figure, {},
             'zantivo: pkr.cfg line 3: minutes allowed is not a whole number from -32768 '
             'to 32767: "sixty"'),
            ("no caller file", no_caller, {},
             "zantivo: set-up: caller file (pkr.cfg line 1): cannot read %s/caller.txt: "
             "No such file or directory" % no_caller),
            ("misspelt line", folder, {"ZANTIVO_LINE": "conect:127.0.0.1:%d" % port},
             "zantivo: caller's line ZANTIVO_LINE=conect:127.0.0.1:%d: unknown kind "
             "(stdio, telnet, socket:N, connect:HOST:PORT, unix:PATH, serial or "
             "serial:DEVICE)" % port),
            ("nobody listens", folder, {"ZANTIVO_LINE": "connect:127.0.0.1:%d" % port},
             "zantivo: caller's line ZANTIVO_LINE=connect:127.0.0.1:%d: Connection refused"
             % port),
            ("no such socket", folder, {"ZANTIVO_LINE": "unix:/nonexistent/door.sock"},
             "zantivo: caller's line ZANTIVO_LINE=unix:/nonexistent/door.sock: No such "
             "file or directory"),
            ("handle not open", folder, {"ZANTIVO_LINE": "socket:57"},
             "zantivo: caller's line ZANTIVO_LINE=socket:57: handle 57 is not open"),
            ("handle not a socket", folder, {"ZANTIVO_LINE": "socket:0"},
             "zantivo: caller's line ZANTIVO_LINE=socket:0: handle 0 is not a socket"),
            ("no serial device", folder, {"ZANTIVO_LINE": "serial:/dev/ttyNOPE"},
             "zantivo: caller's line ZANTIVO_LINE=serial:/dev/ttyNOPE: /dev/ttyNOPE: No "
             "such file or directory"),
            ("not a serial device", folder, {"ZANTIVO_LINE": "serial:/dev/null"},
             "zantivo: caller's line ZANTIVO_LINE=serial:/dev/null: /dev/null: not a "
             "serial line (Inappropriate ioctl for device)"),
            ("local, no terminal", local, {},
             "zantivo: local visit: no terminal: standard output is not a terminal"),
        ]
        for label, where, env, line in rows:
            with self.subTest(label):
                run, log = self.run_door(where, env)
                self.assertEqual(run.returncode, 0)
                # The caller is told that much, without the cause.
                self.assertEqual(run.stdout, b"The game cannot start now; the sysop has "
                                 b"been told.\r\n")
                self.assertEqual(run.stderr.decode().splitlines(), [line])
                self.assertEqual(len(log), 1, log)
                match = LINE.match(log[0])
                self.assertTrue(match, log[0])
                self.assertEqual(match.group(1), "7")
                self.assertEqual(match.group(4), line)

    def test_a_visit_goes_on_without_what_the_sysop_watches(self):
        # A console socket that cannot be offered and a sysop's terminal that
        # cannot be opened are told; the caller plays all the same.
        folder = door_driver.make_folder()
        open(os.path.join(folder, "console.sock"), "w").close()
        log = os.path.join(folder, "zantivo.log")
        _, said = told_visit(self, folder, dict(ZANTIVO_LOG=log,
                                                ZANTIVO_CONSOLE="/nonexistent/tty"))
        self.assertEqual(said, [
            "zantivo: console socket console.sock: not offered: the name is taken "
            "(another door's console, or not a socket)",
            "zantivo: local screen ZANTIVO_CONSOLE=/nonexistent/tty: No such file or "
            "directory"])
        events = [LINE.match(line).group(4) for line in read_log(log)]
        self.assertEqual(events[:2], said)
        self.assertTrue(events[2].startswith("zantivo: visit starts: remote on stdio"))
        self.assertTrue(events[3].startswith("zantivo: visit ends: farewell, 1 hand"))

    def test_the_sysops_terminal_is_named_by_its_new_setting_first(self):
        # ZANTIVO_CONSOLE is the old name of ZANTIVO_SCREEN (read above):
        # with both set, the new one is opened and named.
        folder = door_driver.make_folder()
        _, said = told_visit(self, folder, dict(ZANTIVO_SCREEN="/nonexistent/new",
                                                ZANTIVO_CONSOLE="/nonexistent/old"))
        self.assertEqual(said, [
            "zantivo: local screen ZANTIVO_SCREEN=/nonexistent/new: No such file or "
            "directory"])


class CallersTerminalTest(unittest.TestCase):
    """A standard-I/O door on a pseudo-terminal that is also its standard
    error, as many boards start one: a ledger that cannot be written is
    told in the log only."""

    def test_only_the_game_reaches_the_caller(self):
        folder = door_driver.make_folder(name="Tty Caller", first="Tty")
        os.mkdir(os.path.join(folder, "pkr.dat"))  # a folder: cannot be opened
        log = os.path.join(folder, "zantivo.log")
        master, slave = pty.openpty()
        door = Door(BINARY, folder, stdin=slave, stdout=slave, stderr=slave,
                    env=fake_clock.fast(dict(os.environ, ZANTIVO_LOG=log)))
        os.close(slave)
        door.talk_over(Link(master))
        door_driver.visit(door, "Tty", 1)
        door.expect(b"ZANTIVO\r\n\r\n\r\n")
        self.assertEqual(door.proc.wait(timeout=10), 0)
        self.assertIn(b"Your bank balance cannot be saved right now.", door.output)
        self.assertNotIn(b"zantivo:", door.output)
        self.assertNotIn(b"pkr.dat", door.output)
        events = [LINE.match(line).group(4) for line in read_log(log)]
        self.assertEqual(
            [e for e in events if "pkr.dat" in e],
            ["zantivo: pkr.dat: cannot make sure the ledger exists: open: Is a "
             "directory",
             'zantivo: pkr.dat: cannot look up or open the account of "Tty Caller": '
             "open: Is a directory"])
        os.close(master)


class SharedLogTest(unittest.TestCase):
    def test_many_doors_end_at_once_in_whole_lines(self):
        home = door_driver.temp_folder()
        log = os.path.join(home, "zantivo.log")
        doors = []
        for node in range(1, 17):
            folder = door_driver.make_folder(name="Caller %02d" % node, first="C%d" % node)
            doors.append(Door(BINARY, folder, env=fake_clock.fast(dict(
                os.environ, ZANTIVO_LOG=log, ZANTIVO_NODE=str(node)))))
        for door in doors:
            door.expect(b"Do you need to read the directions (Y/N)? ")
        for door in doors:
            door.hang_up()
        for door in doors:
            self.assertEqual(door.finish(), 0)
        lines = read_log(log)
        self.assertEqual(len(lines), 32, lines)
        seen = {}
        for line in lines:
            match = LINE.match(line)
            self.assertTrue(match, line)
            node, caller, said = match.group(1), match.group(3), match.group(4)
            self.assertEqual(caller, '"Caller %02d"' % int(node))
            seen.setdefault(node, []).append(said)
        self.assertEqual(sorted(seen, key=int), [str(n) for n in range(1, 17)])
        for node, said in seen.items():
            self.assertEqual(said, ["zantivo: visit starts: remote on stdio, 60 minutes "
                                    "allowed",
                                    "zantivo: visit ends: carrier lost, 0 hands, bank "
                                    "not loaded"], node)

    def test_a_full_log_is_renamed_and_a_new_one_begun(self):
        home = door_driver.temp_folder()
        log = os.path.join(home, "zantivo.log")
        with open(log, "wb") as f:
            f.write(b"x" * (1024 * 1024 - 10) + b"\n")
        with open(log + ".1", "wb") as f:
            f.write(b"the log before\n")
        run = subprocess.run(door_driver.EMULATOR + [BINARY], cwd=home,
                             env=dict(os.environ, ZANTIVO_LOG=log),
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        self.assertEqual(run.returncode, 0)
        self.assertEqual(os.path.getsize(log + ".1"), 1024 * 1024 - 9)
        lines = read_log(log)
        self.assertEqual(len(lines), 1)
        self.assertIn("cannot read %s/pkr.cfg" % home, lines[0])


class UnwritableLogTest(unittest.TestCase):
    def play(self, log, folder, preexec_fn=None, binary=BINARY):
        return told_visit(self, folder, dict(ZANTIVO_LOG=log), 2, preexec_fn, binary)

    def test_a_log_that_cannot_be_written_changes_nothing(self):
        plain = door_driver.make_folder()
        expected, said = self.play(os.path.join(plain, "zantivo.log"), plain)
        self.assertEqual(said, [])
        folder = door_driver.make_folder()
        blocked = os.path.join(folder, "caller.txt", "zantivo.log")  # not a folder
        output, said = self.play(blocked, folder)
        self.assertEqual(said, ["zantivo: log %s: cannot write: Not a directory" % blocked])
        # The same dialogue as with a log, but for the deal.
        strip = lambda text: re.sub(rb"[0-9]+|Your Hand:.*?\r\n|.*Hand:.*\r\n", b"", text)
        self.assertEqual(len(strip(output).splitlines()), len(strip(expected).splitlines()))
        self.assertIn(b"Thank-you for playing, Pipe.", output)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"),
                         "needs root to play as another user")
    def test_a_log_folder_the_door_may_not_write(self):
        folder = door_driver.make_folder()
        os.chmod(folder, 0o777)
        binary = os.path.join(folder, "zantivo")
        shutil.copy(BINARY, binary)
        locked = door_driver.temp_folder()
        os.chmod(locked, 0o555)

        def as_nobody():
            os.setgid(NOBODY)
            os.setuid(NOBODY)

        log = os.path.join(locked, "zantivo.log")
        output, said = self.play(log, folder, preexec_fn=as_nobody, binary=binary)
        self.assertEqual(said, ["zantivo: log %s: cannot write: Permission denied" % log])
        self.assertIn(b"Thank-you for playing, Pipe.", output)
        self.assertFalse(os.path.exists(log))

class VisitEndTest(unittest.TestCase):
    """How a visit's end is logged: the balance the ledger holds, a hang-up
    on a terminal, and a visit the board killed."""

    def door(self, folder, log, **kwargs):
        env = dict(os.environ, ZANTIVO_LOG=log, ZANTIVO_NODE="4")
        env.pop("ZANTIVO_LINE", None)
        return Door(BINARY, folder, env=env, **kwargs)

    def test_the_end_line_gives_the_balance_the_ledger_tool_lists(self):
        cases = [
            # label, balance before (None: a new caller), hands, hang up in the first
            ("a hang-up in the first hand", 1075, 1, True),
            ("a farewell", 2500, 2, False),
            ("a new caller", None, 2, False),
        ]
        for label, before, hands, hang_up in cases:
            with self.subTest(label):
                folder = door_driver.make_folder(name="Nora Player", first="Nora")
                if before is not None:
                    with open(os.path.join(folder, "pkr.dat"), "wb") as f:
                        f.write(bytes(32) + door_driver.record("Nora Player", before))
                log = os.path.join(folder, "zantivo.log")
                door = self.door(folder, log)
                door.expect(b"Do you need to read the directions (Y/N)? ")
                door.send(b"nn")
                in_a_hand = before is None
                if hang_up:
                    # The ante is taken: the caller sees it gone, the ledger not.
                    seen = door.expect_any([b"Enter your wager $ ", b"How many cards do you "
                                            b"want (0-", b"play another game (Y/N)? "])
                    in_a_hand = not seen.startswith(b"play another")
                    door.hang_up()
                else:
                    door_driver.play_hands(door, "Nora", hands)
                self.assertEqual(door.finish(), 0)
                listed = subprocess.run(
                    door_driver.EMULATOR + [LEDGER_TOOL, "list", os.path.join(folder, "pkr.dat")],
                    capture_output=True, text=True, check=True).stdout.split()
                end = [line for line in read_log(log) if "visit ends:" in line][-1]
                found = re.search(r"balance (-?\d+) at start, (-?\d+) at end", end)
                self.assertTrue(found, end)
                self.assertEqual(found.group(2), listed[-1], end)
                if in_a_hand:
                    # What the caller was shown differs: named as such.
                    self.assertIn("; bank shown ", end)

    def test_a_visit_killed_without_a_word_is_told_at_the_next_start(self):
        folder = door_driver.make_folder(name="Kay Killed", first="Kay")
        log = os.path.join(folder, "zantivo.log")
        killed = self.door(folder, log)
        killed.expect(b"Do you need to read the directions (Y/N)? ")
        killed.proc.kill()
        killed.proc.wait()
        door = self.door(folder, log)
        door.expect(b"Do you need to read the directions (Y/N)? ")
        door.hang_up()
        self.assertEqual(door.finish(), 0)
        events = [LINE.match(line) for line in read_log(log)]
        said = [(int(e.group(2)), e.group(4)) for e in events]
        self.assertEqual([pid for pid, _ in said],
                         [killed.proc.pid, door.proc.pid, door.proc.pid, door.proc.pid])
        self.assertRegex(said[1][1], r'^zantivo: an earlier visit ended without a word '
                         r'\(killed, or the machine stopped\): pid %d, started '
                         r'\d{4}-\d\d-\d\d \d\d:\d\d:\d\d, caller "Kay Killed"$'
                         % killed.proc.pid)
        self.assertTrue(said[2][1].startswith("zantivo: visit starts:"))
        self.assertTrue(said[3][1].startswith("zantivo: visit ends: carrier lost"))
        # Told once: the mark is gone with the visit that told it.
        self.assertEqual([n for n in os.listdir(folder) if n.startswith("zantivo-visit-")], [])

    def test_sighup_on_a_terminal_line_is_the_callers_hang_up(self):
        for line, ending in (("pty", "carrier lost (SIGHUP)"), ("pipe", "stop signal SIGHUP")):
            with self.subTest(line):
                folder = door_driver.make_folder()
                log = os.path.join(folder, "zantivo.log")
                if line == "pty":
                    master, slave = pty.openpty()
                    door = self.door(folder, log, stdin=slave, stdout=slave)
                    os.close(slave)
                    door.talk_over(Link(master))
                else:
                    door = self.door(folder, log)
                door.expect(b"Do you need to read the directions (Y/N)? ")
                door.signal(signal.SIGHUP)
                self.assertEqual(door.proc.wait(timeout=10), 0)
                if line == "pty":
                    os.close(master)
                end = read_log(log)[-1]
                self.assertIn("zantivo: visit ends: %s, 0 hands" % ending, end)


class FullDiskTest(unittest.TestCase):
    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"),
                         "needs root to mount a small file system")
    def test_a_line_cut_by_a_full_disk_leaves_the_next_one_whole(self):
        # A two-page file system: the log fills most of one page, a filler
        # the other, so the door's line is cut where the page ends; with the
        # filler gone, the next door's line starts a line of its own.
        top = door_driver.temp_folder()
        empty = os.path.join(top, "empty")
        disk = os.path.join(top, "disk")
        os.mkdir(empty)
        os.mkdir(disk)
        script = r"""
set -e
mount -t tmpfs -o size=8k tmpfs "$1"
head -c 4000 /dev/zero | tr '\0' x > "$1/zantivo.log"; echo >> "$1/zantivo.log"
head -c 4096 /dev/zero > "$1/filler" || true
ZANTIVO_LOG="$1/zantivo.log" "$2" < /dev/null > /dev/null 2>&1
rm "$1/filler"
ZANTIVO_LOG="$1/zantivo.log" "$2" < /dev/null > /dev/null 2>&1
cat "$1/zantivo.log"
"""
        run = subprocess.run(["unshare", "--mount", "--", "sh", "-c", script, "sh", disk,
                              " ".join(door_driver.EMULATOR + [BINARY])],
                             cwd=empty, capture_output=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = run.stdout.decode("latin-1").splitlines()
        self.assertEqual(len(lines), 3, lines)
        self.assertEqual(lines[0], "x" * 4000)
        # The cut line: the start of one like the next.
        self.assertTrue(lines[1].startswith("20"), lines[1])
        self.assertFalse(lines[1].endswith("directory"), lines[1])
        match = LINE.match(lines[2])
        self.assertTrue(match, lines[2])
        self.assertEqual(match.group(4), "zantivo: set-up: cannot read %s/pkr.cfg: No such "
                         "file or directory" % empty)


if __name__ == "__main__":
    door_driver.main()
