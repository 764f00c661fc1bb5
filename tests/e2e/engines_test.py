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
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402
import engine_driver  # noqa: E402
import serve_engine  # noqa: E402

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "zantivo"
LEDGER_TOOL = os.path.join(os.path.dirname(BINARY), "zantivo-ledger")
GUEST = "Telnet Guest"


def ledger(home):
    """Every account of the home's ledger as {name: balance}."""
    listed = subprocess.run([LEDGER_TOOL, "export", "json", os.path.join(home, "pkr.dat")],
                            check=True, capture_output=True, text=True).stdout
    return {a["name"]: a["balance"] for a in json.loads(listed)}


class EngineTests:
    """What every engine must show; a subclass names its engine."""

    engine = None  # engine_driver.inetd, ...

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("the engine runs the launcher as %s, which needs root"
                          % engine_driver.USER)
        self.home = engine_driver.home_for_engine(door_driver.temp_folder(prefix="home-"))
        # A copy of the programs that the engine's user may run.
        launcher = serve_engine.programs(BINARY)
        self.running = type(self).engine(launcher, self.home)
        self.addCleanup(self.running.stop)
        self.port = self.running.port

    def test_two_callers_at_once_keep_both_results(self):
        callers = [engine_driver.Caller(self.port, 2), engine_driver.Caller(self.port, 3)]
        for caller in callers:
            caller.start()
        for caller in callers:
            caller.join(120)
        for caller in callers:
            self.assertIsNone(caller.failure, caller.link and caller.link.output[-300:])

        # Each caller's bytes are the game's alone, from its very first:
        # the negotiation, then the title; no line of any log.
        for caller in callers:
            text = engine_driver.telnet_text(caller.link.output)
            self.assertTrue(text.startswith(b"\r\n\r\n\r\nZANTIVO - "), text[:80])
            self.assertNotIn(b"zantivo-node:", text)
            self.assertNotIn(b"zantivo:", text)
            self.assertTrue(text.rstrip().endswith(b"\r\nZANTIVO"), text[-80:])

        # Both played as the guest, on a balance of 0 (1000 advanced): the
        # ledger holds the results of both.
        results = sum(caller.bank - 1000 for caller in callers)
        self.assertEqual(ledger(self.home), {GUEST: results})

        # The log names the two nodes the callers were given, and how the
        # visits began and ended.
        with open(os.path.join(self.home, "zantivo.log")) as f:
            log = f.read()
        nodes = sorted(set(re.findall(r" node (\d+) pid \d+ .*visit starts", log)))
        self.assertEqual(nodes, ["1", "2"], log)
        self.assertEqual(log.count("visit ends: farewell"), 2, log)
        for node in ("node1", "node2"):
            self.assertTrue(os.path.isdir(os.path.join(self.home, node)))


@unittest.skipUnless(engine_driver.INETD, "openbsd-inetd is not installed")
class InetdTest(EngineTests, unittest.TestCase):
    """openbsd-inetd in the foreground (-d) with the example's telnet line."""
    engine = staticmethod(engine_driver.inetd)


@unittest.skipUnless(engine_driver.XINETD, "xinetd is not installed")
class XinetdTest(EngineTests, unittest.TestCase):
    """xinetd in the foreground (-dontfork) with the example's telnet
    service."""
    engine = staticmethod(engine_driver.xinetd)


@unittest.skipUnless(engine_driver.SOCAT, "socat is not installed")
class SocatTest(EngineTests, unittest.TestCase):
    """socat's quick try as the README gives it, socat run as the user."""
    engine = staticmethod(engine_driver.socat)


if __name__ == "__main__":
    door_driver.main()
