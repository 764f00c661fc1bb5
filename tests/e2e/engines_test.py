"""The door server on the engines a system already runs: openbsd-inetd in
the foreground and xinetd, each given the example file the package
installs with only its port, its user and its paths put in, and socat's
quick try. Two telnet
callers at once: both play whole visits, every result is in the ledger,
each caller gets only the game's bytes, and the log names both nodes.

The engines start the launcher as another user (the launcher refuses
root), so these tests need root; they are skipped without it or without
the engine."""

import json
import os
import re
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402
import engine_driver  # noqa: E402
import serve_engine  # noqa: E402
from door_driver import Link  # noqa: E402

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "zantivo"
LEDGER_TOOL = os.path.join(os.path.dirname(BINARY), "zantivo-ledger")
DIST = os.path.join(os.path.dirname(__file__), "..", "..", "dist")
GUEST = "Telnet Guest"


def ledger(home):
    """Every account of the home's ledger as {name: balance}."""
    listed = subprocess.run([LEDGER_TOOL, "export", "json", os.path.join(home, "pkr.dat")],
                            check=True, capture_output=True, text=True).stdout
    return {a["name"]: a["balance"] for a in json.loads(listed)}


class EngineTests:
    """What every engine must show, for the telnet service and the RLogin
    one; a subclass names its engine."""

    engine = None  # engine_driver.inetd, ...

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("the engine runs the launcher as %s, which needs root"
                          % engine_driver.USER)
        # A copy of the programs that the engine's user may run.
        self.launcher = serve_engine.programs(BINARY)

    def serve(self, place, service):
        running = type(self).engine(self.launcher, place, service)
        self.addCleanup(running.stop)
        return running.port

    def play_together(self, callers):
        for caller in callers:
            caller.start()
        for caller in callers:
            caller.join(120)
        for caller in callers:
            self.assertIsNone(caller.failure, caller.link and caller.link.output[-300:])
        # Each caller's bytes are the game's alone, from its very first
        # (after the negotiation or the server's answer): no line of a log.
        for caller in callers:
            text = caller.game_text()
            self.assertTrue(text.startswith(b"\r\n\r\n\r\nZANTIVO - "), text[:80])
            self.assertNotIn(b"zantivo-node:", text)
            self.assertNotIn(b"zantivo:", text)
            self.assertTrue(text.rstrip().endswith(b"\r\nZANTIVO"), text[-80:])

    def assert_two_nodes_logged(self, log_path):
        """The log names the two nodes the callers were given, and how both
        visits began and ended."""
        with open(log_path) as f:
            log = f.read()
        nodes = sorted(set(re.findall(r" node (\d+) pid \d+ .*visit starts", log)))
        self.assertEqual(nodes, ["1", "2"], log)
        self.assertEqual(log.count("visit ends: farewell"), 2, log)

    def test_two_telnet_callers_at_once_keep_both_results(self):
        home = engine_driver.home_for_engine(door_driver.temp_folder(prefix="home-"))
        port = self.serve(home, "telnet")
        callers = [engine_driver.Caller(port, 2), engine_driver.Caller(port, 3)]
        self.play_together(callers)
        # Both played as the guest, on a balance of 0 (1000 advanced): the
        # ledger holds the results of both.
        results = sum(caller.bank - 1000 for caller in callers)
        self.assertEqual(ledger(home), {GUEST: results})
        self.assert_two_nodes_logged(os.path.join(home, "zantivo.log"))

    def test_two_rlogin_callers_at_once_and_a_wrong_secret(self):
        folder = engine_driver.home_for_engine(door_driver.temp_folder(prefix="abc-"))
        etc = door_driver.temp_folder(prefix="etc-")
        os.chmod(etc, 0o755)
        boards = os.path.join(etc, "boards")
        with open(boards, "w") as f:
            f.write("board ABC s3cret %s 127.0.0.1\nlog %s/server.log\n" % (folder, folder))
        os.chmod(boards, 0o640)  # the engine's user reads it through its group
        os.chown(boards, 0, engine_driver.user_ids()[1])
        port = self.serve(boards, "rlogin")

        # Name first and secret first: each on his own account.
        ann = engine_driver.Caller(port, 2, engine_driver.rlogin_opening(b"[ABC]Ann Bee",
                                                                         b"s3cret"), "Ann")
        cy = engine_driver.Caller(port, 3, engine_driver.rlogin_opening(b"s3cret",
                                                                        b"[ABC]Cy Dee"), "Cy")
        self.play_together([ann, cy])
        self.assertEqual(ledger(folder), {"Ann Bee": ann.bank - 1000, "Cy Dee": cy.bank - 1000})
        self.assert_two_nodes_logged(os.path.join(folder, "zantivo.log"))

        # A wrong secret is told so in a line, and no door starts.
        with socket.create_connection(("127.0.0.1", port), timeout=10) as wrong:
            wrong.sendall(engine_driver.rlogin_opening(b"[ABC]Eve", b"guess"))
            link = Link(wrong.fileno())
            link.read_to_end(10)
        self.assertEqual(link.output, b"\0This door server does not take this call.\r\n")
        self.assertEqual(sorted(n for n in os.listdir(folder) if n.startswith("node")),
                         ["node1", "node2"])


@unittest.skipUnless(engine_driver.INETD, door_driver.MISSING_TOOL + "openbsd-inetd")
class InetdTest(EngineTests, unittest.TestCase):
    """openbsd-inetd in the foreground (-d) with the example's lines."""
    engine = staticmethod(engine_driver.inetd)


@unittest.skipUnless(engine_driver.XINETD, door_driver.MISSING_TOOL + "xinetd")
class XinetdTest(EngineTests, unittest.TestCase):
    """xinetd in the foreground (-dontfork) with the example's services."""
    engine = staticmethod(engine_driver.xinetd)


@door_driver.needs_tools("socat")
class SocatTest(EngineTests, unittest.TestCase):
    """socat's quick try as the README gives it, run as the user."""
    engine = staticmethod(engine_driver.socat)


@door_driver.needs_tools("systemd-analyze")
class SystemdUnitsTest(unittest.TestCase):
    """The units as systemd reads them (scripts/systemd-check.sh runs them
    under systemd itself): a key it does not know or a value it refuses is
    a word on standard error, which it otherwise ignores."""

    def test_systemd_reads_the_units_without_a_word(self):
        folder = door_driver.temp_folder(prefix="units-")
        build = os.path.dirname(BINARY)
        for name in os.listdir(DIST):
            if name.endswith((".socket", ".service.in")):
                with open(os.path.join(DIST, name)) as f:
                    text = f.read().replace("@ZANTIVO_BIN@", build)
                with open(os.path.join(folder, name.replace(".in", "")), "w") as f:
                    f.write(text)
        sockets = sorted(n for n in os.listdir(folder) if n.endswith(".socket"))
        self.assertEqual(sockets, ["zantivo-rlogin.socket", "zantivo.socket"])
        checked = subprocess.run(["systemd-analyze", "verify", "--man=no"] +
                                 [os.path.join(folder, n) for n in sockets],
                                 capture_output=True, text=True, timeout=60)
        self.assertEqual((checked.returncode, checked.stderr), (0, ""))


if __name__ == "__main__":
    door_driver.main()
