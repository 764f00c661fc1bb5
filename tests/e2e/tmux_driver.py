"""A terminal of a given size in a private tmux server, read as text, and
the sysop's side of a local visit played on it."""

import os
import subprocess
import tempfile
import time

import door_driver


class Tmux:
    def __init__(self, command, folder, width=80, height=25, name="door", pane_env=None):
        """Runs `command` in a new pane of `width` by `height` in `folder`;
        `pane_env` adds variables for the pane alone, not for tmux."""
        self.socket = "zantivo-test-%d-%d-%s" % (os.getpid(), width, name)
        self.folder = folder
        # tmux's socket folder in the test's own, not a tmux-UID in /tmp.
        self.env = dict(os.environ, TMUX_TMPDIR=tempfile.gettempdir())
        extra = [arg for key, value in (pane_env or {}).items()
                 for arg in ("-e", "%s=%s" % (key, value))]
        self.run("new-session", "-d", "-s", "door", "-x", str(width), "-y", str(height),
                 "-c", folder, *extra, command)

    def run(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
                              check=True, capture_output=True, text=True, env=self.env).stdout

    def screen(self, colours=False):
        args = ["capture-pane", "-p", "-t", "door"] + (["-e"] if colours else [])
        return self.run(*args).split("\n")

    def wait_for(self, text, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            screen = self.screen()
            if any(text in row for row in screen):
                return screen
            time.sleep(0.05)
        raise AssertionError("timed out waiting for %r:\n%s" % (text, "\n".join(self.screen())))

    def keys(self, *keys):
        self.run("send-keys", "-t", "door", *keys)

    def resize(self, width, height):
        """Makes the door's terminal `width` x `height`; the door is told
        as by a real terminal (SIGWINCH)."""
        self.run("resize-window", "-t", "door", "-x", str(width), "-y", str(height))

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True,
                       env=self.env)


def recorded(command):
    """A shell command line for a pane that runs `command`, writes its exit
    code to rc.txt and the terminal's settings before and after it to
    before.txt and after.txt in the pane's folder, and keeps the pane open
    to be read. `command` must hold no single quote."""
    return ("sh -c 'stty -g > before.txt; %s; echo $? > rc.txt; stty -g > after.txt; "
            "exec sleep 60'" % command)


def to_first_wager(tmux):
    """The sysop at the local keyboard declines the directions and the
    listing; returns the screen at the first wager prompt."""
    tmux.wait_for("Do you need to read the directions")
    tmux.keys("n")
    tmux.wait_for("Do you want to see the Bank Balances")
    tmux.keys("n")
    return tmux.wait_for("Enter your wager $")


def chat(tmux, typed=""):
    """Opens the chat with F10, types `typed` in it and closes it with Esc;
    returns the screen once it is closed."""
    tmux.keys("F10")
    tmux.wait_for("Chat mode on...")
    if typed:
        tmux.keys(typed)
        tmux.wait_for(typed)
    tmux.keys("Escape")
    return tmux.wait_for("Chat mode off...")


def sysop_exit(tmux, folder, timeout=10.0):
    """Ends the door with F5; returns its exit code and the terminal's
    settings before and after it, as `recorded` wrote them in `folder`."""
    tmux.keys("F5")
    def written(name):
        return door_driver.read_when_written(os.path.join(folder, name), "no " + name, timeout)
    return int(written("rc.txt")), written("before.txt"), written("after.txt")
