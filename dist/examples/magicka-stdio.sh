#!/bin/sh
# Zantivo in MagickaBBS, doors.ini "stdio = true". Magicka runs the door on
# a terminal it relays to the caller, leaves the caller's socket open in the
# door as well, and writes the drop files into BBS_PATH/nodeNODE/, NODE being
# the first argument it adds. Copy this file, set the three paths, make it
# executable and give it as the door's command.
BBS_PATH=/magicka
DOOR_HOME=/magicka/doors/zantivo
LAUNCHER=/usr/bin/zantivo-node
# The terminal is the caller's line: the socket beside it is the board's.
exec /usr/bin/env ZANTIVO_LINE=stdio \
  "$LAUNCHER" "$BBS_PATH/node$1/door32.sys" "$DOOR_HOME"
