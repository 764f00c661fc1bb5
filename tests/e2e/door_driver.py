"""Drives the real door binary as a caller would, over pipes."""

import os
import select
import signal
import subprocess
import tempfile
import time


def caller_line(connection, name, first_name):
    """A caller-file line with the fields at their fixed columns."""
    return ("%-10s%-4s%-25s  %-15s\r\n" % ("", connection, name, first_name)).encode()


def make_folder(name="Pipe Caller", first="Pipe", connection="R", minutes=60,
                mode="X", folder=None):
    folder = folder or tempfile.mkdtemp(prefix="zantivo-e2e-")
    with open(os.path.join(folder, "caller.txt"), "wb") as f:
        f.write(caller_line(connection, name, first))
    with open(os.path.join(folder, "pkr.cfg"), "wb") as f:
        f.write(("%s\r\n%s\r\n%d\r\n1\r\n\r\n"
                 % (os.path.join(folder, "caller.txt"), mode, minutes)).encode())
    return folder


class Door:
    """The door on a pair of pipes, run in `folder`."""

    def __init__(self, binary, folder, env=None):
        self.output = b""
        self.proc = subprocess.Popen(
            [binary], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, env=env or os.environ.copy())

    def expect(self, text, timeout=10.0):
        """Reads until `text` (bytes) has arrived; fails after `timeout`."""
        deadline = time.monotonic() + timeout
        while text not in self.output:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("timed out waiting for %r; got %r"
                                     % (text, self.output[-400:]))
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                if not chunk:
                    raise AssertionError("door closed its output waiting for %r;"
                                         " got %r" % (text, self.output[-400:]))
                self.output += chunk

    def send(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def hang_up(self):
        self.proc.stdin.close()

    def finish(self, timeout=10.0):
        """Reads the rest of the output and returns the exit code."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                self.proc.kill()
                raise AssertionError("door did not end; got %r" % self.output[-400:])
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                if not chunk:
                    break
                self.output += chunk
        return self.proc.wait(timeout=max(deadline - time.monotonic(), 0.1))

    def signal(self, number=signal.SIGTERM):
        self.proc.send_signal(number)


def play_hands(door, first_name, hands):
    """Plays `hands` hands calling or checking everything; leaves the door at
    the farewell. Returns nothing; the transcript is door.output."""
    question = first_name.encode() + b", would you like to play another game (Y/N)? "
    for hand in range(hands):
        start = len(door.output)
        door.expect(b"Enter your wager $ ")
        door.send(b"\r")
        door.expect(b"How many cards do you want (0-")
        door.send(b"0")
        door.expect(b"Enter your wager $ ")
        door.send(b"\r")
        door.expect(question)
        door.send(b"y" if hand + 1 < hands else b"n")
        del start


def real6(value):
    """The ledger's 6-byte number, for checking pkr.dat byte for byte."""
    import math
    if value == 0:
        return bytes(6)
    negative = value < 0
    mantissa, exponent = math.frexp(abs(value))
    fraction = round((2 * mantissa - 1) * 2 ** 39)
    data = bytes([exponent + 128]) + fraction.to_bytes(5, "little")
    data = data[:5] + bytes([(data[5] & 0x7F) | (0x80 if negative else 0)])
    return data


def record(name, balance):
    raw = name.encode()
    return bytes([len(raw)]) + raw + bytes(25 - len(raw)) + real6(balance)
