"""The launcher's set-up mistakes beyond one row of the table in
setup_mistakes_test.py: what follows a refusal (a home never made, a drop
file written anew seated again, a node freed once its door has ended, a
future file taken when the sysop says so) and what --check says of the
same mistakes. The real launcher (and, where it starts one, the real door)
runs with the caller on a socket as standard input and output and
standard error a file of the board's."""

import os
import re
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402
import syslog_capture  # noqa: E402

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "zantivo"
LAUNCHER = os.path.join(os.path.dirname(BINARY), "zantivo-node")


def door32(name="Nora Player", node="1"):
    return ("2\r\n-1\r\n38400\r\nTest BBS\r\n1\r\n%s\r\nNora\r\n50\r\n30\r\n1\r\n%s\r\n"
            % (name, node))


class Launch:
    """One run of the launcher: what reached each place."""

    def __init__(self, code, caller, stderr, log, syslog):
        self.code, self.caller, self.stderr = code, caller, stderr
        self.log, self.syslog = log, syslog


class LaunchMistakesTest(unittest.TestCase):
    def setUp(self):
        why = syslog_capture.available()
        if why:
            self.skipTest(why)
        self.top = door_driver.temp_folder(prefix="zantivo-mistake-")
        os.chmod(self.top, 0o777)
        self.home = os.path.join(self.top, "home")
        os.mkdir(self.home)
        os.chmod(self.home, 0o777)
        self.log_path = os.path.join(self.home, "zantivo.log")

    def drop(self, name="door32.sys", text=None, folder=None, ahead=0):
        folder = folder or self.top
        os.makedirs(folder, exist_ok=True)
        # A board writing the file anew gives it a new time: a tick of the
        # file system's clock apart from the last one written here.
        time.sleep(0.02)
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(text or door32())
        if ahead:
            os.utime(path, (time.time() + ahead, time.time() + ahead))
        return path

    def launch(self, arguments, env=None, user=(), cwd=None, hang_up=False):
        """Runs the launcher with the caller on a socket (who has hung up
        already when `hang_up`, for a door that starts); returns a Launch."""
        settings = dict(os.environ)
        for name in ("ZANTIVO_LINE", "ZANTIVO_HOME", "ZANTIVO_LOG", "ZANTIVO_DROP_AGE",
                     "ZANTIVO_DOOR", "ZANTIVO_BULLETIN"):
            settings.pop(name, None)
        settings.update(env or {})
        ours, theirs = socket.socketpair()
        if hang_up:
            ours.shutdown(socket.SHUT_WR)
        errors = os.path.join(self.top, "stderr-%d.txt" % len(os.listdir(self.top)))
        before = os.path.getsize(self.log_path) if os.path.exists(self.log_path) else 0
        with syslog_capture.SyslogCapture() as capture, open(errors, "wb") as stderr:
            run = syslog_capture.run(
                capture, list(user) + [LAUNCHER] + arguments, env=settings,
                stdin=theirs, stdout=theirs, stderr=stderr, cwd=cwd or self.top,
                timeout=60)
            theirs.close()
            syslog = capture.texts("zantivo-node")
        ours.settimeout(5)
        caller = b""
        try:
            while True:
                data = ours.recv(4096)
                if not data:
                    break
                caller += data
        except OSError:
            pass
        ours.close()
        with open(errors, "rb") as f:
            written = f.read().decode("latin-1")
        log = ""
        if os.path.exists(self.log_path):
            with open(self.log_path, "rb") as f:
                log = f.read()[before:].decode("latin-1")
        return Launch(run.returncode, caller, written, log, syslog)

    def assert_refused(self, launch, reason, logged=True):
        """Refused with exit 1: the reason in standard error, the log (when
        it can be written) and syslog, and never to the caller."""
        self.assertEqual(launch.code, 1, launch.stderr)
        self.assertIn("zantivo-node: launch refused: " + reason, launch.stderr)
        if logged:
            self.assertRegex(launch.log, r"node \S+ pid \d+ caller .* zantivo-node: "
                             r"launch refused: " + re.escape(reason))
        self.assertTrue(any("launch refused: " + reason in line for line in launch.syslog),
                        launch.syslog)
        self.assertNotIn(b"refused", launch.caller)
        self.assertNotIn(self.top.encode(), launch.caller)

    def test_a_missing_home_is_never_made(self):
        launch = self.launch([self.drop(), self.home + "oo"])
        self.assert_refused(launch, "DOOR_HOME %soo does not exist" % self.home,
                            logged=False)
        self.assertFalse(os.path.exists(self.home + "oo"))

    def test_a_year_ahead_is_taken_when_the_sysop_says_any(self):
        launch = self.launch([self.drop(ahead=365 * 86400), self.home],
                             {"ZANTIVO_DOOR": "/bin/true", "ZANTIVO_DROP_AGE": "any"})
        self.assertEqual(launch.code, 0, launch.stderr)

    def test_a_relative_drop_file_is_named_from_the_launchers_folder(self):
        # As a board gives it when a placeholder is filled with a number.
        launch = self.launch(["6", self.home])
        self.assert_refused(launch, "cannot read %s: No such file or directory"
                            % os.path.join(self.top, "6"))

    def test_a_drop_file_seats_one_visit(self):
        """A fixed path, and a node folder the board writes in: the file a
        launch read is refused the second time, its caller named as the
        file's, until a board writes it anew."""
        door = {"ZANTIVO_DOOR": "/bin/true"}
        node_folder = os.path.join(self.top, "board", "node1")
        for label, drop, given in (
                ("a fixed path", self.drop(), None),
                ("the node folder", self.drop(folder=node_folder), node_folder)):
            with self.subTest(label):
                first = self.launch([given or drop, self.home], door)
                self.assertEqual(first.code, 0, first.stderr)
                again = self.launch([given or drop, self.home], door)
                self.assert_refused(
                    again, "%s was read for a visit " % drop)
                self.assertIn("no board has written it since: it is what that visit "
                              "left, and would seat its caller, \"Nora Player\"",
                              again.stderr)
                # The refusal names the file's caller, not the one calling.
                self.assertIn("caller - zantivo-node: launch refused", again.log)
                # Written anew, as the board does for the next caller.
                self.drop(folder=os.path.dirname(drop), name=os.path.basename(drop),
                          text=door32("Otto Next"))
                fresh = self.launch([given or drop, self.home], door)
                self.assertEqual(fresh.code, 0, fresh.stderr)
        with open(os.path.join(self.home, "drop-files.seen")) as f:
            self.assertEqual(len(f.read().splitlines()), 4)

    def test_a_live_door_keeps_its_node(self):
        """A fixed drop path and a door still playing on that node: the next
        launch is refused, naming the node, the door's pid and the file."""
        sleeper = os.path.join(self.top, "door.sh")
        with open(sleeper, "w") as f:
            f.write("#!/bin/sh\nexec sleep 60\n")
        os.chmod(sleeper, 0o755)
        settings = dict(os.environ, ZANTIVO_DOOR=sleeper,
                        ZANTIVO_LINE="connect:127.0.0.1:9")
        drop = self.drop()
        playing = subprocess.Popen([LAUNCHER, drop, self.home], env=settings,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(playing.wait)
        self.addCleanup(playing.kill)
        lock = os.path.join(self.home, "node1", "door.lock")
        pid = door_driver.read_when_written(lock, "the door's pid in its lock")
        self.assertEqual(pid, str(playing.pid))
        drop = self.drop(text=door32("Otto Next"))
        launch = self.launch([drop, self.home], {"ZANTIVO_DOOR": "/bin/true"})
        self.assert_refused(launch, "node 1 (%s) has a live door, pid %d, and %s pointed "
                            "there" % (os.path.join(self.home, "node1"), playing.pid, drop))
        # Once it has ended, however it ended, the node is free.
        playing.kill()
        playing.wait()
        launch = self.launch([drop, self.home], {"ZANTIVO_DOOR": "/bin/true"})
        self.assertEqual(launch.code, 0, launch.stderr)

    def test_node_numbers_that_cannot_be_read_are_node_1_with_a_warning(self):
        for node in ("x", "0", "-1", "99999", "../x"):
            with self.subTest(node):
                drop = self.drop(text=door32(node=node))
                check = subprocess.run([LAUNCHER, "--check", drop, self.home],
                                       capture_output=True, text=True,
                                       stdin=subprocess.DEVNULL)
                flat = re.sub(r"\n +", " ", check.stdout)
                self.assertIn("warning: DOOR32.SYS line 11 gives node \"%s\", not a number "
                              "from 1 to 9999, so node 1" % node, flat)
                launch = self.launch([drop, self.home], {"ZANTIVO_DOOR": "/bin/true"})
                self.assertEqual(launch.code, 0, launch.stderr)
                self.assertIn("warning: DOOR32.SYS line 11 gives node", launch.log)
                self.assertEqual(launch.caller, b"")
        self.assertEqual(sorted(os.listdir(self.home)),
                         ["drop-files.seen", "drop-files.seen.lock", "node1",
                          "zantivo.log"])

    def test_a_relative_log_is_one_log(self):
        """The launcher and the door (in node1/) write to the same file."""
        launch = self.launch([self.drop(), self.home], {"ZANTIVO_LOG": "board.log"},
                             hang_up=True)
        self.assertEqual(launch.code, 0, launch.stderr)
        self.assertEqual(launch.stderr, "")
        with open(os.path.join(self.top, "board.log")) as f:
            log = f.read()
        self.assertIn("launch: ", log)
        self.assertRegex(log, r"node 1 pid \d+ caller \"Nora Player\" zantivo: visit starts")
        self.assertFalse(os.path.exists(os.path.join(self.home, "node1", "board.log")))

    def test_check_refuses_what_the_launch_refuses(self):
        for env, text in (({"ZANTIVO_LINE": "connect:127.0.0.1:{srvport}"},
                           "still holds the board's placeholder {srvport}"),
                          ({"ZANTIVO_LINE": "connect:127.0.0.1:99999"},
                           "the port \"99999\" is no number from 1 to 65535")):
            settings = dict(os.environ, **env)
            check = subprocess.run([LAUNCHER, "--check", self.drop(), self.home],
                                   capture_output=True, text=True, env=settings,
                                   stdin=subprocess.DEVNULL)
            self.assertEqual(check.returncode, 1, check.stdout)
            self.assertIn(text, re.sub(r"\n +", " ", check.stdout))
            self.assertTrue(all(len(line) <= 80 or "/" in line
                                for line in check.stdout.splitlines()), check.stdout)


if __name__ == "__main__":
    door_driver.main()
