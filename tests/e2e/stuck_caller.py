"""Callers who stop reading, for the tests and the benchmark suite: a TCP
caller with a tiny receive buffer, a caller on pipes, and a ledger long
enough that its listing fills any buffer."""

import fcntl
import os
import re
import socket
import subprocess
import time

import door_driver
from door_driver import Door, Link

NAME, FIRST = "Stuck Caller", "Stuck"


def write_long_ledger(folder, accounts=32000):
    """A ledger of `accounts` records written directly: a length byte, 25
    name bytes and a balance of 0 (six zero bytes) each."""
    with open(os.path.join(folder, "pkr.dat"), "wb") as f:
        f.write(bytes(32))
        for n in range(accounts):
            name = ("Caller %05d" % n).encode()
            f.write(bytes([len(name)]) + name + bytes(25 - len(name)) + bytes(6))


class TcpCaller:
    """The door connects back to us; our side takes at most a few KiB."""

    # None: the system's usual buffer. `segment`: the largest segment our
    # side takes, as across a network rather than loopback.
    receive_buffer = 1
    segment = None

    def __init__(self, binary, folder, command_prefix=()):
        self.server = socket.socket()
        # Set before listening, so the connection starts with a small window.
        if self.receive_buffer is not None:
            self.server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, self.receive_buffer)
        if self.segment is not None:
            self.server.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, self.segment)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        env = dict(os.environ,
                   ZANTIVO_LINE="connect:127.0.0.1:%d" % self.server.getsockname()[1])
        self.door = Door(binary, folder, env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, command_prefix=command_prefix)
        self.server.settimeout(10)
        self.connection, _ = self.server.accept()
        if self.receive_buffer is not None:
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF,
                                       self.receive_buffer)
        self.link = Link(self.connection.fileno())
        self.door.talk_over(self.link)

    def write_end(self):
        return self.connection.fileno()

    def close(self):
        self.connection.close()
        self.server.close()


class NetworkTcpCaller(TcpCaller):
    """A TCP caller with the usual buffer and 1,448-byte segments, whose
    window opens again only by several KiB at a time."""
    receive_buffer = None
    segment = 1448


class PipeCaller:
    """The door on pipes; we stop reading its output."""

    def __init__(self, binary, folder, command_prefix=()):
        self.door = Door(binary, folder, command_prefix=command_prefix)

    def write_end(self):
        return self.door.proc.stdin.fileno()

    def close(self):
        pass


def keep_typing(fd, key=b"a", limit=64 << 20):
    """Sends `key` over and over without blocking until the door stops
    taking keys for a second (it is stuck writing) or `limit` bytes went.
    Returns the count sent."""
    flags = fcntl.fcntl(fd, fcntl.F_GETFL)
    fcntl.fcntl(fd, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    sent, blocked_since = 0, None
    chunk = key * 4096
    while sent < limit:
        try:
            sent += os.write(fd, chunk)
            blocked_since = None
        except BlockingIOError:
            now = time.monotonic()
            blocked_since = blocked_since or now
            if now - blocked_since > 1.0:
                break
            time.sleep(0.02)
    fcntl.fcntl(fd, fcntl.F_SETFL, flags)
    return sent


def bells_then_stall(caller):
    """Plays one hand, asks for another, and at its wager prompt types keys
    that each ring the bell, reading nothing more. Returns the caller's
    bank after the complete hand."""
    door = caller.door
    door_driver.to_wager(door, 30)
    door_driver.to_second_wager(door)
    door.send(b"\r")
    door.expect(FIRST.encode() + b", would you like to play another game (Y/N)? ")
    bank = int(re.findall(rb"Your bank: \$ (-?\d+)   My bank: \$ -?\d+\r\n",
                          door.output)[-1])
    door.send(b"y")
    door.expect(b"Enter your wager $ ")
    keep_typing(caller.write_end())
    return bank


def listing_then_stall(caller):
    """Asks for the Bank Balances and reads nothing more."""
    door_driver.ask_for_balances(caller.door, 30)


class PtyCaller:
    """The door on a pseudo-terminal as its standard input and output, as
    a board runs a native door; we hold the other side."""

    def __init__(self, binary, folder, command_prefix=()):
        import pty
        master, slave = pty.openpty()
        self.master = master
        self.door = Door(binary, folder, stdin=slave, stdout=slave,
                         command_prefix=command_prefix)
        os.close(slave)
        self.door.talk_over(Link(master))

    def write_end(self):
        return self.master

    def close(self):
        try:
            os.close(self.master)
        except OSError:
            pass
