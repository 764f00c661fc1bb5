"""Runs a program with a socket of the test standing in for /dev/log, so
what it gives syslog(3) can be read back.

    with SyslogCapture() as syslog:
        run = subprocess.run(syslog.wrap([BINARY]), ...)
        syslog.messages()   # [Message(priority, tag, pid, text), ...]

The program runs in a mount namespace of its own (unshare --mount, as
root): /dev there is the system's /dev with an overlay on top, in which
/dev/log is the test's datagram socket; the system's /dev and log are not
touched. `wrap` puts that in front of any command line, so the program
under test may still be started through an emulator, setpriv or a shell.
Messages are read once the program has ended: each datagram it sent is
then waiting in the socket, so nothing is waited for."""

import collections
import os
import re
import shutil
import socket
import subprocess
import tempfile

Message = collections.namedtuple("Message", "priority tag pid text")

# "<11>Dec 25 21:37:25 zantivo[1234]: node 1 caller -: ..." as glibc sends it.
_DATAGRAM = re.compile(rb"^<(\d+)>(?:\w{3} [ \d]\d \d\d:\d\d:\d\d )?"
                       rb"([^\[:]+)(?:\[(\d+)\])?: (.*?)\n?$", re.S)

# The shell that makes the namespace's /dev: $1 the socket, $2 a folder for
# the overlay; the command follows.
_SETUP = r'''
set -e
sock=$1; work=$2; shift 2
mkdir -p "$work/system" "$work/upper" "$work/work"
mount --make-rprivate /
mount --rbind /dev "$work/system"
mount -t overlay overlay -o "lowerdir=/dev,upperdir=$work/upper,workdir=$work/work" /dev
for sub in pts shm mqueue hugepages; do
  if mountpoint -q "$work/system/$sub" && [ -d "/dev/$sub" ]; then
    mount --move "$work/system/$sub" "/dev/$sub"
  fi
done
rm -f /dev/log
: > /dev/log
mount --bind "$sock" /dev/log
exec "$@"
'''

# A facility's part of the priority, and the severities by number.
LOG_USER = 1 << 3
LOG_DAEMON = 3 << 3
LOG_ERR = 3
LOG_INFO = 6


def available():
    """Why the capture cannot work here, or None when it can: tried once,
    since a container may refuse the mounts even to root."""
    if os.geteuid() != 0:
        return "needs root for a mount namespace"
    for tool in ("unshare", "mount", "mountpoint"):
        if shutil.which(tool) is None:
            return "needs %s" % tool
    with SyslogCapture() as capture:
        tried = subprocess.run(capture.wrap(["logger", "-t", "zantivo-try", "x"])
                               if shutil.which("logger") else capture.wrap(["true"]),
                               capture_output=True)
        if tried.returncode != 0:
            return "cannot stand in for /dev/log here: %s" % tried.stderr.decode(
                "latin-1", "replace").strip()
    return None


class SyslogCapture:
    """A datagram socket standing in for /dev/log; see the module's text."""

    def __init__(self):
        self._folder = tempfile.mkdtemp(prefix="log-")
        os.chmod(self._folder, 0o755)
        self.path = os.path.join(self._folder, "log")
        self._socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self._socket.bind(self.path)
        # Programs run as another user (nobody) may send too.
        os.chmod(self.path, 0o666)
        self._socket.setblocking(False)
        self._runs = 0
        self._kept = []

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        """Closes the socket and removes its folder (the mounts went with
        the programs' namespaces)."""
        self._socket.close()
        shutil.rmtree(self._folder, ignore_errors=True)

    def wrap(self, argv):
        """`argv` as a command line that runs it with /dev/log ours."""
        self._runs += 1
        work = os.path.join(self._folder, "dev%d" % self._runs)
        return (["unshare", "--mount", "--", "sh", "-c", _SETUP, "sh",
                 self.path, work] + list(argv))

    def messages(self):
        """Every message received so far, in order (parsed)."""
        while True:
            try:
                data = self._socket.recv(65536)
            except BlockingIOError:
                break
            found = _DATAGRAM.match(data)
            if found is None:
                self._kept.append(Message(None, None, None,
                                          data.decode("latin-1")))
                continue
            self._kept.append(Message(
                int(found.group(1)), found.group(2).decode("latin-1"),
                int(found.group(3)) if found.group(3) else None,
                found.group(4).decode("latin-1")))
        return list(self._kept)

    def texts(self, tag=None):
        """The messages' texts, of `tag` alone when given."""
        return [m.text for m in self.messages() if tag is None or m.tag == tag]


def run(capture, argv, **kwargs):
    """subprocess.run of `argv` with /dev/log the capture's."""
    return subprocess.run(capture.wrap(argv), **kwargs)
