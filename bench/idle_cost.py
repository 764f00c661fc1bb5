#!/usr/bin/env python3
"""What a door costs while it waits at a prompt.

Starts the door on pipes, lets it sit at its first question for SECONDS
(default 60), and prints the CPU time it used and how often it woke, beside
the same figures for a loop that polls its input without sleeping.

    python3 bench/idle_cost.py build/zantivo [SECONDS]
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import door_driver  # noqa: E402

BUSY_LOOP = ("import select, sys\n"
             "while True:\n"
             "    select.select([sys.stdin], [], [], 0)\n")


def sample(pid):
    """CPU seconds and context switches (wake-ups) of a process so far."""
    with open("/proc/%d/schedstat" % pid) as f:
        cpu = int(f.read().split()[0]) / 1e9  # nanoseconds on a CPU
    switches = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                switches += int(line.split()[1])
    return cpu, switches


def measure(pid, seconds):
    cpu0, woke0 = sample(pid)
    time.sleep(seconds)
    cpu1, woke1 = sample(pid)
    return cpu1 - cpu0, woke1 - woke0


def main():
    binary = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0

    door = door_driver.Door(binary, door_driver.make_folder())
    door.expect(b"Do you need to read the directions (Y/N)? ")
    door_cpu, door_woke = measure(door.proc.pid, seconds)
    door.signal()
    door.finish()

    busy = subprocess.Popen([sys.executable, "-c", BUSY_LOOP], stdin=subprocess.PIPE)
    time.sleep(0.5)
    busy_cpu, busy_woke = measure(busy.pid, seconds)
    busy.kill()
    busy.wait()

    # A loop that never sleeps is never woken: its context switches are the
    # scheduler taking the core away, not wake-ups.
    print("idle at a prompt for %.0f s         CPU ms   %% of a core   context switches"
          % seconds)
    for label, cpu, woke in (("zantivo", door_cpu, door_woke),
                             ("loop polling without sleep", busy_cpu, busy_woke)):
        print("%-32s %10.3f   %10.5f   %8d" % (label, 1000 * cpu, 100 * cpu / seconds, woke))


if __name__ == "__main__":
    main()
