"""Runs the engines that serve the door (openbsd-inetd, xinetd, socat) in
the foreground on a free port of 127.0.0.1, from the example files the
package installs, with only the port, the user and the paths put in; for
the engines' tests and benchmarks."""

import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

import door_driver
from door_driver import Link

EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "..", "dist", "examples")
# Where scripts/deps.sh unpacks an engine that cannot be installed beside
# another (xinetd conflicts with openbsd-inetd).
UNPACKED = "/var/cache/zantivo-tests"
# The user the engines run the launcher as in a test (the launcher refuses
# root); the examples name the package's user, zantivo.
USER = "nobody"


def _program(name, unpacked_path):
    found = shutil.which(name, path="/usr/sbin:/usr/bin:/sbin:/bin")
    if found:
        return found
    path = os.path.join(UNPACKED, name, unpacked_path)
    return path if os.access(path, os.X_OK) else None


INETD = _program("inetd", "usr/sbin/inetd")
XINETD = _program("xinetd", "usr/sbin/xinetd")
SOCAT = shutil.which("socat")


class Caller(threading.Thread):
    """One caller of the service on `port`: greeted, plays `hands` hands,
    says goodbye; keeps what it saw and the bank the game showed it last.
    A telnet caller, or with `opening` an RLogin caller who sends it first
    and plays as `first`."""

    def __init__(self, port, hands, opening=None, first="Telnet"):
        super().__init__()
        self.port, self.hands, self.opening, self.first = port, hands, opening, first
        self.link, self.failure, self.bank = None, None, None

    def run(self):
        try:
            connection = socket.create_connection(("127.0.0.1", self.port), timeout=10)
            self.connection = connection
            self.link = Link(connection.fileno())
            if self.opening:
                connection.sendall(self.opening)
                self.link.expect(b"\0", 10)  # the server's answer
            self.link.expect(b"Hello, %s." % self.first.encode(), 30)
            door_driver.visit(self.link, self.first, self.hands, 30)
            self.link.read_to_end(30)
            banks = re.findall(rb"Your bank: \$ (-?\d+)   My bank", self.link.output)
            self.bank = int(banks[-1])
        except Exception as failure:  # reported by the test's thread
            self.failure = failure

    def game_text(self):
        """What the caller got, less the telnet negotiation or the RLogin
        server's answer."""
        if self.opening:
            return self.link.output[1:] if self.link.output.startswith(b"\0") else b""
        return telnet_text(self.link.output)


def rlogin_opening(name_field, secret_field, terminal=b"xtrn=zantivo/115200"):
    """An RLogin opening: a NUL, then client user, server user and terminal
    type, each NUL-ended."""
    return b"\0" + name_field + b"\0" + secret_field + b"\0" + terminal + b"\0"


def listening(port):
    """True when a socket listens on TCP `port` of any local address."""
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            if fields[3] == "0A" and int(fields[1].rsplit(":", 1)[1], 16) == port:
                return True
    return False


def telnet_text(data):
    """The caller's bytes without the telnet commands the door negotiates
    with (IAC, a command, an option)."""
    return re.sub(rb"\xff[\xfb-\xfe].", b"", data)


def example(name):
    with open(os.path.join(EXAMPLES, name)) as f:
        return f.read()


def user_ids():
    """The engine's user's uid and gid."""
    user = pwd.getpwnam(USER)
    return user.pw_uid, user.pw_gid


def home_for_engine(home):
    """Gives `home` to the engine's user: the launcher writes its nodes,
    ledger and log there."""
    os.chown(home, *user_ids())
    return home


# What the examples name, and the service of each.
PLACES = {"telnet": "/var/lib/zantivo", "rlogin": "/etc/zantivo/boards"}


def inetd_config(port, launcher, place, service="telnet"):
    """The example's line of `service` (telnet: DOOR_HOME `place`; rlogin:
    BOARDS_FILE `place`) for inetd, on 127.0.0.1:`port`."""
    line, = [l for l in example("inetd.conf").splitlines()
             if not l.startswith("#") and "--serve " + service in l]
    return ("127.0.0.1:%d" % port + line[line.index("\t"):]
            .replace("\tzantivo\t", "\t%s\t" % USER)
            .replace("/usr/bin/zantivo-node", launcher)
            .replace(PLACES[service], place)) + "\n"


def xinetd_config(port, launcher, place, service="telnet"):
    """The example's service block of `service` for xinetd, on
    127.0.0.1:`port`."""
    text = example("xinetd.zantivo")
    blocks = re.findall(r"^service \S+\n\{\n.*?^\}\n", text, re.M | re.S)
    block, = [b for b in blocks if "--serve " + service in b]
    # Only the telnet service is unlisted; RLogin takes /etc/services' port.
    block = re.sub(r"\ttype\t*= UNLISTED\n|\tport\t*= \d+\n", "", block)
    block = block.replace("{\n", "{\n\ttype = UNLISTED\n\tport = %d\n\tbind = 127.0.0.1\n"
                          % port, 1)
    return (block.replace("= zantivo\n\tgroup\t\t= zantivo", "= %s\n\tgroup\t\t= nogroup" % USER)
                 .replace("/usr/bin/zantivo-node", launcher)
                 .replace(PLACES[service], place))


class Engine:
    """An engine listening on a free port of 127.0.0.1, started by
    `command(port, folder)` (its argument list); its output in
    folder/engine.out. A port another program takes first is tried again
    on another."""

    def __init__(self, command):
        self.folder = tempfile.mkdtemp(prefix="engine-")
        self.proc = None
        for _ in range(5):
            self.port = door_driver.free_port()
            with open(os.path.join(self.folder, "engine.out"), "w") as out:
                self.proc = subprocess.Popen(command(self.port, self.folder), stdout=out,
                                             stderr=subprocess.STDOUT,
                                             stdin=subprocess.DEVNULL)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and self.proc.poll() is None:
                if listening(self.port):
                    return
                time.sleep(0.02)
            self.stop()
        raise AssertionError("the engine did not listen: %s" % self.output())

    def output(self):
        with open(os.path.join(self.folder, "engine.out")) as f:
            return f.read()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


def inetd(launcher, place, service="telnet"):
    def command(port, folder):
        config = os.path.join(folder, "inetd.conf")
        with open(config, "w") as f:
            f.write(inetd_config(port, launcher, place, service))
        return [INETD, "-d", config]
    return Engine(command)


def xinetd(launcher, place, service="telnet"):
    def command(port, folder):
        config = os.path.join(folder, "xinetd.conf")
        with open(config, "w") as f:
            f.write(xinetd_config(port, launcher, place, service))
        return [XINETD, "-dontfork", "-pidfile", os.path.join(folder, "pid"), "-f", config]
    return Engine(command)


def socat(launcher, place, service="telnet", options=",nofork"):
    """socat's quick try as the README gives it: socat itself run as USER,
    never as root, the launcher holding the accepted socket (nofork: no
    relay hop); `options` end its EXEC address."""
    user = pwd.getpwnam(USER)

    def command(port, folder):
        return ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid,
                "--clear-groups", SOCAT, "TCP-LISTEN:%d,bind=127.0.0.1,fork,reuseaddr" % port,
                "EXEC:%s --serve %s %s%s" % (launcher, service, place, options)]
    return Engine(command)


def main():
    """python3 engine_driver.py PORT [--rlogin TAG SECRET] HANDS [HANDS ...]:
    plays a caller per HANDS at once against the service on PORT of
    127.0.0.1 (telnet, or RLogin callers "[TAG]Caller N" of that board,
    name and secret in turn in either order) and prints, as JSON, each
    one's name, last bank and whether it saw the game's bytes alone; exits
    1 when a caller failed (for a script that runs the service elsewhere,
    as scripts/systemd-check.sh does)."""
    import json
    import sys
    arguments = sys.argv[1:]
    port = int(arguments.pop(0))
    board = None
    if arguments[0] == "--rlogin":
        board = arguments[1].encode(), arguments[2].encode()
        arguments = arguments[3:]
    callers = []
    for n, hands in enumerate(int(h) for h in arguments):
        if board:
            name = b"[%s]Caller %d" % (board[0], n + 1)
            fields = (name, board[1]) if n % 2 == 0 else (board[1], name)
            callers.append(Caller(port, hands, rlogin_opening(*fields), "Caller"))
        else:
            callers.append(Caller(port, hands))
    for caller in callers:
        caller.start()
    for caller in callers:
        caller.join(180)
    report = []
    for n, caller in enumerate(callers):
        text = caller.game_text() if caller.link else b""
        report.append({"name": "Caller %d" % (n + 1) if board else "Telnet Guest",
                       "bank": caller.bank,
                       "failure": repr(caller.failure) if caller.failure else None,
                       "game_only": text.startswith(b"\r\n\r\n\r\nZANTIVO - ")
                       and b"zantivo-node:" not in text and b"zantivo:" not in text})
    print(json.dumps(report))
    sys.exit(1 if any(r["failure"] or not r["game_only"] for r in report) else 0)


if __name__ == "__main__":
    main()
