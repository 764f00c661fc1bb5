"""A caller who reads, but slower than any real line (600 bytes a minute,
where 110 bit/s carries 660), through the Bank Balances listing of a
30,000-account ledger: the sysop attaches and ends the visit at any
moment, and left alone the visit ends by itself about a minute after the
caller fell behind. Callers above that pace, on every line, keep it until
their minutes are over."""

import os
import shutil
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import door_driver  # noqa: E402
import fake_clock  # noqa: E402
import stuck_caller  # noqa: E402
from console_wire import ConsoleClient  # noqa: E402
from stuck_caller import NAME, NetworkTcpCaller, PipeCaller, PtyCaller, TcpCaller  # noqa: E402

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "zantivo"
ACCOUNTS = 30000
F5 = 63


class SlowReader:
    """Reads the door's output at `per_minute` bytes a minute of the
    door's clock (`speed` times the real one), in small steps."""

    def __init__(self, read_fd, per_minute, speed=1):
        self.read_fd = read_fd
        self.step = 10
        self.speed = speed
        self.interval = 60.0 / (per_minute / self.step) / speed
        self.stop = threading.Event()
        self.taken = 0
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _take(self):
        """Reads one step; False once the line is gone."""
        try:
            chunk = os.read(self.read_fd, self.step)
        except OSError:
            return False
        self.taken += len(chunk)
        return bool(chunk)

    def _run(self):
        next_read = time.monotonic()
        while not self.stop.is_set() and self._take():
            next_read += self.interval
            self.stop.wait(max(next_read - time.monotonic(), 0))

    def close(self):
        self.stop.set()
        self.thread.join(5)


def slow_listing(test, line, per_minute, speed=1, mode="I", minutes=60, reader=None):
    """A door on `line` (stuck_caller's TcpCaller or PipeCaller) whose
    caller asks for the listing and then reads it at `per_minute`. Returns
    the caller, the reader and the folder."""
    folder = door_driver.make_folder(name=NAME, first=stuck_caller.FIRST, mode=mode,
                                     minutes=minutes)
    test.addCleanup(shutil.rmtree, folder, True)
    stuck_caller.write_long_ledger(folder, ACCOUNTS)
    prefix = []
    if speed != 1:
        prefix = fake_clock.fast_prefix(speed, "2026-12-22 10:00:00")[1:]
    # The sysop's log says how the visit ended.
    prefix = ["env", "ZANTIVO_LOG=" + os.path.join(folder, "zantivo.log")] + prefix
    caller = line(BINARY, folder, command_prefix=prefix)
    test.addCleanup(caller.close)
    door = caller.door
    test.addCleanup(lambda: door.proc.poll() is None and door.proc.kill())
    door_driver.ask_for_balances(door, 30)
    reader = (reader or SlowReader)(door.read_fd, per_minute, speed)
    test.addCleanup(reader.close)
    return caller, reader, folder


def ended_as(folder):
    """The sysop's log's last line, from its event on."""
    with open(os.path.join(folder, "zantivo.log")) as f:
        last = f.read().splitlines()[-1]
    return last[last.index("zantivo: "):]


class SlowReaderTest(unittest.TestCase):
    def test_a_console_attached_mid_listing_sees_it_and_its_f5_ends_the_visit(self):
        # On pipes, which hold 64 KiB: the door waits in the listing, with
        # output it cannot send. (A local socket's queue may take the whole
        # listing, and the door waits at the prompt after it.)
        caller, reader, folder = slow_listing(self, PipeCaller, per_minute=600)
        time.sleep(3.0)
        door = caller.door
        self.assertIsNone(door.proc.poll(), "the door ended before the console came")
        attached = time.monotonic()
        console = ConsoleClient(os.path.join(folder, "console.sock"))
        self.addCleanup(console.close)
        console.wait_for(lambda c: any("Caller " in row for row in c.rows), 5)
        shown = time.monotonic() - attached
        print("\nthe console was shown the listing %.3f s after it attached" % shown,
              file=sys.stderr)
        self.assertLess(shown, 1.0)
        self.assertFalse(any("Press any key" in row for row in console.rows),
                         "the listing did not wait for the caller")
        pressed = time.monotonic()
        console.key(0, F5)
        console.wait_for(lambda c: any("Sysop Interrupt..." in row for row in c.rows), 5)
        code = door.proc.wait(timeout=10)
        print("the door ended %.2f s after F5" % (time.monotonic() - pressed),
              file=sys.stderr)
        self.assertEqual(code, 0)
        self.assertIn("zantivo: visit ends: sysop's F5, 0 hands, bank not loaded",
                      ended_as(folder))

    @fake_clock.needed()
    def test_left_alone_a_reader_slower_than_any_line_is_gone_in_about_a_minute(self):
        # The door's clock runs ten times too fast, the reader's pace with it.
        speed = 10
        # Over TCP the kernel's queue takes the whole listing and the door
        # waits at the prompt after it; on pipes it waits in the listing.
        # On TCP the count moves by 1,152 bytes at that pace (see
        # CallersMinutesTest), so a caller just below it may take two steps
        # in some windows: there the reader is plainly below, at 300.
        doors = []
        # The one that ends first is waited for first, so each is timed.
        for line, per_minute in ((PipeCaller, 600), (TcpCaller, 300)):
            caller, reader, folder = slow_listing(self, line, per_minute=per_minute,
                                                  speed=speed)
            doors.append((line.__name__, caller.door, reader, time.monotonic(), folder))
        fast, _, _ = slow_listing(self, PipeCaller, per_minute=1500, speed=speed)
        started = time.monotonic()
        for label, door, reader, began, folder in doors:
            code = door.proc.wait(timeout=300 / speed)
            self.assertIn("zantivo: visit ends: output deadline, 0 hands, bank not loaded",
                          ended_as(folder), label)
            took = (time.monotonic() - began) * speed
            print("\n%s: gone after %.0f s of the door's clock, "
                  "having taken %d bytes" % (label, took, reader.taken), file=sys.stderr)
            self.assertEqual(code, 0, label)
            # The README: about a minute after the caller fell behind, at
            # most 65 s; what the buffers on the way took at once carries
            # the first seconds, the set-up the rest. On TCP, the window of
            # 106 s and a step's time at 300 bytes a minute.
            self.assertLess(took, 150 if label == "PipeCaller" else 90 + 106 + 230, label)
        # Above the slowest line's pace, the caller keeps the line.
        time.sleep(max(180 / speed - (time.monotonic() - started), 0))
        self.assertIsNone(fast.door.proc.poll(),
                          "1500 bytes a minute ended the visit")


class PausingReader(SlowReader):
    """A reader at `per_minute` who stops the output (XOFF) for the first
    half of every minute of the door's clock, as a caller on a slow line
    reading a page does."""

    def _run(self):
        began = time.monotonic()
        minute = 60.0 / self.speed
        while not self.stop.is_set():
            into = (time.monotonic() - began) % minute
            if into < minute / 2:
                self.stop.wait(minute / 2 - into)
                continue
            if not self._take():
                return
            # Twice the pace while it reads, so the minute's share is kept.
            self.stop.wait(self.interval / 2)


def ledger_bytes(folder):
    with open(os.path.join(folder, "pkr.dat"), "rb") as f:
        return f.read()


@fake_clock.needed()
class CallersMinutesTest(unittest.TestCase):
    # The door's clock runs ten times too fast, the readers' pace with it.
    speed = 10

    def test_the_callers_minutes_end_a_listing_that_waits_for_a_reader_above_the_pace(self):
        # 2 minutes allowed from 10:00:00: over at 10:02:00 of the door's
        # clock, while the listing of 1.2 MB would take a day.
        doors = []
        for line, per_minute in ((PipeCaller, 800), (PipeCaller, 1000), (PtyCaller, 1000)):
            began = time.monotonic()
            caller, reader, folder = slow_listing(self, line, per_minute, self.speed,
                                                  minutes=2)
            doors.append(("%s at %d" % (line.__name__, per_minute), caller.door, began,
                          folder, ledger_bytes(folder)))
        for label, door, began, folder, ledger in doors:
            code = door.proc.wait(timeout=300 / self.speed)
            took = (time.monotonic() - began) * self.speed
            print("\n%s bytes a minute: ended after %.0f s of the door's clock" % (label, took),
                  file=sys.stderr)
            self.assertEqual(code, 0, label)
            self.assertIn("zantivo: visit ends: time over, 0 hands, bank not loaded",
                          ended_as(folder), label)
            # Within a minute of the time running out (and the set-up's
            # seconds at the real pace).
            self.assertLess(took, 120 + 60, label)
            self.assertEqual(ledger_bytes(folder), ledger, label)

    def test_a_slow_line_pausing_half_of_every_minute_is_never_cut(self):
        # 300 bit/s, 2,250 bytes a minute while it reads, half of every
        # minute stopped: a real caller on the slowest modems. On TCP the
        # kernel's queue takes the whole listing and the door waits at the
        # prompt after it, where the keyboard time-out ends the visit; on
        # the others the caller's 3 minutes run out in the listing.
        doors = []
        for line in (TcpCaller, NetworkTcpCaller, PtyCaller, PipeCaller):
            began = time.monotonic()
            caller, reader, folder = slow_listing(self, line, 1125, self.speed, minutes=3,
                                                  reader=PausingReader)
            doors.append((line.__name__, caller.door, began, folder, reader))
        for label, door, began, folder, reader in doors:
            code = door.proc.wait(timeout=600 / self.speed)
            took = (time.monotonic() - began) * self.speed
            print("\n%s at 300 bit/s with pauses: ended after %.0f s of the door's clock, "
                  "having taken %d bytes: %s" % (label, took, reader.taken, ended_as(folder)),
                  file=sys.stderr)
            self.assertEqual(code, 0, label)
            self.assertNotIn("output deadline", ended_as(folder), label)
            self.assertGreater(took, 170, label)

    def test_a_reader_below_the_slowest_line_is_cut_on_every_line(self):
        # 300 bytes a minute. On a pipe the count is exact: cut a minute
        # after it fell behind. On TCP (a peer with a small buffer, whose
        # window opens by 1,152 bytes) and on a pseudo-terminal (3.5 KiB
        # buffers) the count moves in steps: the window is a step's time at
        # 110 bit/s (106 s, 6 minutes for 4 KiB), the caller gets a step's
        # credit, and so is cut within the window and one step's time at
        # his pace (230 s for 1,152 bytes).
        limits = {"PipeCaller": 150, "TcpCaller": 90 + 106 + 230,
                  "PtyCaller": 150 + 373}
        doors = []
        for line in (PipeCaller, TcpCaller, PtyCaller):
            began = time.monotonic()
            caller, reader, folder = slow_listing(self, line, 300, self.speed)
            doors.append((line.__name__, caller.door, began, folder, reader))
        for label, door, began, folder, reader in doors:
            code = door.proc.wait(timeout=900 / self.speed)
            took = (time.monotonic() - began) * self.speed
            print("\n%s at 300 bytes a minute: gone after %.0f s of the door's clock, "
                  "having taken %d bytes" % (label, took, reader.taken), file=sys.stderr)
            self.assertEqual(code, 0, label)
            self.assertIn("zantivo: visit ends: output deadline", ended_as(folder), label)
            self.assertLess(took, limits[label], label)


if __name__ == "__main__":
    door_driver.main()
