"""zantivo-node --serve rlogin: RLogin callers sent by boards, admitted by
the boards file (tag, secret and address), each playing on his board's
ledger under the name the opening gave; everything else refused before a
door starts."""

import fcntl
import os
import pty
import pwd
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402
import serve_engine  # noqa: E402
from door_driver import wait_until  # noqa: E402
from serve_engine import SocketLink, node_is_live, socket_pair  # noqa: E402

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "zantivo"
LEDGER_TOOL = os.path.join(os.path.dirname(BINARY), "zantivo-ledger")
REFUSED = b"This door server does not take this call.\r\n"
FULL = b"Every place of this door is taken: call again in a while.\r\n"
BANK = re.compile(rb"Your bank: \$ (-?\d+)   My bank: \$ -?\d+\r\n")


def window_record(rows, columns):
    return b"\xff\xff\x73\x73" + struct.pack(">HHHH", rows, columns, 0, 0)


def opening(client_user, server_user, terminal):
    return b"\0" + client_user + b"\0" + server_user + b"\0" + terminal + b"\0"


class Server:
    """A boards file of `boards` (tag, secret, addresses, extra), each with a
    folder of its own unless `shared`, and an engine running --serve rlogin
    on it, listening on `host`."""

    def __init__(self, boards, host="127.0.0.1", lines=(), fast=True):
        self.program = serve_engine.programs(BINARY)
        self.folders = {}
        self.root = serve_engine.home_for_nobody()
        text = ""
        for tag, secret, addresses, extra, *shared in boards:
            # A board's folder is its own, or one it shares (a league's).
            name = shared[0] if shared else tag.lower()
            folder = os.path.join(self.root, name)
            if not os.path.isdir(folder):
                os.mkdir(folder)
                serve_engine.home_for_nobody(folder)
            self.folders[tag] = folder
            text += "board %s %s %s %s %s\n" % (tag, secret, folder, addresses, extra)
        self.log = os.path.join(self.root, "server.log")
        text += "log %s\n" % self.log
        text += "".join(line + "\n" for line in lines)
        self.boards_file = os.path.join(door_driver.temp_folder(prefix="etc-"), "boards")
        os.chmod(os.path.dirname(self.boards_file), 0o755)
        with open(self.boards_file, "w") as f:
            f.write(text)
        os.chmod(self.boards_file, 0o640)
        os.chown(self.boards_file, 0, serve_engine.NOBODY)
        self.engine = serve_engine.Engine(
            [self.program, "--serve", "rlogin", self.boards_file], host=host, fast=fast)

    def call(self, client_user, server_user, terminal=b"xtrn=zantivo/115200", source=None):
        s = self.engine.connect(source)
        s.sendall(opening(client_user, server_user, terminal))
        return SocketLink(s)

    def close(self):
        self.engine.close()

    def nodes(self, tag):
        return sorted(n for n in os.listdir(self.folders[tag]) if n.startswith("node"))

    def server_log(self):
        return serve_engine.log_text(self.log)

    def door_log(self, tag):
        return serve_engine.log_text(os.path.join(self.folders[tag], "zantivo.log"))

    def balances(self, tag):
        """The ledger tool's listing of the board's pkr.dat."""
        run = subprocess.run([LEDGER_TOOL, "list", os.path.join(self.folders[tag], "pkr.dat")],
                             capture_output=True, text=True, timeout=30)
        return run.stdout


def accepted(link):
    """Reads the urgent byte by which the server asks for the window, then
    its NUL. The urgent byte first: a read in the stream past it would drop
    it (as the door's first output would, read along with the NUL)."""
    ready = select.select([], [], [link.sock], 30)[2]
    assert ready, "no urgent data came"
    urgent = link.sock.recv(1, socket.MSG_OOB)
    link.expect(b"\0")
    return urgent


def greeted(server, user, secret):
    """A call the server takes: its window asked for and the door's
    greeting read. `user` is "[TAG]First Last"."""
    link = server.call(user, secret)
    accepted(link)
    link.expect(b"Hello, %s." % user.split(b"]", 1)[1].split()[0])
    return link


def turned_away(server, user, secret):
    """All that a call the server does not take is told, to the end."""
    link = server.call(user, secret)
    link.read_to_end()
    return link.output


def play(link, first, hands):
    """A whole visit: returns the bank the caller was last shown."""
    door_driver.visit(link, first, hands, timeout=60)
    link.read_to_end(timeout=60)
    return int(BANK.findall(link.output)[-1])


@unittest.skipUnless(serve_engine.as_root(), "needs root and setpriv to run as another user")
class RLoginVisitTest(unittest.TestCase):
    def setUp(self):
        self.server = Server([("ABC", "s3cret", "127.0.0.1", ""),
                              ("XYZ", "other", "127.0.0.1", "")],
                             lines=["door zantivo", "door poker2"])

    def tearDown(self):
        self.server.close()

    def test_both_orders_of_name_and_secret_with_a_window_change(self):
        # Name first, as DoorParty's connector sends it; the window comes
        # after the server asks, and changes mid-visit split in two.
        ann = self.server.call(b"[ABC]Ann Bee", b"s3cret", b"xtrn=zantivo/115200")
        self.assertEqual(accepted(ann), b"\x80")
        ann.send(window_record(25, 80))
        ann.expect(b"Hello, Ann.")
        ann.expect(b"Do you need to read the directions (Y/N)? ")
        record = window_record(50, 132)
        ann.send(record[:5])
        time.sleep(0.2)  # its other half in another read
        ann.send(record[5:] + b"n")
        ann.seen = 0
        ann_bank = play(ann, "Ann", 2)
        # Secret first, as SyncTERM sends it, to the other door code.
        cy = self.server.call(b"other", b"[XYZ]Cy Dee", b"xtrn=poker2/38400")
        accepted(cy)
        cy_bank = play(cy, "Cy", 1)
        self.assertEqual(self.server.engine.wait_for_launches(2), [0, 0])
        self.assertNotIn(b"\xff\xff\x73\x73", ann.output)
        # The ledger keeps a balance as the bank less the starting $1000.
        self.assertRegex(self.server.balances("ABC"), r"^Ann Bee +%d\n$" % (ann_bank - 1000))
        self.assertRegex(self.server.balances("XYZ"), r"^Cy Dee +%d\n$" % (cy_bank - 1000))
        log = self.server.door_log("ABC")
        self.assertIn("the caller's window: 80 columns, 25 rows", log)
        self.assertIn("the caller's window: 132 columns, 50 rows", log)
        self.assertIn("serve: rlogin caller, node 1 in " + self.server.folders["ABC"], log)
        with open(os.path.join(self.server.folders["ABC"], "node1", "pkr.cfg"), "rb") as f:
            self.assertEqual(f.read().split(b"\r\n")[1], b"I")
        self.assertIn("rlogin call from 127.0.0.1: board XYZ, door poker2",
                      self.server.server_log())

    def test_two_boards_whose_callers_share_a_name_keep_separate_balances(self):
        banks = {}
        for tag, secret, hands in (("ABC", b"s3cret", 1), ("XYZ", b"other", 3)):
            link = self.server.call(b"[" + tag.encode() + b"]Sam Lee", secret)
            accepted(link)
            banks[tag] = play(link, "Sam", hands)
        self.server.engine.wait_for_launches(2)
        for tag in ("ABC", "XYZ"):
            accounts = dict(door_driver.accounts(
                os.path.join(self.server.folders[tag], "pkr.dat")))
            self.assertEqual(accounts, {"Sam Lee": door_driver.record("Sam Lee",
                                                                      banks[tag] - 1000)})

    def test_a_hang_up_frees_the_node(self):
        link = greeted(self.server, b"[ABC]Ann Bee", b"s3cret")
        node = os.path.join(self.server.folders["ABC"], "node1")
        self.assertTrue(node_is_live(node))
        link.close()
        wait_until(lambda: not node_is_live(node), "the node stayed held after a hang-up")
        self.assertEqual(self.server.engine.wait_for_launches(1), [0])


@unittest.skipUnless(serve_engine.as_root(), "needs root and setpriv to run as another user")
class RLoginLoadTest(unittest.TestCase):
    def test_fifty_callers_at_once_across_three_boards(self):
        boards = [("ONE", "pw1", "127.0.0.1", ""), ("TWO", "pw2", "127.0.0.1", ""),
                  ("THREE", "pw3", "127.0.0.1", "")]
        server = Server(boards)
        self.addCleanup(server.close)
        results = {}

        def caller(n):
            tag, secret = boards[n % 3][:2]
            # Names repeat across boards: each board's account is its own.
            name = "Player %02d" % (n // 3)
            key = (tag, name)
            try:
                link = server.call(("[%s]%s" % (tag, name)).encode(), secret.encode())
                accepted(link)
                results[key] = play(link, "Player", 2 + n % 3)
                link.close()
            except (AssertionError, OSError) as failure:
                results[key] = "failed: %r" % failure

        door_driver.at_once(caller, [(n,) for n in range(50)])
        self.assertEqual([r for r in results.values() if isinstance(r, str)], [])
        self.assertEqual(server.engine.wait_for_launches(50, timeout=120), [0] * 50)
        for tag, *_ in boards:
            expected = {name: door_driver.record(name, bank - 1000)
                        for (t, name), bank in results.items() if t == tag}
            ledger = os.path.join(server.folders[tag], "pkr.dat")
            self.assertEqual(dict(door_driver.accounts(ledger)), expected, tag)
            # Every node is free again.
            for node in server.nodes(tag):
                self.assertFalse(node_is_live(os.path.join(server.folders[tag], node)))

    def test_bounds_per_board_and_in_all(self):
        server = Server([("ABC", "a", "127.0.0.1", "callers=1"),
                         ("XYZ", "x", "127.0.0.1", ""),
                         ("QRS", "q", "127.0.0.1", "")], lines=["callers 2"])
        self.addCleanup(server.close)
        first = greeted(server, b"[ABC]One", b"a")
        # ABC has its one place taken; XYZ still has its own.
        self.assertEqual(turned_away(server, b"[ABC]Two", b"a"), b"\0" + FULL)
        third = greeted(server, b"[XYZ]Three", b"x")
        # Two callers in all: QRS's share is left, but the server is full.
        self.assertEqual(turned_away(server, b"[QRS]Four", b"q"), b"\0" + FULL)
        log = server.server_log()
        self.assertIn("refused: board ABC has all its 1 places taken", log)
        self.assertIn("refused: all 2 places of the server are taken", log)
        self.assertEqual(server.nodes("QRS"), [])
        # A place given back is taken again.
        first.close()
        wait_until(lambda: not node_is_live(os.path.join(server.folders["ABC"], "node1")),
                   "node 1 stayed held")
        fifth = greeted(server, b"[QRS]Five", b"q")
        for link in (third, fifth):
            link.close()

    def test_a_league_passes_its_bulletin_and_file_to_the_door(self):
        bulletin = os.path.join(door_driver.temp_folder(prefix="league-"), "league.txt")
        server = Server([("ABC", "a", "127.0.0.1", "", "league"),
                         ("XYZ", "x", "127.0.0.1", "", "league")],
                        lines=["league " + bulletin])
        self.addCleanup(server.close)
        link = greeted(server, b"[XYZ]Lea", b"x")
        node = os.path.join(server.folders["XYZ"], "node1")
        with open(os.path.join(node, "door.lock")) as f:
            pid, note = f.read().split(" ", 1)
        self.assertEqual(note, "rlogin board=XYZ\n")
        with open("/proc/%s/environ" % pid, "rb") as f:
            environment = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if v)
        self.assertEqual(environment[b"ZANTIVO_BULLETIN"], bulletin.encode())
        self.assertEqual(environment[b"ZANTIVO_LEAGUE"], server.boards_file.encode())
        self.assertEqual(environment[b"ZANTIVO_LINE"], b"rlogin")
        self.assertEqual(server.folders["ABC"], server.folders["XYZ"])
        link.close()


@unittest.skipUnless(serve_engine.as_root(), "needs root and setpriv to run as another user")
class RealRLoginClientTest(unittest.TestCase):
    """Debian's RLogin clients in a pseudo-terminal of 100 x 30. Each sends
    the local user's name as the client user and -l's as the server user,
    and $TERM/speed as the terminal type; netkit's -i names the local user,
    so it sends the secret first, as SyncTERM does."""

    def setUp(self):
        self.local_user = pwd.getpwuid(os.getuid()).pw_name
        self.server = Server([("RSH", self.local_user, "127.0.0.1", ""),
                              ("NET", "s3cret", "127.0.0.1", "")])
        self.client_pid = None

    def tearDown(self):
        if self.client_pid:
            os.kill(self.client_pid, signal.SIGKILL)
            os.waitpid(self.client_pid, 0)
        self.server.close()

    def visit_through(self, command, tag, name, window_told=True):
        self.client_pid, master = pty.fork()
        if self.client_pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
            os.environ["TERM"] = "xtrn=zantivo"
            os.execvp(command[0], command)
        bank = play(door_driver.Link(master), name.split()[0], 2)
        self.assertRegex(self.server.balances(tag), r"^%s +%d\n$" % (name, bank - 1000))
        if window_told:
            self.assertIn("the caller's window: 100 columns, 30 rows",
                          self.server.door_log(tag))
        self.assertIn("rlogin call from 127.0.0.1: board %s, door zantivo, terminal "
                      "xtrn=zantivo" % tag, self.server.server_log())

    @door_driver.needs_tools("rsh-redone-rlogin")
    def test_a_whole_visit_through_rsh_redone(self):
        self.visit_through(["rsh-redone-rlogin", "-4", "-p", str(self.server.engine.port),
                            "-l", "[RSH]Real Client", "127.0.0.1"], "RSH", "Real Client")

    @door_driver.needs_tools("netkit-rlogin")
    def test_a_whole_visit_through_netkit_with_the_secret_first(self):
        # netkit's client misses the server's urgent request for the window
        # when it comes before the client has set up its handler for it (now
        # and then under load), and then never sends its size: the visit
        # plays the same, so only the visit is asked of it.
        self.visit_through(["netkit-rlogin", "-8", "-E", "-i", "s3cret", "-p",
                            str(self.server.engine.port), "-l", "[NET]Kit Caller",
                            "127.0.0.1"], "NET", "Kit Caller", window_told=False)


@unittest.skipUnless(serve_engine.as_root(), "needs root and setpriv to run as another user")
class RLoginRefusalTest(unittest.TestCase):
    def setUp(self):
        self.server = Server([("ABC", "s3cret", "127.0.0.1", "")])

    def tearDown(self):
        self.server.close()

    def test_each_refusal_has_its_line_and_starts_no_door(self):
        cases = [
            ("wrong secret", (b"[ABC]Ann", b"s3creX"), None, "board ABC: wrong secret"),
            ("unknown tag", (b"[QQQ]Ann", b"s3cret"), None, 'no board has the tag "QQQ"'),
            ("foreign address", (b"[ABC]Ann", b"s3cret"), "127.0.0.3",
             "board ABC: the address 127.0.0.3 is not one the board calls from"),
            ("control bytes", (b"[ABC]Ann\x1b[2J", b"s3cret"), None,
             "board ABC: the name holds the control byte 0x1b"),
            ("no door of that code", (b"[ABC]Ann", b"s3cret", b"xtrn=doom/9600"), None,
             'board ABC: the terminal type asks for the door "doom", which this server '
             'does not offer'),
        ]
        for n, (label, fields, source, says) in enumerate(cases):
            link = self.server.call(*fields, source=source)
            link.expect(b"\0" + REFUSED)
            link.read_to_end()
            self.assertNotIn(b"ABC", link.output, label)
            self.assertEqual(self.server.engine.wait_for_launches(n + 1)[n], 1, label)
            self.assertIn("rlogin call from %s refused: %s" % (source or "127.0.0.1", says),
                          self.server.server_log(), label)
        self.assertNotIn("s3creX", self.server.server_log())
        self.assertEqual(self.server.nodes("ABC"), [])

    def test_a_folder_the_server_cannot_write_is_told_and_logged(self):
        folder = self.server.folders["ABC"]
        os.chown(folder, 0, 0)
        told = turned_away(self.server, b"[ABC]Ann", b"s3cret")
        self.assertTrue(told.endswith(
            b"The game cannot start now; the sysop has been told.\r\n"), told)
        self.assertEqual(self.server.engine.wait_for_launches(1), [1])
        # The board's own log cannot be written either: the reason goes to
        # standard error, the journal under systemd.
        self.server.engine.stderr.flush()
        with open(self.server.engine.stderr.name) as f:
            self.assertIn("serve refused: cannot make %s/node1: Permission denied" % folder,
                          f.read())

    def test_a_boards_file_others_may_write_is_refused(self):
        os.chmod(self.server.boards_file, 0o660)
        link = SocketLink(self.server.engine.connect())
        link.read_to_end()
        self.assertEqual(self.server.engine.wait_for_launches(1), [1])
        # Standard error, since the file's own log line is not taken: it is
        # the engine's here (the journal under systemd).
        self.server.engine.stderr.flush()
        with open(self.server.engine.stderr.name) as f:
            self.assertIn("may be written by others than its owner (mode 660)", f.read())
        self.assertEqual(self.server.nodes("ABC"), [])

    def test_started_as_root_it_refuses_in_the_servers_log(self):
        with socket_pair() as (ours, theirs):
            run = subprocess.run([self.server.program, "--serve", "rlogin",
                                  self.server.boards_file],
                                 stdin=theirs, stdout=theirs, stderr=subprocess.DEVNULL,
                                 timeout=30)
            told = ours.recv(200)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(told, b"\0The game cannot start now; the sysop has been told.\r\n")
        self.assertIn("never as root", self.server.server_log())
        self.assertEqual(self.server.nodes("ABC"), [])

    def test_slow_and_half_openings_are_closed(self):
        half = self.server.engine.connect()
        half.sendall(b"\0[ABC]Ann\0s3c")  # and nothing more
        silent = self.server.engine.connect()
        codes = self.server.engine.wait_for_launches(2)
        self.assertEqual(codes, [1, 1])
        for s in (half, silent):
            link = SocketLink(s)
            link.read_to_end()
            self.assertEqual(link.output, b"\0" + REFUSED)
        self.assertEqual(self.server.server_log().count(
            "refused: no whole RLogin opening within 5 s"), 2)
        self.assertEqual(self.server.nodes("ABC"), [])
        gone = self.server.engine.connect()
        gone.sendall(b"\0[ABC]Ann\0")
        gone.close()
        self.server.engine.wait_for_launches(3)
        self.assertIn("the connection closed during the RLogin opening",
                      self.server.server_log())


if __name__ == "__main__":
    door_driver.main()
