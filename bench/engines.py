#!/usr/bin/env python3
"""What the telnet service costs on each engine, beside a baseline measured
in the same run, as one table. As root (the engines run the launcher as
nobody), with openbsd-inetd, xinetd (or its copy unpacked by
scripts/deps.sh) and socat.

    python3 bench/engines.py [--count 1000] [--seconds 30] [BUILD_DIR]
    python3 bench/engines.py --service PORT [--count 1000] [BUILD_DIR]

key to echo     a caller's key to its echo at the wager prompt, the door
                holding the accepted socket itself (inetd, xinetd; systemd
                hands it over the same way), beside a bare echo thread
                measured in turns with it, beside the same door with no
                engine (a socket it connects back to: its own floor), and
                beside socat, which relays every byte through a socket pair
                unless told nofork
start           from connect() until the door runs (its first bytes, the
                telnet negotiation, arrive): the launcher taking a node and
                becoming the door, under each engine
idle            CPU and wake-ups of each engine over SECONDS with no caller

--service PORT measures the key to echo (and the door's floor) and the
start of a telnet service already running on PORT of 127.0.0.1
(scripts/systemd-check.sh runs it against the units in a container).
"""

import argparse
import os
import socket
import shutil
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import door_driver  # noqa: E402
import engine_driver  # noqa: E402
import serve_engine  # noqa: E402
import suite  # noqa: E402
from door_driver import Link  # noqa: E402


def to_wager(port):
    """A caller of the service on `port`, led to the wager prompt; returns
    the connection and its link."""
    connection = socket.create_connection(("127.0.0.1", port), timeout=10)
    connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    link = Link(connection.fileno())
    door_driver.to_wager(link, 30)
    return connection, link


def round_trip_times(link, count):
    """The times of `count` keys to their echoes: a digit, then a
    backspace, which the door erases with backspace-blank-backspace."""
    times = []
    for n in range(count):
        key, echo = (b"1", b"1") if n % 2 == 0 else (b"\x08", b"\x08 \x08")
        started = time.perf_counter()
        link.send(key)
        link.expect(echo)
        times.append(time.perf_counter() - started)
    return times


class EchoThread:
    """The baseline: a thread that echoes each byte back over loopback TCP;
    `link` is the client's end."""

    def __enter__(self):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        self.client = socket.create_connection(self.server.getsockname())
        self.client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.peer, _ = self.server.accept()
        self.thread = threading.Thread(target=self._echo, daemon=True)
        self.thread.start()
        self.link = Link(self.client.fileno())
        return self

    def _echo(self):
        while True:
            data = self.peer.recv(64)
            if not data:
                return
            self.peer.sendall(b"\x08 \x08" if data == b"\x08" else data)

    def __exit__(self, *_):
        self.client.close()
        self.thread.join()
        self.peer.close()
        self.server.close()


def median_and_p99(times):
    times = sorted(times)
    return statistics.median(times), times[int(0.99 * len(times)) - 1]


def in_turns(link, count, blocks=50):
    """The door's key to echo on `link` and the echo thread's, measured in
    turns of count/blocks keys, so that both see the machine's load alike:
    ((median, p99) of the door, of the thread)."""
    door, base = [], []
    with EchoThread() as echo:
        for _ in range(blocks):
            base += round_trip_times(echo.link, count // blocks)
            door += round_trip_times(link, count // blocks)
    return median_and_p99(door), median_and_p99(base)


def key_to_echo(port, count):
    """in_turns() for a caller of the service on `port`."""
    connection, link = to_wager(port)
    try:
        return in_turns(link, count)
    finally:
        connection.close()


def start_times(port, count):
    """Median and 90th percentile, in seconds, from connect() to the door's
    first bytes. Each caller hangs up at once; its door sees that after its
    three seconds of title, so callers come a second apart, within what
    the examples let one address hold at once (4)."""
    times = []
    for _ in range(count):
        started = time.perf_counter()
        connection = socket.create_connection(("127.0.0.1", port), timeout=10)
        connection.settimeout(10)
        if not connection.recv(1):
            raise AssertionError("the service closed the connection")
        times.append(time.perf_counter() - started)
        connection.close()
        time.sleep(1)
    times.sort()
    return statistics.median(times), times[int(0.9 * len(times)) - 1]


def idle(engine, seconds):
    """The engine's share of a core and its wake-ups over `seconds`, no
    caller."""
    time.sleep(0.5)  # past its start
    cpu0, woke0 = suite.cpu_and_switches(engine.proc.pid)
    time.sleep(seconds)
    cpu1, woke1 = suite.cpu_and_switches(engine.proc.pid)
    return (cpu1 - cpu0) / seconds, woke1 - woke0


def engines(build):
    """The engines to measure, each a function of (launcher, home)."""
    found = []
    if engine_driver.INETD:
        found.append(("openbsd-inetd", engine_driver.inetd))
    if engine_driver.XINETD:
        found.append(("xinetd", engine_driver.xinetd))
    if engine_driver.SOCAT:
        found.append(("socat EXEC,nofork", engine_driver.socat))
        found.append(("socat EXEC (relay)", lambda launcher, home:
                      engine_driver.socat(launcher, home, options="")))
    return found


def us(seconds):
    return "%.0f us" % (1e6 * seconds)


def floor(binary, count):
    """The door's own key to echo, no engine at all: the same door on a
    socket it connects back to, as a board hands it one (in_turns())."""
    with suite.door_at_wager(binary) as (_, link):
        return in_turns(link, count)


def ratio(figures):
    (median, p99), (base_median, base_p99) = figures
    return "%s / %s, %.2fx the echo thread's %s / %s" % (
        us(median), us(p99), median / base_median, us(base_median), us(base_p99))


def measure_service(port, count, binary):
    print("key to echo, median / 99th percentile: %s" % ratio(key_to_echo(port, count)))
    print("the door with no engine (connect:): %s" % ratio(floor(binary, count)))
    start_median, start_p90 = start_times(port, 20)
    print("connect until the door runs: median %s, 90th percentile %s"
          % (us(start_median), us(start_p90)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--service", type=int, help="a telnet service already on this port")
    args = parser.parse_args()
    if args.service:
        measure_service(args.service, args.count,
                        os.path.abspath(os.path.join(args.build, "zantivo")))
        return
    if os.geteuid() != 0:
        sys.exit("bench/engines.py: run as root: the engines run the launcher as nobody")

    # The programs' copies and the homes in one folder, removed at the end.
    tempfile.tempdir = tempfile.mkdtemp(prefix="zantivo-bench-")
    os.chmod(tempfile.tempdir, 0o755)
    try:
        table(args)
    finally:
        shutil.rmtree(tempfile.tempdir)


def table(args):
    launcher = serve_engine.programs(os.path.abspath(os.path.join(args.build, "zantivo")))
    rows, starts, idles = [], [], []
    (median, p99), (base_median, base_p99) = floor(
        os.path.join(os.path.dirname(launcher), "zantivo"), args.count)
    rows.append(("key to echo: median / 99th percentile", "no engine (connect:)",
                 "%s / %s" % (us(median), us(p99)),
                 "%.2fx the echo thread's %s / %s"
                 % (median / base_median, us(base_median), us(base_p99))))
    for name, start in engines(args.build):
        home = serve_engine.home_for_nobody()
        with start(launcher, home) as engine:
            share, woke = idle(engine, args.seconds)
            idles.append((name, share, woke))
            (median, p99), (base_median, base_p99) = key_to_echo(engine.port, args.count)
            rows.append(("key to echo: median / 99th percentile", name,
                         "%s / %s" % (us(median), us(p99)),
                         "%.2fx the echo thread's %s / %s"
                         % (median / base_median, us(base_median), us(base_p99))))
            starts.append((name,) + start_times(engine.port, 20))
    for name, median, p90 in starts:
        rows.append(("connect until the door runs: median / 90th percentile", name,
                     "%s / %s" % (us(median), us(p90)), ""))
    for name, share, woke in idles:
        rows.append(("idle, no caller, %.0f s: share of a core / wake-ups" % args.seconds, name,
                     "%.5f%% / %d" % (100 * share, woke), ""))
    widths = [max(len(r[i]) for r in rows) for i in range(3)]
    for row in rows:
        print("%-*s  %-*s  %-*s  %s" % (widths[0], row[0], widths[1], row[1],
                                        widths[2], row[2], row[3]))


if __name__ == "__main__":
    main()
