"""zantivo-node --serve telnet: a telnet caller's connection on the
launcher's standard input becomes a door in the lowest free node of the
door home, holding the node's lock, with the node's files written, the log
in the home and a mode the console watches; never as root."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402
import serve_engine  # noqa: E402
from door_driver import wait_until  # noqa: E402
from serve_engine import SocketLink, node_is_live, socket_pair  # noqa: E402

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "zantivo"
NEUTRAL = b"The game cannot start now; the sysop has been told.\r\n"
QUESTION = b"would you like to play another game (Y/N)? "


@unittest.skipUnless(serve_engine.as_root(), "needs root and setpriv to run as another user")
class ServeTelnetTest(unittest.TestCase):
    def setUp(self):
        self.node_program = serve_engine.programs(BINARY)
        self.home = serve_engine.home_for_nobody()
        self.engine = serve_engine.Engine([self.node_program, "--serve", "telnet", self.home])

    def tearDown(self):
        self.engine.close()

    def test_callers_at_once_get_the_lowest_free_nodes_as_the_guest(self):
        with open(os.path.join(self.home, "guest.txt"), "wb") as f:
            f.write(door_driver.caller_line("R", "Service Guest", "Service"))
        first = SocketLink(self.engine.connect())
        first.expect(b"Hello, Service.")
        second = SocketLink(self.engine.connect())
        second.expect(b"Hello, Service.")
        for n in (1, 2):
            node = os.path.join(self.home, "node%d" % n)
            self.assertTrue(node_is_live(node), node)
            with open(os.path.join(node, "pkr.cfg"), "rb") as f:
                self.assertEqual(f.read().split(b"\r\n")[:3], [b"caller.txt", b"I", b"60"])
            with open(os.path.join(node, "caller.txt"), "rb") as f:
                self.assertIn(b"R   Service Guest", f.read())
            self.assertEqual(os.readlink(os.path.join(node, "pkr.dat")), "../pkr.dat")
        # The first caller leaves: the next one takes node 1 again.
        door_driver.visit(first, "Service", 1)
        first.read_to_end()
        first.close()
        wait_until(lambda: not node_is_live(os.path.join(self.home, "node1")),
                   "node 1 stayed held after its caller left")
        third = SocketLink(self.engine.connect())
        third.expect(b"Hello, Service.")
        self.assertFalse(os.path.exists(os.path.join(self.home, "node3")))
        for link in (second, third):
            link.close()
        self.assertEqual(self.engine.wait_for_launches(3), [0, 0, 0])
        log = serve_engine.log_text(os.path.join(self.home, "zantivo.log"))
        self.assertIn("serve: telnet caller, node 2 in " + self.home, log)
        self.assertIn("serve: telnet caller, node 1 in " + self.home, log)
        with open(os.path.join(self.home, "pkr.dat"), "rb") as f:
            self.assertIn(b"Service Guest", f.read())

    def test_without_guest_file_the_caller_is_the_default_guest(self):
        link = SocketLink(self.engine.connect())
        link.expect(b"Hello, Telnet.")
        link.close()


@unittest.skipUnless(serve_engine.as_root(), "needs root and setpriv to run as another user")
class ServeTelnetRefusalTest(unittest.TestCase):
    def setUp(self):
        self.node_program = serve_engine.programs(BINARY)

    def test_refusals_start_no_door_and_exit_1(self):
        home = serve_engine.home_for_nobody()
        missing = os.path.join(home, "not-there")
        cases = [
            # label, command prefix, home, what the log says
            ("as root", [], home, "never as root", NEUTRAL),
            ("no home", serve_engine.AS_NOBODY, missing, "is not a folder", NEUTRAL),
            # The sysop's own command line: no caller to tell.
            ("bad usage", serve_engine.AS_NOBODY, None, "usage: zantivo-node --serve", b""),
        ]
        for n, (label, prefix, where, says, told) in enumerate(cases):
            log = os.path.join(home, "serve-%d.log" % n)
            arguments = ["telnet", where] if where else ["gopher"]
            with socket_pair() as (ours, theirs):
                run = subprocess.run(prefix + [self.node_program, "--serve"] + arguments,
                                     stdin=theirs, stdout=theirs, stderr=subprocess.PIPE,
                                     env=dict(os.environ, ZANTIVO_LOG=log), timeout=30)
                theirs.close()
                ours.settimeout(10)
                self.assertEqual(ours.recv(200), told, label)
            self.assertEqual(run.returncode, 1, label)
            self.assertIn(says, serve_engine.log_text(log), label)
            self.assertEqual([n for n in os.listdir(home) if n.startswith("node")], [], label)




if __name__ == "__main__":
    door_driver.main()
