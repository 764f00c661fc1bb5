"""The sysop's console on a headless node: zantivo-console attaches to a
visit that the launcher started on a socket, watches it at 80x25 in tmux,
chats, detaches and ends it; a console attached during the title ends the
visit there; lists two nodes at once, and names within its time limit the
ones that do not answer; keeps other users out and tells them why; gets in
past connections that never attach; and replaces a socket left by a door
that was killed; offers a socket for each door sharing a folder; and parts
with a console of another version, each side saying so in one line."""

import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402
import fake_clock  # noqa: E402
from console_wire import ConsoleClient, frame  # noqa: E402
from door_driver import Door, wait_until  # noqa: E402
from tmux_driver import Tmux  # noqa: E402

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "zantivo"
TOOLS = os.path.dirname(BINARY)
LAUNCHER = os.path.join(TOOLS, "zantivo-node")
CONSOLE = os.path.join(TOOLS, "zantivo-console")


class ConsoleTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="zantivo-home-")
        self.terminals = []
        self.doors = []

    def tearDown(self):
        for tmux in self.terminals:
            tmux.close()
        for door in self.doors:
            if door.proc.poll() is None:
                door.proc.kill()
                door.proc.wait()
            door.socket.close()

    def launch(self, node, name, minutes=30):
        """A visit on nodeN started as a board would: a drop file naming a
        socket, and the launcher. Returns the door with the caller's end, at
        the first question."""
        # The fast clock: no test here times the door's own pauses.
        env = fake_clock.fast()
        env.pop("ZANTIVO_SCREEN", None)
        env.pop("ZANTIVO_CONSOLE", None)
        door = door_driver.launch_as_board(
            LAUNCHER, self.home, name, node, env, minutes,
            drop=tempfile.mkdtemp(prefix="zantivo-drop-", dir=self.home))
        self.doors.append(door)  # its socket kept open for the visit
        door.expect(b"Do you need to read the directions (Y/N)? ", timeout=20)
        return door

    def to_wager(self, door):
        door.send(b"n")
        door.expect(b"Do you want to see the Bank Balances (Y/N)? ")
        door.send(b"n")
        door.expect(b"Enter your wager $ ")

    def console(self, *arguments, name="console"):
        command = "TERM=xterm-256color %s %s; echo rc=$?; sleep 60" % (
            CONSOLE, " ".join(arguments))
        tmux = Tmux("sh -c '%s'" % command, self.home, name=name)
        self.terminals.append(tmux)
        return tmux

    def node(self, n):
        return os.path.join(self.home, "node%d" % n)

    @door_driver.needs_tools("tmux")
    def test_watch_chat_detach_reattach_and_end_a_visit(self):
        door = self.launch(1, "Alice Smith")
        self.to_wager(door)

        # Attach mid-visit through the door's home: the list, then Enter.
        a = self.console(self.home, name="a")
        listing = a.wait_for("Node to watch [1]")
        self.assertTrue(any(row.startswith("   1  Alice Smith") for row in listing))
        a.keys("Enter")
        screen = a.wait_for("Caller: Alice Smith")
        self.assertEqual(screen[23][4:23], "Caller: Alice Smith")
        self.assertRegex(screen[23][62:76], r"^Time on: \d\d:\d\d$")
        self.assertEqual(screen[24][17:63], "<F5> Exit     <F10> Chat ON     <ESC> Chat OFF")
        self.assertEqual(screen[21].rstrip(), "Enter your wager $")
        self.assertIn("Your Hand:", "\n".join(screen[:21]))
        self.assertIn("this console types   Ctrl-] detaches", screen[22])
        # The bar keeps its PC colours: black on light grey.
        coloured = a.screen(colours=True)[23]
        self.assertIn("30m", coloured)
        self.assertIn("47m", coloured)

        # The caller's answer appears on the sysop's screen.
        door.send(b"1")
        a.wait_for("Enter your wager $ 1")

        # Detaching leaves the visit running.
        a.keys("C-]")
        a.wait_for("detached from node1; the visit goes on")
        a.wait_for("rc=0")
        door.send(b"\x08\r")
        door.expect(b"How many cards do you want (0-")
        self.assertIsNone(door.proc.poll())

        # Re-attach by the node folder and open a chat.
        a = self.console(self.node(1), name="a2")
        a.wait_for("How many cards do you want (0-")
        a.keys("F10")
        door.expect(b"\r\n\r\nChat mode on...\r\n\r\n")
        a.keys("hello caller")
        door.expect(b"hello caller")

        # A second console attached during the chat sees it, and only watches.
        b = self.console(self.node(1), name="b")
        screen = b.wait_for("Chat mode on...")
        self.assertIn("hello caller", "\n".join(screen))
        self.assertIn("watching only: another console types   Ctrl-] detaches", screen[22])
        # And the caller's, on both sides.
        door.send(b"\rhi sysop")
        door.expect(b"hi sysop")
        a.wait_for("hi sysop")
        b.wait_for("hi sysop")
        a.keys("Escape")
        door.expect(b"\r\n\r\nChat mode off...\r\n\r\n")
        b.wait_for("Chat mode off...")
        b.keys("F5")  # a watcher's keys do nothing
        time.sleep(0.5)
        self.assertIsNone(door.proc.poll())
        self.assertNotIn(b"Sysop Interrupt", door.output)

        # When the console that types leaves, the watcher types.
        a.keys("C-]")
        a.wait_for("rc=0")
        b.wait_for("this console types   Ctrl-] detaches")
        b.keys("F5")
        self.assertEqual(door.finish(timeout=20), 0)
        self.assertTrue(door.output.endswith(b"\r\n\r\nSysop Interrupt...\r\n\r\n"))
        b.wait_for("the visit on node1 has ended")
        b.wait_for("rc=0")
        self.assertFalse(os.path.exists(os.path.join(self.node(1), "console.sock")))

    @door_driver.needs_tools("tmux")
    def test_a_console_that_goes_away_or_stops_reading_never_holds_the_visit(self):
        door = self.launch(1, "Alice Smith")
        a = self.console(self.node(1), name="gone")
        a.wait_for("Caller: Alice Smith")
        a.close()  # the sysop's terminal goes away under the console
        self.terminals.remove(a)
        self.to_wager(door)

        # Connections that never attach take every slot: a real console
        # still gets in and types.
        sock = os.path.join(self.node(1), "console.sock")
        idle = []
        for _ in range(16):
            idle.append(socket.socket(socket.AF_UNIX))
            idle[-1].connect(sock)
        # The chat's bells reach the console, though no row changes.
        bells = ConsoleClient(sock)
        bells.wait_for(lambda c: c.role == "T")
        bells.key(0, 68)  # F10
        door.expect(b"Chat mode on...\r\n\r\n")
        bells.wait_for(lambda c: any("Chat mode on..." in row for row in c.rows))
        door.send(b"\x01")  # not printable: a bell
        bells.wait_for(lambda c: c.bells == 1)
        bells.key(27, 1)  # Esc: "Chat mode off...", then one more bell
        bells.wait_for(lambda c: c.bells >= 2)  # the prompt may ring for the 0 too
        bells.close()
        for s in idle:
            s.close()

        # A console that types, then stops reading: the door never waits
        # for it, whatever it falls behind.
        stuck = ConsoleClient(sock)
        stuck.wait_for(lambda c: c.role == "T")
        stuck.key(0, 68)  # F10
        door.expect(b"Chat mode on...\r\n\r\n")
        started = time.monotonic()
        # Each line scrolls the window: some 3.7 KB of rows for the console
        # a line, 1.7 MB in all, past what the socket holds and the door's
        # 1 MiB backlog for a console.
        for n in range(450):
            text = (b"%03d" % n) + b"x" * 73 + b"\r"
            door.send(text)
            door.expect(text[:-1])
        print("34,650 chat keys with a stuck console: %.2f s" % (time.monotonic() - started))
        # It was dropped once it fell a mebibyte behind: what the socket
        # held, and then the end of the stream.
        while True:
            frames = stuck.read_frames(5.0)
            if frames is None:
                break
            self.assertTrue(frames, "neither more screen nor the end")
        stuck.close()
        # The sysop attaches again and ends the chat and the visit.
        again = ConsoleClient(sock)
        again.wait_for(lambda c: c.role == "T")
        again.key(27, 1)  # Esc
        door.expect(b"Chat mode off...\r\n\r\n")
        again.key(0, 63)  # F5
        door.expect(b"Sysop Interrupt...\r\n\r\n")
        self.assertEqual(door.finish(timeout=20), 0)
        again.close()

    def test_a_console_attached_during_the_title_sees_it_and_its_f5_ends_the_visit(self):
        folder = door_driver.make_folder(folder=self.home)
        door = Door(BINARY, folder)
        self.addCleanup(lambda: door.proc.poll() is None and door.proc.kill())
        path = os.path.join(folder, "console.sock")
        wait_until(lambda: os.path.exists(path), "timed out waiting for the console socket", 10)
        console = ConsoleClient(path)
        self.addCleanup(console.close)
        # The title stands on row 24 for three seconds, then the caller's
        # name replaces it.
        console.wait_for(lambda c: "ZANTIVO" in c.rows[23], 2)
        pressed = time.monotonic()
        console.key(0, 63)  # F5
        self.assertEqual(door.finish(), 0)
        print("\nF5 during the title: the door ended %.2f s later (the title "
              "lasts 3 s)" % (time.monotonic() - pressed), file=sys.stderr)
        self.assertEqual(door.output, b"\r\n\r\nSysop Interrupt...\r\n\r\n")

    def test_list_names_two_doors_at_once(self):
        # A home deeper than a socket's address can name.
        self.home = os.path.join(self.home, "board-" + "x" * 60, "doors", "zantivo")
        os.makedirs(self.home)
        self.assertGreater(len(os.path.join(self.node(1), "console.sock")), 108)
        alice = self.launch(1, "Alice Smith", minutes=30)
        bob = self.launch(2, "Bob Jones", minutes=45)
        self.to_wager(alice)
        run = subprocess.run([CONSOLE, "--list", self.home], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        lines = run.stdout.splitlines()
        self.assertEqual(lines[0].split(), ["node", "caller", "time", "on", "left", "bank"])
        self.assertRegex(lines[1], r"^   1  Alice Smith +\d\d:\d\d    (29|30)      1000$")
        self.assertRegex(lines[2], r"^   2  Bob Jones +\d\d:\d\d    (44|45)         -$")
        self.assertEqual(len(lines), 3)
        for door in (alice, bob):
            door.signal()
            self.assertEqual(door.finish(timeout=20), 0)
        run = subprocess.run([CONSOLE, "--list", self.home], capture_output=True, text=True)
        self.assertEqual(run.stdout.splitlines()[1:], [])

    def test_list_names_the_doors_that_do_not_answer_within_its_limit(self):
        alice = self.launch(1, "Alice Smith")
        # node2: a listener whose queue of connections is full; node3: one
        # that takes connections and never answers.
        listeners = []
        for n, queue in ((2, 0), (3, 8)):
            os.makedirs(self.node(n))
            listener = socket.socket(socket.AF_UNIX)
            listener.bind(os.path.join(self.node(n), "console.sock"))
            listener.listen(queue)
            listeners.append(listener)
        waiting = []
        while True:
            client = socket.socket(socket.AF_UNIX)
            client.setblocking(False)
            try:
                client.connect(os.path.join(self.node(2), "console.sock"))
            except BlockingIOError:
                client.close()
                break
            waiting.append(client)
            self.assertLess(len(waiting), 100)
        try:
            started = time.monotonic()
            # The limit guards against a hang only; the time is printed.
            run = subprocess.run([CONSOLE, "--list", self.home], capture_output=True,
                                 text=True, timeout=20)
            print("--list with two doors not answering: %.2f s"
                  % (time.monotonic() - started))
            self.assertEqual(run.returncode, 1, run.stderr)
            lines = run.stdout.splitlines()
            self.assertEqual(len(lines), 2)
            self.assertRegex(lines[1], r"^   1  Alice Smith ")
            self.assertEqual(run.stderr.splitlines(), [
                "zantivo-console: %s: not answering" % os.path.join(self.node(n), "console.sock")
                for n in (2, 3)])
            for arguments in (["--list", self.node(2)], [self.node(2)], [self.node(3)]):
                run = subprocess.run([CONSOLE] + arguments, capture_output=True, text=True,
                                     timeout=20)
                self.assertEqual(run.returncode, 1, arguments)
                self.assertEqual(run.stderr, "zantivo-console: %s: not answering\n"
                                 % os.path.join(arguments[-1], "console.sock"), arguments)
        finally:
            for s in waiting + listeners:
                s.close()
        alice.signal()
        self.assertEqual(alice.finish(timeout=20), 0)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"),
                         "needs root and setpriv to act as another user")
    def test_another_user_cannot_attach(self):
        door = self.launch(1, "Alice Smith")
        sock = os.path.join(self.node(1), "console.sock")
        self.assertEqual(stat.S_IMODE(os.lstat(sock).st_mode), 0o600)
        # Only the socket itself keeps the other user out.
        for folder in (self.home, self.node(1)):
            os.chmod(folder, 0o755)
        # A copy the other user may run wherever the build folder lies.
        tool = shutil.copy(CONSOLE, os.path.join(self.home, "zantivo-console"))
        nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", tool]
        run = subprocess.run(nobody + ["--list", self.node(1)],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr, "zantivo-console: %s: permission denied: run as the "
                         "door's user\n" % sock)
        # Nor does a folder only the door's user may look into hide the
        # visit: the list, the node's list and an attach all say why.
        os.chmod(self.node(1), 0o700)
        for arguments in (["--list", self.home], ["--list", self.node(1)], [self.node(1)],
                          [self.home]):
            run = subprocess.run(nobody + arguments, capture_output=True, text=True,
                                 stdin=subprocess.DEVNULL)
            self.assertEqual(run.returncode, 1, arguments)
            self.assertIn(": permission denied: run as the door's user\n", run.stderr,
                          arguments)
            self.assertNotIn("no visit in play", run.stderr, arguments)
        os.chmod(self.node(1), 0o755)
        # Opened up by mistake, the door still refuses by the peer's user.
        os.chmod(sock, 0o666)
        run = subprocess.run(nobody + ["--list", self.node(1)],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertIn("refused: not the door's user", run.stderr)
        # The door's own user is let in.
        run = subprocess.run([CONSOLE, "--list", self.node(1)], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        door.signal()
        self.assertEqual(door.finish(timeout=20), 0)

    def test_a_stale_socket_is_replaced(self):
        os.makedirs(self.node(1))
        sock = os.path.join(self.node(1), "console.sock")
        stale = socket.socket(socket.AF_UNIX)
        stale.bind(sock)
        stale.close()  # as a killed door leaves it: nobody listens
        run = subprocess.run([CONSOLE, "--list", self.node(1)], capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertIn("no door listening", run.stderr)
        door = self.launch(1, "Alice Smith")
        run = subprocess.run([CONSOLE, "--list", self.node(1)], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("Alice Smith", run.stdout)
        door.proc.kill()  # leaves its socket behind
        door.proc.wait()
        self.assertTrue(os.path.exists(sock))
        door = self.launch(1, "Bob Jones")
        run = subprocess.run([CONSOLE, "--list", self.home], capture_output=True, text=True)
        self.assertIn("Bob Jones", run.stdout)
        door.signal()
        self.assertEqual(door.finish(timeout=20), 0)
        self.assertFalse(os.path.exists(sock))


def quiet_env(**settings):
    env = fake_clock.fast(dict(os.environ, **settings))
    env.pop("ZANTIVO_LINE", None)
    env.pop("ZANTIVO_SCREEN", None)
    env.pop("ZANTIVO_CONSOLE", None)
    return env


def read_until_closed(client, timeout=10.0):
    """Every frame the door sends until it closes the connection."""
    frames = []
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        got = client.read_frames(deadline - time.monotonic())
        if got is None:
            return frames
        frames += got
    raise AssertionError("the door kept the connection open: %r" % frames)


class SharedFolderTest(unittest.TestCase):
    """Doors sharing one folder (the systemd telnet service) each offer a
    socket, console.sock for the first and console.PID.sock for the others,
    even when they start at once; zantivo-console lists and watches each."""

    @door_driver.needs_tools("tmux")
    def test_two_doors_started_at_once_are_both_listed_and_watched(self):
        folder = door_driver.make_folder()
        doors = [Door(BINARY, folder, env=quiet_env()) for _ in range(2)]
        try:
            for door in doors:
                door.expect(b"Do you need to read the directions (Y/N)? ")
            own = "console.%d.sock" % doors[1].proc.pid
            other = "console.%d.sock" % doors[0].proc.pid
            names = sorted(n for n in os.listdir(folder) if n.endswith(".sock"))
            # Which door won console.sock is the race's to decide.
            self.assertIn(names, [sorted(["console.sock", own]),
                                  sorted(["console.sock", other])])
            run = subprocess.run([CONSOLE, "--list", folder], capture_output=True,
                                 text=True, timeout=10)
            self.assertEqual(run.returncode, 0, run.stderr)
            lines = run.stdout.splitlines()
            self.assertEqual(len(lines), 3, run.stdout)
            self.assertRegex(lines[1], r"^   1  Pipe Caller +\d\d:\d\d ")
            self.assertRegex(lines[2], r"^   2  Pipe Caller +\d\d:\d\d ")
            for name in names:
                client = ConsoleClient(os.path.join(folder, name))
                # The status bar (mode X echoes no dialogue locally).
                wait_until(lambda: client.read_frames(0.2) is not None and
                           any("Caller: Pipe Caller" in row for row in client.rows),
                           "timed out waiting for the screen on " + name, 10)
                self.assertEqual(client.role[:1], "T")  # each door its own typist
                client.sock.close()
            # zantivo-console itself: the list, then the second door's visit
            # (console.sock is the first), whose F5 ends that door alone.
            second = doors[0] if other in names else doors[1]
            first = doors[1] if second is doors[0] else doors[0]
            tmux = Tmux("sh -c 'TERM=xterm-256color %s %s; echo rc=$?; sleep 60'"
                        % (CONSOLE, folder), folder, name="shared")
            self.addCleanup(tmux.close)
            tmux.wait_for("Visit to watch [1]")
            tmux.keys("2", "Enter")
            tmux.wait_for("Caller: Pipe Caller")
            tmux.keys("F5")
            self.assertEqual(second.finish(timeout=20), 0)
            self.assertTrue(second.output.endswith(b"\r\n\r\nSysop Interrupt...\r\n\r\n"))
            tmux.wait_for("visit 2 has ended")
            self.assertIsNone(first.proc.poll())
            first.signal()
            self.assertEqual(first.finish(timeout=20), 0)
            # Each door removes its own socket; the lock file stays for the next.
            left = sorted(n for n in os.listdir(folder) if "console" in n)
            self.assertEqual(left, ["console.sock.lock"])
        finally:
            for door in doors:
                if door.proc.poll() is None:
                    door.proc.kill()
                    door.proc.wait()


class ProtocolVersionTest(unittest.TestCase):
    """A console and a door of different versions part at once, each side
    saying why in one line."""

    def test_a_console_of_another_version_is_refused_and_the_log_says_so(self):
        folder = door_driver.make_folder()
        log = os.path.join(folder, "zantivo.log")
        door = Door(BINARY, folder, env=quiet_env(ZANTIVO_LOG=log))
        try:
            door.expect(b"Do you need to read the directions (Y/N)? ")
            path = os.path.join(folder, "console.sock")
            for sent, named in ((b"", "1"), (b"1", "1"), (b"3", "3")):
                client = ConsoleClient(path, attach=False)
                client.sock.sendall(frame(b"A", sent))
                frames = read_until_closed(client)
                self.assertEqual(frames, [(b"N", (
                    "this console speaks protocol version %s, the door version 2: "
                    "use the zantivo-console installed with the door" % named).encode())])
                client.sock.close()
            # The visit goes on, and a console of the door's version watches.
            client = ConsoleClient(path)
            wait_until(lambda: client.read_frames(0.2) is not None and client.role,
                       "timed out waiting for the role", 10)
            client.sock.close()
            door.send(b"n")
            door.expect(b"Do you want to see the Bank Balances (Y/N)? ")
            door.signal()
            self.assertEqual(door.finish(timeout=20), 0)
            with open(log) as f:
                refused = [line for line in f if "protocol version" in line]
            self.assertEqual(len(refused), 3, refused)
            self.assertIn("console socket console.sock: this console speaks protocol "
                          "version 3, the door version 2", refused[2])
        finally:
            if door.proc.poll() is None:
                door.proc.kill()
                door.proc.wait()

    def test_zantivo_console_says_in_one_line_why_a_door_refused_its_version(self):
        # A door of a newer version, played here: it reads the attach frame
        # and refuses it as every versioned door does.
        folder = tempfile.mkdtemp(prefix="zantivo-v-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "console.sock")
        listener = socket.socket(socket.AF_UNIX)
        listener.bind(path)
        listener.listen(1)
        self.addCleanup(listener.close)
        console = subprocess.Popen([CONSOLE, folder], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        listener.settimeout(10)
        connection, _ = listener.accept()
        connection.settimeout(10)
        attach = connection.recv(64)
        self.assertEqual(attach, frame(b"A", b"2"))
        connection.sendall(frame(b"N", b"this console speaks protocol version 2, "
                                 b"the door version 3: use the zantivo-console "
                                 b"installed with the door"))
        connection.close()
        out, err = console.communicate(timeout=10)
        self.assertEqual(console.returncode, 1)
        self.assertEqual(out, "")
        self.assertEqual(err.splitlines(), [
            "zantivo-console: %s: refused: this console speaks protocol version 2, "
            "the door version 3: use the zantivo-console installed with the door" % path])


if __name__ == "__main__":
    door_driver.main()
