#!/usr/bin/env python3
"""What a door costs while it waits at a prompt: its CPU time and wake-ups
over SECONDS (default 60), beside a loop that polls without sleeping.

    python3 bench/idle_cost.py build/zantivo [SECONDS]

The whole set of figures is bench/suite.py; this is its first part alone.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import suite  # noqa: E402


def main():
    binary = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    door_share, wakeups, busy_share = suite.idle(binary, seconds)
    print("idle at a prompt for %.0f s         CPU ms   %% of a core   wake-ups" % seconds)
    print("%-32s %10.3f   %10.5f   %8d" % ("zantivo", 1000 * door_share * seconds,
                                          100 * door_share, wakeups))
    print("%-32s %10.3f   %10.5f   %8s" % ("loop polling without sleep",
                                          1000 * busy_share * seconds, 100 * busy_share,
                                          "never sleeps"))


if __name__ == "__main__":
    main()
