"""A terminal of a given size in a private tmux server, read as text."""

import os
import subprocess
import tempfile
import time


class Tmux:
    def __init__(self, command, folder, width=80, height=25, name="door"):
        self.socket = "zantivo-test-%d-%d-%s" % (os.getpid(), width, name)
        self.folder = folder
        # tmux's socket folder in the test's own, not a tmux-UID in /tmp.
        self.env = dict(os.environ, TMUX_TMPDIR=tempfile.gettempdir())
        self.run("new-session", "-d", "-s", "door", "-x", str(width), "-y", str(height),
                 "-c", folder, command)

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

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True,
                       env=self.env)
