#!/usr/bin/env python3
"""The figures that matter to a board, each beside a baseline measured in
the same run, as one table.

    python3 bench/suite.py [--seconds 60] [BUILD_DIR]

idle cost    CPU and wake-ups of a door waiting at a prompt, beside a loop
             that polls without sleeping
density      how many idle doors fit in 1% of one core, and the memory of
             each: what it alone holds (Private_Dirty), its share of what
             it maps (Pss), beside the resident figure that counts shared
             libraries whole
latency      a caller's key to its echo over a loopback socket, and a
             sysop's key from an attached console to the console's screen
output       bytes and write calls for a whole visit
stuck        memory of a door whose caller stops reading, beside an idle door
engine       the evaluation of all hands, and whole hands a second
"""

import argparse
import contextlib
import json
import os
import re
import socket
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import door_driver  # noqa: E402
import stuck_caller  # noqa: E402
from console_wire import ConsoleClient  # noqa: E402
from door_driver import Door, Link  # noqa: E402

BUSY_LOOP = ("import select, sys\n"
             "while True:\n"
             "    select.select([sys.stdin], [], [], 0)\n")


def cpu_and_switches(pid):
    with open("/proc/%d/schedstat" % pid) as f:
        cpu = int(f.read().split()[0]) / 1e9
    switches = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                switches += int(line.split()[1])
    return cpu, switches


def memory_kib(pid):
    """Resident, proportional (Pss) and private dirty memory in KiB. An
    extra door costs about its private dirty pages: the program's text and
    the shared libraries are shared with every other door."""
    figures = {}
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            name, _, value = line.partition(":")
            if name in ("Rss", "Pss", "Private_Dirty"):
                figures[name] = int(value.split()[0])
    return figures["Rss"], figures["Pss"], figures["Private_Dirty"]


def peak_memory_kib(pid):
    """Peak resident and private memory now (private pages are the door's
    own: not shared with the libraries' other users)."""
    figures = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                figures["peak"] = int(line.split()[1])
    figures["private"] = 0
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                figures["private"] += int(line.split()[1])
    return figures


def stuck(binary):
    """A TCP caller with a tiny receive buffer stops reading at a stream of
    bells and at the listing of 32,000 accounts; the door's memory once it
    is stuck, and an idle door's."""
    results = {}
    for what in ("idle", "bells", "listing"):
        folder = door_driver.make_folder(name=stuck_caller.NAME, first=stuck_caller.FIRST)
        if what == "listing":
            stuck_caller.write_long_ledger(folder)
        caller = stuck_caller.TcpCaller(binary, folder)
        if what == "idle":
            caller.door.expect(b"Do you need to read the directions (Y/N)? ", 30)
        elif what == "bells":
            stuck_caller.bells_then_stall(caller)
        else:
            stuck_caller.listing_then_stall(caller)
            time.sleep(3)
        results[what] = peak_memory_kib(caller.door.proc.pid)
        caller.door.signal()
        try:
            caller.door.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:  # a door that SIGTERM cannot end
            caller.door.proc.kill()
            caller.door.proc.wait()
        caller.close()
    return results


def at_prompt(binary):
    door = Door(binary, door_driver.make_folder())
    door.expect(b"Do you need to read the directions (Y/N)? ", timeout=30)
    return door


def idle(binary, seconds):
    door = at_prompt(binary)
    cpu0, woke0 = cpu_and_switches(door.proc.pid)
    time.sleep(seconds)
    cpu1, woke1 = cpu_and_switches(door.proc.pid)
    door.signal()
    door.finish()
    busy = subprocess.Popen([sys.executable, "-c", BUSY_LOOP], stdin=subprocess.PIPE)
    time.sleep(0.5)
    bcpu0, _ = cpu_and_switches(busy.pid)
    time.sleep(seconds)
    bcpu1, _ = cpu_and_switches(busy.pid)
    busy.kill()
    busy.wait()
    return ((cpu1 - cpu0) / seconds, woke1 - woke0, (bcpu1 - bcpu0) / seconds)


def idle_attached(binary, seconds):
    """The idle door again, with a console attached that types."""
    folder = door_driver.make_folder(mode="I")
    door = Door(binary, folder)
    door.expect(b"Do you need to read the directions (Y/N)? ", timeout=30)
    console = ConsoleClient(os.path.join(folder, "console.sock"))
    console.wait_for(lambda c: c.role == "T" and "directions" in c.rows[21])
    time.sleep(0.2)
    cpu0, woke0 = cpu_and_switches(door.proc.pid)
    time.sleep(seconds)
    cpu1, woke1 = cpu_and_switches(door.proc.pid)
    console.close()
    door.signal()
    door.finish()
    return (cpu1 - cpu0) / seconds, woke1 - woke0


def density(binary, seconds, count=100):
    doors = [Door(binary, door_driver.make_folder()) for _ in range(count)]
    for door in doors:  # all started at once; each shows its bar for 3 s
        door.expect(b"Do you need to read the directions (Y/N)? ", timeout=60)
    start = [cpu_and_switches(d.proc.pid)[0] for d in doors]
    time.sleep(seconds)
    used = sum(cpu_and_switches(d.proc.pid)[0] - s for d, s in zip(doors, start))
    each = [memory_kib(d.proc.pid) for d in doors]
    memory = [statistics.mean(figures) for figures in zip(*each)]  # rss, pss, private
    for d in doors:
        d.signal()
        d.finish()
    share = used / seconds  # of one core, all doors together
    fit = int(0.01 / (share / count)) if share > 0 else None
    return count, share, fit, memory


def round_trips(send, receive, count):
    times = []
    for n in range(count):
        key, echo = (b"1", b"1") if n % 2 == 0 else (b"\x08", b"\x08 \x08")
        started = time.perf_counter()
        send(key)
        receive(echo)
        times.append(time.perf_counter() - started)
    return statistics.median(times), sorted(times)[int(0.99 * len(times)) - 1]


@contextlib.contextmanager
def door_at_wager(binary, mode="X"):
    """A door whose caller is a loopback TCP connection (the door connects
    back), led to the wager prompt; yields its folder and the caller's link,
    and kills the door afterwards."""
    folder = door_driver.make_folder(mode=mode)
    with socket.socket() as server:
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        env = dict(os.environ, ZANTIVO_LINE="connect:127.0.0.1:%d" % server.getsockname()[1])
        env.pop("ZANTIVO_SCREEN", None)
        env.pop("ZANTIVO_CONSOLE", None)
        door = Door(binary, folder, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        connection, _ = server.accept()
        link = Link(connection.fileno())
        door_driver.to_wager(link, 30)
        try:
            yield folder, link
        finally:
            door.proc.kill()
            door.proc.wait()
            connection.close()


def latency(binary, count=1000):
    with door_at_wager(binary) as (_, link):
        door_figures = round_trips(link.send, link.expect, count)

    # The baseline: a thread that echoes each byte back over loopback TCP.
    with socket.socket() as server:
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        client = socket.create_connection(server.getsockname())
        peer, _ = server.accept()

        def echo():
            while True:
                data = peer.recv(64)
                if not data:
                    return
                peer.sendall(b"\x08 \x08" if data == b"\x08" else data)
        thread = threading.Thread(target=echo, daemon=True)
        thread.start()
        link = Link(client.fileno())
        base_figures = round_trips(link.send, link.expect, count)
        client.close()
        peer.close()
    return door_figures, base_figures


def console_latency(binary, count=1000):
    """A key from the console that types, to the row of the console's copy of
    the screen that shows its echo, at the wager prompt of a visit in mode I."""
    with door_at_wager(binary, mode="I") as (folder, _):
        console = ConsoleClient(os.path.join(folder, "console.sock"))
        prompt = "Enter your wager $ "
        console.wait_for(lambda c: c.role == "T" and c.rows[21].startswith(prompt))
        times = []
        for n in range(count):
            typed = n % 2 == 0
            started = time.perf_counter()
            if typed:
                console.key(ord("1"))
            else:
                console.key(8, 14)
            row = prompt + ("1" if typed else " ")
            console.wait_for(lambda c: c.rows[21].startswith(row))
            times.append(time.perf_counter() - started)
        console.close()
    return statistics.median(times), sorted(times)[int(0.99 * len(times)) - 1]


def output(binary):
    folder = door_driver.make_folder()
    trace = os.path.join(folder, "trace.txt")
    door = Door(binary, folder,
                command_prefix=["strace", "-f", "-c", "-e", "trace=write", "-o", trace])
    door_driver.visit(door, "Pipe", 3)
    door.finish()
    with open(trace) as f:
        calls = int(re.search(r"^\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?write$",
                              f.read(), re.M).group(1))
    return len(door.output), calls


def engine(build):
    run = subprocess.run([os.path.join(build, "zantivo_benchmarks"), "--benchmark_format=json",
                          "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True)
    figures = {b["name"]: b for b in json.loads(run.stdout)["benchmarks"]}

    def median(name):
        return figures[name + "_median"]
    return (median("BM_EvaluateAndScoreAllHands")["real_time"],
            median("BM_EvaluateHandByScanAllHands")["real_time"],
            median("BM_PlayHand")["items_per_second"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--seconds", type=float, default=60)
    args = parser.parse_args()
    binary = os.path.abspath(os.path.join(args.build, "zantivo"))

    door_share, wakeups, busy_share = idle(binary, args.seconds)
    attached_share, attached_wakeups = idle_attached(binary, args.seconds)
    count, share, fit, memory = density(binary, args.seconds)
    if fit is None and door_share > 0:
        fit = int(0.01 / door_share)  # too little to see in the group: one door's
    (door_median, door_p99), (base_median, base_p99) = latency(binary)
    console_median, console_p99 = console_latency(binary)
    sent, calls = output(binary)
    memory_stuck = stuck(binary)
    census, scan, hands = engine(args.build)

    rows = [
        ("idle at a prompt, %.0f s: share of a core" % args.seconds,
         "%.5f%%" % (100 * door_share), "%.1f%% (loop polling without sleep)" % (100 * busy_share)),
        ("idle at a prompt: wake-ups", "%d" % wakeups, "never sleeps"),
        ("idle with a console attached: share of a core / wake-ups",
         "%.5f%% / %d" % (100 * attached_share, attached_wakeups), "as without"),
        ("%d idle doors together: share of a core" % count, "%.4f%%" % (100 * share),
         "100% for one polling loop"),
        ("idle doors within 1% of a core", "about %d" % fit if fit else "> %d" % count,
         "%.2f polling loops" % 0.01),
        ("memory of an idle door: private dirty / Pss / resident",
         "%.0f / %.0f / %.0f KiB" % (memory[2], memory[1], memory[0]), ""),
        ("key to echo over loopback TCP: median", "%.0f us" % (1e6 * door_median),
         "%.0f us (echo thread)" % (1e6 * base_median)),
        ("key to echo over loopback TCP: 99th percentile", "%.0f us" % (1e6 * door_p99),
         "%.0f us (echo thread)" % (1e6 * base_p99)),
        ("sysop's key to an attached console's screen: median",
         "%.0f us" % (1e6 * console_median), "%.0f us (the caller's key to echo)" % (1e6 * door_median)),
        ("sysop's key to an attached console's screen: 99th percentile",
         "%.0f us" % (1e6 * console_p99), "%.0f us (the caller's key to echo)" % (1e6 * door_p99)),
        ("a whole visit of 3 hands: bytes / write calls", "%d / %d" % (sent, calls),
         "%d / %d (a write per byte)" % (sent, sent)),
        ("caller stops reading at bells: peak resident / private",
         "%.1f / %.1f MiB" % (memory_stuck["bells"]["peak"] / 1024,
                              memory_stuck["bells"]["private"] / 1024),
         "%.1f / %.1f MiB (idle door at a prompt)" % (memory_stuck["idle"]["peak"] / 1024,
                                                      memory_stuck["idle"]["private"] / 1024)),
        ("caller stops reading at 32,000 balances: peak resident / private",
         "%.1f / %.1f MiB" % (memory_stuck["listing"]["peak"] / 1024,
                              memory_stuck["listing"]["private"] / 1024),
         "the same"),
        ("evaluating all 2,598,960 hands", "%.1f ms" % census,
         "%.1f ms (the defining scan)" % scan),
        ("whole hands a second, random caller, no output", "%.0f" % hands, ""),
    ]
    width = max(len(r[0]) for r in rows)
    value_width = max(len(r[1]) for r in rows)
    print("%-*s  %-*s  %s" % (width, "measure", value_width, "zantivo", "baseline"))
    for name, value, baseline in rows:
        print("%-*s  %-*s  %s" % (width, name, value_width, value, baseline))


if __name__ == "__main__":
    main()
