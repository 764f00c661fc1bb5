#!/bin/sh
# Zantivo in DayDream BBS, DOOR_TYPE 8 (DOOR.SYS). DayDream runs
# DOOR_EXECUTE without a shell and writes door.sys into DOOR_EXECUTE's own
# folder, so put this script in a folder of its own (for example
# /daydream/doors/zantivo-drop/zantivo.sh), set the two paths, make it
# executable and name it in DOOR_EXECUTE. Every node shares that one
# door.sys: the launcher refuses one an earlier visit left (older than a
# minute) and takes the node from its line 4.
DOOR_HOME=/daydream/doors/zantivo
LAUNCHER=/usr/bin/zantivo-node
exec /usr/bin/env ZANTIVO_LINE=stdio \
  "$LAUNCHER" "$(dirname "$0")/door.sys" "$DOOR_HOME"
