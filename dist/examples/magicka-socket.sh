#!/bin/sh
# Zantivo in MagickaBBS, doors.ini "stdio = false". Magicka runs the door
# as "COMMAND NODE SOCKET" and writes the drop files into BBS_PATH/nodeNODE/,
# a folder only the node number on the command line tells. Copy this file,
# set the three paths, make it executable and give it as the door's command.
BBS_PATH=/magicka
DOOR_HOME=/magicka/doors/zantivo
LAUNCHER=/usr/bin/zantivo-node
# The caller is on the socket Magicka names, even when the board itself
# was started on a terminal.
exec /usr/bin/env ZANTIVO_LINE="socket:$2" \
  "$LAUNCHER" "$BBS_PATH/node$1/door32.sys" "$DOOR_HOME"
