"""Every signal that would end the door ends it as a hang-up does, on a
pseudo-terminal: exit code 0 and the terminal's settings as they were (and
for a local visit, the screen out of curses' alternate screen); SIGXFSZ and
SIGPIPE are ignored. And on a pseudo-terminal whose reader stops the moment
the door exits, the farewell arrives whole."""

import os
import pty
import select
import shutil
import signal
import sys
import termios
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402
import fake_clock  # noqa: E402
from door_driver import Door, Link  # noqa: E402

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "zantivo"

STOP_SIGNALS = [signal.SIGHUP, signal.SIGTERM, signal.SIGINT, signal.SIGQUIT,
                signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM,
                signal.SIGPROF, signal.SIGXCPU]
IGNORED_SIGNALS = [signal.SIGXFSZ, signal.SIGPIPE]
FAREWELL = (b"Thank-you for playing, Pipe.  Come again soon!\r\n")
ENDING = b"\r\n\r\nZANTIVO\r\n\r\n\r\n"


class PtyDoor:
    """The door with a pseudo-terminal as its standard input and output, in
    the cooked mode a terminal starts in; on a fast clock (fake_clock.fast)
    for a test that waits for none of the door's own times."""

    def __init__(self, local=False, fast=False):
        connection = "L" if local else "R"
        self.folder = door_driver.make_folder(connection=connection)
        master, self.slave = pty.openpty()
        self.before = termios.tcgetattr(self.slave)
        env = dict(os.environ, TERM="xterm-256color")
        env.pop("ZANTIVO_LINE", None)
        if fast:
            env = fake_clock.fast(env)
        self.door = Door(BINARY, self.folder, env=env, stdin=self.slave,
                         stdout=self.slave)
        self.door.talk_over(Link(master))

    def drained_output(self):
        """All the door wrote, once it has exited (our copy of the slave
        keeps the terminal open, so there is no end of file)."""
        while select.select([self.door.read_fd], [], [], 0.2)[0]:
            self.door.output += os.read(self.door.read_fd, 65536)
        return self.door.output

    def settings(self):
        return termios.tcgetattr(self.slave)

    def close(self):
        if self.door.proc.poll() is None:
            self.door.proc.kill()
            self.door.proc.wait()
        for fd in (self.slave, self.door.read_fd):
            try:
                os.close(fd)
            except OSError:
                pass
        shutil.rmtree(self.folder, ignore_errors=True)


class StopSignalTableTest(unittest.TestCase):
    def doors(self, local):
        doors = [PtyDoor(local, fast=True) for _ in STOP_SIGNALS]
        for d in doors:
            self.addCleanup(d.close)
        # A local visit draws with curses: the words arrive among cursor
        # movements, so look for one word of the first question.
        for d in doors:
            d.door.expect(b"directions" if local else b"(Y/N)? ", 15)
        return doors

    def check_table(self, local):
        failures = []
        for number, d in zip(STOP_SIGNALS, self.doors(local)):
            d.door.signal(number)
            try:
                code = d.door.proc.wait(timeout=10)
            except Exception:
                code = "still running"
            label = signal.Signals(number).name
            if code != 0:
                failures.append("%s: exit %s" % (label, code))
            elif d.settings() != d.before:
                failures.append("%s: terminal settings changed" % label)
            elif local:
                out = d.drained_output()
                if out.rfind(b"\x1b[?1049l") < out.rfind(b"\x1b[?1049h"):
                    failures.append("%s: left in the alternate screen" % label)
        self.assertEqual(failures, [])

    def test_each_stop_signal_on_a_remote_visit(self):
        self.check_table(local=False)

    def test_each_stop_signal_on_a_local_visit(self):
        self.check_table(local=True)

    def test_ignored_signals_leave_the_visit_playing(self):
        for number in IGNORED_SIGNALS:
            d = PtyDoor(fast=True)
            self.addCleanup(d.close)
            d.door.expect(b"(Y/N)? ", 15)
            d.door.signal(number)
            d.door.send(b"n")
            d.door.expect(b"Do you want to see the Bank Balances (Y/N)? ")
            d.door.signal(signal.SIGTERM)
            self.assertEqual(d.door.proc.wait(timeout=10), 0, number)
            self.assertEqual(d.settings(), d.before, number)


class FarewellTest(unittest.TestCase):
    """Some boards read the door's pseudo-terminal only while the door runs,
    as this reader does: between reads it looks whether the door has
    exited, and then stops."""

    RUNS = 20

    def one_run(self, results, n):
        d = PtyDoor()
        try:
            door = d.door
            door_driver.visit(door, "Pipe", 1, timeout=30)
            master = door.read_fd
            while door.proc.poll() is None:
                ready, _, _ = select.select([master], [], [], 0.01)
                if ready:
                    try:
                        door.output += os.read(master, 64)
                    except OSError:
                        break
            results[n] = door.output[door.seen:]
        finally:
            d.close()

    def test_the_farewell_arrives_whole_when_the_reader_stops_at_exit(self):
        results = [None] * self.RUNS
        door_driver.at_once(self.one_run, [(results, n) for n in range(self.RUNS)])
        whole = sum(1 for r in results if r and FAREWELL in r and r.endswith(ENDING))
        print("\nfarewell whole in %d of %d runs" % (whole, self.RUNS), file=sys.stderr)
        self.assertEqual(whole, self.RUNS, [r[-80:] if r else r for r in results])


if __name__ == "__main__":
    door_driver.main()
