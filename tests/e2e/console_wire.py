"""The console socket's frames, spoken from Python: for tests and the
benchmark suite to attach to a door without a terminal."""

import select
import socket
import struct
import time

ROWS, COLUMNS = 25, 80
# The attach frame carries the version of the wire spoken.
PROTOCOL_VERSION = b"2"


def frame(kind, payload=b""):
    return kind + struct.pack(">H", len(payload)) + payload


class ConsoleClient:
    """An attached console that keeps the door's screen as rows of text."""

    def __init__(self, path, attach=True):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(path)
        self.buffer = b""
        self.rows = [" " * COLUMNS for _ in range(ROWS)]
        self.cursor = (1, 1)
        self.role = None
        self.bells = 0
        if attach:
            self.sock.sendall(frame(b"A", PROTOCOL_VERSION))

    def key(self, character, scan_code=0):
        self.sock.sendall(frame(b"K", bytes([character, scan_code])))

    def read_frames(self, timeout):
        """Applies what arrives within `timeout`; returns the frames read,
        or None when the door closed the connection."""
        ready, _, _ = select.select([self.sock], [], [], max(timeout, 0))
        if not ready:
            return []
        data = self.sock.recv(65536)
        if not data:
            return None
        self.buffer += data
        frames = []
        while len(self.buffer) >= 3:
            length = struct.unpack(">H", self.buffer[1:3])[0]
            if len(self.buffer) < 3 + length:
                break
            kind, payload = self.buffer[:1], self.buffer[3:3 + length]
            self.buffer = self.buffer[3 + length:]
            frames.append((kind, payload))
            if kind == b"R":
                self.rows[payload[0] - 1] = payload[1:1 + COLUMNS].decode("latin-1")
            elif kind == b"C":
                self.cursor = (payload[0], payload[1])
            elif kind == b"M":
                self.role = payload.decode()
            elif kind == b"B":
                self.bells += payload[0]
        return frames

    def wait_for(self, test, timeout=10.0):
        deadline = time.monotonic() + timeout
        while not test(self):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("timed out; screen:\n" + "\n".join(self.rows))
            if self.read_frames(left) is None:
                raise AssertionError("the door closed; screen:\n" + "\n".join(self.rows))

    def close(self):
        self.sock.close()
