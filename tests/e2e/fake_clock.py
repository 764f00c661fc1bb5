"""The clock a door sees in a test, from libfaketime: one that runs faster
than the real one, or a time of day the test sets as it goes. Neither works
through an emulator (QEMU makes the clock calls itself), so under one the
door keeps the real clock."""

import os
import sysconfig
import unittest

import door_driver

LIBRARY = os.path.join("/usr/lib", sysconfig.get_config_var("MULTIARCH") or "",
                       "faketime", "libfaketime.so.1")


def available():
    return os.path.exists(LIBRARY) and not door_driver.EMULATOR


def needed():
    """Skips the class or test it decorates where the door cannot have this
    clock: libfaketime missing (a missing tool), or an emulator."""
    if door_driver.EMULATOR:
        return unittest.skip("libfaketime does not reach a door run through an emulator")
    return door_driver.needs_tools(LIBRARY)


def fast(env=None, rate=10, start=None):
    """The environment (os.environ's unless `env` is given) of a program
    whose clocks run `rate` times as fast, from `start` ("2026-12-22
    10:15:59") or the real time, and whose waits are as many times shorter:
    the door's three seconds of title take 0.3 s. Unchanged where
    libfaketime cannot be used. For a test that waits for nothing else of
    the door's clock: the idle limit, the output deadline, a wait for a
    lock and the caller's minutes all shrink too."""
    return dict(os.environ if env is None else env, **fast_variables(rate, start))


def fast_variables(rate=10, start=None):
    """What fast() adds to an environment, alone: for a program that
    another starts (a tmux pane)."""
    if not available():
        return {}
    # Not the faketime wrapper: the clock it shares between processes
    # keeps a stop signal from waking the door's wait.
    return {"LD_PRELOAD": LIBRARY,
            "FAKETIME": "%s x%d" % ("@" + start if start else "+0", rate)}


def fast_prefix(rate=10, start=None):
    """A command line's start that runs the command on the fast clock of
    fast(), for drivers that take a command prefix rather than an
    environment."""
    return ["env"] + ["%s=%s" % item for item in fast_variables(rate, start).items()]


class SetClock:
    """A time of day the test moves by hand: the door's clock runs on from
    the time set last. Its monotonic clock stays the real one, so a move
    leaves the pauses and the output deadline as they were."""

    def __init__(self, folder, start):
        self.path = os.path.join(folder, "clock.txt")
        self.set(start)

    def set(self, when):
        """Sets the time of day ("2026-12-22 23:58:30"); libfaketime reads
        the file at every clock call, so the door sees it from its next."""
        with open(self.path + ".new", "w") as f:
            f.write("@%s\n" % when)
        os.rename(self.path + ".new", self.path)  # never seen half written

    def env(self, env=None):
        """The environment of a door on this clock."""
        return dict(env or os.environ, LD_PRELOAD=LIBRARY, FAKETIME_TIMESTAMP_FILE=self.path,
                    FAKETIME_NO_CACHE="1", FAKETIME_DONT_FAKE_MONOTONIC="1")
