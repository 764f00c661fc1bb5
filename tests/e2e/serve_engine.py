"""A stand-in for inetd in the service modes' tests: it accepts on a
loopback address, port 0, and starts `zantivo-node --serve ...` for each
connection with the accepted socket as standard input and output, as
another user (the launcher refuses root). The programs run from a copy
in the test's folder, so that user may run them wherever the build lies."""

import os
import select
import shutil
import socket
import subprocess
import threading
import time

import door_driver
import fake_clock

NOBODY = 65534
AS_NOBODY = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]


def programs(binary):
    """A folder in the test's own holding copies of the door and the
    launcher, that nobody may run; returns the launcher's path."""
    folder = door_driver.temp_folder(prefix="bin-")
    os.chmod(folder, 0o755)
    for name in ("zantivo", "zantivo-node"):
        shutil.copy(os.path.join(os.path.dirname(binary), name), folder)
    return os.path.join(folder, "zantivo-node")


def home_for_nobody(folder=None):
    """A door home the launcher run as nobody may write in."""
    folder = folder or door_driver.temp_folder(prefix="home-")
    os.chown(folder, NOBODY, NOBODY)
    os.chmod(folder, 0o755)
    return folder


def as_root():
    return os.geteuid() == 0 and shutil.which("setpriv") is not None


class Engine:
    """Accepts on `host`, starts `command` per connection (as nobody unless
    `as_user` is false); `processes` are the launchers started, in order."""

    def __init__(self, command, host="127.0.0.1", env=None, as_user=True, fast=True):
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        self.listener = socket.socket(family, socket.SOCK_STREAM)
        self.listener.bind((host, 0))
        self.listener.listen(128)
        self.host, self.port = host, self.listener.getsockname()[1]
        # The fast clock only past setpriv: libfaketime's shared state,
        # made by root, would be closed to the user it becomes.
        self.command = ((AS_NOBODY if as_user else []) +
                        (fake_clock.fast_prefix() if fast else []) + list(command))
        self.env = dict(os.environ if env is None else env)
        self.processes = []
        # What the launchers and doors say on standard error, for a failure.
        self.stderr = open(os.path.join(door_driver.temp_folder(prefix="engine-"), "stderr"), "wb")
        self._stop_read, self._stop_write = os.pipe()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while True:
            ready, _, _ = select.select([self.listener, self._stop_read], [], [])
            if self._stop_read in ready:
                return
            connection, _ = self.listener.accept()
            try:
                self.processes.append(subprocess.Popen(
                    self.command, stdin=connection, stdout=connection,
                    stderr=self.stderr, env=self.env, cwd="/"))
            finally:
                connection.close()

    def connect(self, source=None):
        family = socket.AF_INET6 if ":" in self.host else socket.AF_INET
        s = socket.socket(family, socket.SOCK_STREAM)
        if source:
            s.bind((source, 0))
        s.connect((self.host, self.port))
        return s

    def wait_for_launches(self, count, timeout=30.0):
        """Waits until `count` launchers have been started and all have
        ended; returns their exit codes."""
        deadline = time.monotonic() + timeout
        while len(self.processes) < count:
            if time.monotonic() > deadline:
                raise AssertionError("only %d launches" % len(self.processes))
            time.sleep(0.02)
        return [p.wait(timeout=max(deadline - time.monotonic(), 0.1))
                for p in self.processes[:count]]

    def close(self):
        os.write(self._stop_write, b"x")
        self._thread.join()
        self.listener.close()
        for p in self.processes:
            if p.poll() is None:
                p.kill()
            p.wait()
        self.stderr.close()
        os.close(self._stop_read)
        os.close(self._stop_write)


class SocketLink(door_driver.Link):
    """The caller's end of a connection to the service."""

    def __init__(self, sock):
        self.sock = sock
        door_driver.Link.__init__(self, sock.fileno())

    def close(self):
        self.sock.close()


def node_is_live(folder):
    """True while a door holds `folder`'s node lock (as the door does)."""
    import fcntl
    try:
        fd = os.open(os.path.join(folder, "door.lock"), os.O_RDONLY)
    except OSError:
        return False
    try:
        fcntl.flock(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)
        return False
    except BlockingIOError:
        return True
    finally:
        os.close(fd)


def log_text(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


class socket_pair:
    """A connected pair of sockets, both closed on leaving the block."""

    def __enter__(self):
        self.pair = socket.socketpair()
        return self.pair

    def __exit__(self, *exc):
        for s in self.pair:
            s.close()
