"""The scores bulletin: zantivo-ledger's bulletin command on a ledger with
ties, damage, a control byte and a debt, and on a league of boards whose
callers share a name; and the bulletins the door keeps current through
the launcher: rewritten by rename after a visit that changed the caller's
balance, untouched after one that did not, the league's when
ZANTIVO_LEAGUE names a boards file."""

import os
import re
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "zantivo"
LAUNCHER = os.path.join(os.path.dirname(BINARY), "zantivo-node")
TOOL = os.path.join(os.path.dirname(BINARY), "zantivo-ledger")

TEXT = (b"                    ZANTIVO  -  Standings by Bank Balance\r\n"
        b"                    =====================================\r\n"
        b"\r\n"
        b"              Place   Name                          Bank balance\r\n"
        b"              -----   -------------------------   --------------\r\n"
        b"                1.    Bob Ray                              12000\r\n"
        b"                2.    Ann Lee                               5000\r\n"
        b"                3.    Di Zu                                 5000\r\n"
        b"                4.    Cy Neg                                -300\r\n")


def tool(*args):
    return subprocess.run([TOOL] + list(args), capture_output=True)


def league(folder, boards):
    """A boards file in `folder` naming each (tag, board folder)."""
    path = os.path.join(folder, "boards")
    with open(path, "w") as f:
        f.write("# the league\n")
        for tag, home in boards:
            f.write("board %s secret %s 127.0.0.1\n" % (tag, home))
    os.chmod(path, 0o600)
    return path


def ledger_in(folder, *accounts):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "pkr.dat"), "wb") as f:
        f.write(bytes(32) + b"".join(door_driver.record(n, b) for n, b in accounts))


class BulletinCommandTest(unittest.TestCase):
    def setUp(self):
        self.folder = door_driver.temp_folder(prefix="zantivo-bulletin-")
        self.ledger = os.path.join(self.folder, "pkr.dat")
        damaged = bytearray(door_driver.record("Old Timer", 99999))
        damaged[0] = 40
        with open(self.ledger, "wb") as f:
            f.write(bytes(32) + door_driver.record("Ann Lee", 5000) +
                    door_driver.record("Bob\x07Ray", 12000) +
                    door_driver.record("Cy Neg", -300) + door_driver.record("Di Zu", 5000) +
                    bytes(damaged) + b"torn")

    def test_text_to_standard_output_with_one_line_for_each_damage(self):
        run = tool("bulletin", "--text", self.ledger)
        self.assertEqual(run.returncode, 0)
        self.assertEqual(run.stdout, TEXT)
        self.assertEqual(run.stderr.decode().splitlines(), [
            "zantivo-ledger: %s: record 5: name length byte 40 (read as 25) (left out)"
            % self.ledger,
            "zantivo-ledger: %s: partial last record of 4 bytes (left out)" % self.ledger])
        top_two = tool("bulletin", "--top", "2", self.ledger)
        self.assertEqual(top_two.stdout, TEXT[:TEXT.index(b"                3.")])

    def test_output_replaces_the_file_whole_in_the_form_its_name_asks_for(self):
        target = os.path.join(self.folder, "zantivo.ans")
        with open(target, "wb") as f:
            f.write(b"old")
        before = os.stat(target).st_ino
        reader = open(target, "rb")  # a board showing the old one meanwhile
        run = tool("bulletin", "--title", "Poker Kings", "--output", target, self.ledger)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(reader.read(), b"old")
        reader.close()
        with open(target, "rb") as f:
            ansi = f.read()
        self.assertNotEqual(os.stat(target).st_ino, before)
        self.assertEqual(os.stat(target).st_mode & 0o777, 0o644)
        self.assertEqual(ansi, tool("bulletin", "--ansi", "--title", "Poker Kings",
                                    self.ledger).stdout)
        self.assertTrue(ansi.startswith(b"\x1b[0m\x1b[2J\x1b[H"))
        self.assertTrue(ansi.endswith(b"\r\n\x1b[0m"))
        self.assertIn(b"Poker Kings", ansi)
        self.assertEqual(sorted(os.listdir(self.folder)), ["pkr.dat", "zantivo.ans"])

    def test_usage_and_write_failures(self):
        for args in (["--top", "0"], ["--top", "x"], ["--ansi", "--text"],
                     ["--ansi-ascii", "--ansi"], ["--title"],
                     ["--output", ""], [self.ledger, self.ledger], ["--wide"]):
            run = tool("bulletin", *args)
            self.assertEqual(run.returncode, 2, args)
            self.assertIn(b"usage: zantivo-ledger", run.stderr)
        missing = os.path.join(self.folder, "none", "z.asc")
        run = tool("bulletin", "--output", missing, self.ledger)
        self.assertEqual(run.returncode, 1)
        self.assertIn(("%s: open: No such file or directory" % missing).encode(),
                      run.stderr)


class LeagueCommandTest(unittest.TestCase):
    def setUp(self):
        self.folder = door_driver.temp_folder(prefix="zantivo-league-")
        self.sync = os.path.join(self.folder, "sync")
        self.wwiv = os.path.join(self.folder, "wwiv")
        ledger_in(self.sync, ("Sam Lee", 700), ("Ann Roe", 0))
        ledger_in(self.wwiv, ("Sam Lee", 900), ("Cy Neg", -40))
        self.boards = league(self.folder, [("SYNC", self.sync), ("WWIV", self.wwiv)])

    def test_every_boards_players_with_their_tags_best_first(self):
        run = tool("bulletin", "--league", self.boards)
        self.assertEqual((run.returncode, run.stderr), (0, b""))
        self.assertEqual(run.stdout.decode().splitlines()[3:], [
            "        Place   Board      Name                          Bank balance",
            "        -----   --------   -------------------------   --------------",
            "          1.    WWIV       Sam Lee                                900",
            "          2.    SYNC       Sam Lee                                700",
            "          3.    SYNC       Ann Roe                                  0",
            "          4.    WWIV       Cy Neg                                 -40"])
        self.assertIn(b"League Standings by Bank Balance", run.stdout)
        ansi = tool("bulletin", "--league", self.boards, "--ansi", "--top", "2").stdout
        self.assertIn(b"WWIV", ansi)
        self.assertNotIn(b"Ann Roe", ansi)

    def test_a_board_that_cannot_be_read_is_left_out_and_said(self):
        os.remove(os.path.join(self.wwiv, "pkr.dat"))
        os.mkdir(os.path.join(self.wwiv, "pkr.dat"))  # not a ledger
        target = os.path.join(self.folder, "league.ans")
        run = tool("bulletin", "--league", self.boards, "--output", target)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr.decode(),
                         "zantivo-ledger: board WWIV: %s/pkr.dat: open: not a regular file"
                         " (left out)\n" % self.wwiv)
        with open(target, "rb") as f:
            shown = f.read()
        self.assertIn(b"SYNC", shown)
        self.assertNotIn(b"WWIV", shown)

        for args in (["--league", self.boards, os.path.join(self.sync, "pkr.dat")],
                     ["--league"], ["--league", ""]):
            self.assertEqual(tool("bulletin", *args).returncode, 2, args)
        missing = os.path.join(self.folder, "none")
        run = tool("bulletin", "--league", missing, "--output", target)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr.decode(),
                         "zantivo-ledger: cannot read %s: No such file or directory\n"
                         % missing)


class KeptCurrentTest(unittest.TestCase):
    def setUp(self):
        self.home = door_driver.temp_folder(prefix="zantivo-home-")
        self.boards = door_driver.temp_folder(prefix="zantivo-menus-")
        with open(os.path.join(self.home, "pkr.dat"), "wb") as f:
            f.write(bytes(32) + door_driver.record("Rich Uncle", 1000000) +
                    door_driver.record("Nora Player", 50000) +
                    door_driver.record("Low Roller", 20))
        self.bulletins = [os.path.join(self.boards, "zantivo.ans"),
                          os.path.join(self.boards, "zantivo.asc")]
        for path in self.bulletins:
            with open(path, "wb") as f:
                f.write(b"old")

    def node_visit(self, hands, **settings):
        """Nora Player's visit on node 1 through the launcher, with
        `settings` added to its environment; with no hands she hangs up at
        the first question. Returns her last bank."""
        env = dict(os.environ, ZANTIVO_BULLETIN=":".join(self.bulletins),
                   ZANTIVO_LOG=os.path.join(self.home, "sysop.log"))
        env.pop("ZANTIVO_LEAGUE", None)
        env.update(settings)
        door = door_driver.launch_as_board(LAUNCHER, self.home, "Nora Player", 1, env)
        ours = door.socket
        door.expect(b"Hello, Nora.", timeout=20)
        door.expect(b"(Y/N)? ")
        if hands == 0:
            ours.shutdown(socket.SHUT_WR)  # the caller hangs up
            self.assertEqual(door.finish(timeout=20), 0)
            self.assertIn(b"Carrier Lost", door.output)
            ours.close()
            return None
        door.send(b"n")
        door.expect(b"(Y/N)? ")
        door.send(b"n")
        door_driver.play_hands(door, "Nora", hands)
        self.assertEqual(door.finish(timeout=20), 0)
        ours.close()
        return int(re.findall(rb"Your bank: \$ (-?\d+)   My bank", door.output)[-1])

    def test_a_visit_that_changed_the_balance_renames_new_bulletins_in(self):
        inodes = [os.stat(path).st_ino for path in self.bulletins]
        bank = self.node_visit(hands=1)  # one hand always moves the balance
        self.assertNotEqual(bank, 50000)
        for path, inode in zip(self.bulletins, inodes):
            self.assertNotEqual(os.stat(path).st_ino, inode, path)
        with open(self.bulletins[1], "rb") as f:
            text = f.read()
        self.assertIn(b"\r\n                2.    Nora Player%s\r\n"
                      % str(bank).encode().rjust(31), text)
        with open(self.bulletins[0], "rb") as f:
            ansi = f.read()
        self.assertIn(b"Nora Player", ansi)
        self.assertIn(str(bank).encode(), ansi)
        self.assertTrue(ansi.endswith(b"\x1b[0m"))
        self.assertEqual(sorted(os.listdir(self.boards)), ["zantivo.ans", "zantivo.asc"])

    def test_with_a_league_the_bulletin_is_every_boards_standings(self):
        other = os.path.join(self.boards, "other")
        ledger_in(other, ("Nora Player", 777), ("Zed", -5))
        boards = league(self.boards, [("HOME", self.home), ("OTHER", other)])
        self.bulletins = [os.path.join(self.boards, "league.txt")]
        bank = self.node_visit(hands=1, ZANTIVO_LEAGUE=boards)
        with open(self.bulletins[0], "rb") as f:
            rows = f.read().decode().splitlines()
        self.assertIn("League Standings by Bank Balance", rows[0])
        self.assertEqual(rows[5:], [
            "          1.    HOME       Rich Uncle                         1000000",
            "          2.    HOME       Nora Player                 %14d" % bank,
            "          3.    OTHER      Nora Player                            777",
            "          4.    HOME       Low Roller                              20",
            "          5.    OTHER      Zed                                     -5"])
        with open(os.path.join(self.home, "sysop.log")) as f:
            self.assertNotIn("bulletin", f.read().replace(BINARY, ""))

    def test_a_visit_that_changed_no_balance_leaves_them_untouched(self):
        before = [os.stat(path) for path in self.bulletins]
        self.node_visit(hands=0)
        for path, stat in zip(self.bulletins, before):
            after = os.stat(path)
            self.assertEqual((after.st_ino, after.st_mtime_ns), (stat.st_ino, stat.st_mtime_ns))
            with open(path, "rb") as f:
                self.assertEqual(f.read(), b"old")

    def test_a_bulletin_that_cannot_be_written_changes_nothing_in_the_visit(self):
        os.chmod(self.boards, 0o555)
        try:
            if os.geteuid() == 0:
                self.bulletins[0] = os.path.join(self.boards, "missing", "zantivo.ans")
            bank = self.node_visit(hands=1)
        finally:
            os.chmod(self.boards, 0o755)
        with open(os.path.join(self.home, "pkr.dat"), "rb") as f:
            self.assertEqual(f.read()[64:96], door_driver.record("Nora Player", bank))
        with open(os.path.join(self.home, "sysop.log")) as f:
            failures = [line for line in f if "the bulletin" in line]
        self.assertEqual(len(failures), 1, failures)
        self.assertIn("cannot write the bulletin %s: open: " % self.bulletins[0], failures[0])


if __name__ == "__main__":
    door_driver.main()
