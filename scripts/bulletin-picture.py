#!/usr/bin/python3
"""Makes docs/bulletin.png: the ANSI bulletin as a caller's 80x25 CP437
terminal shows it, drawn from the real output of `zantivo-ledger bulletin
--ansi` on a sample ledger. Needs Debian's python3-pil and fonts-dejavu-core.

    /usr/bin/python3 scripts/bulletin-picture.py build/zantivo-ledger docs/bulletin.png
"""

import os
import re
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
from door_driver import record  # noqa: E402

PLAYERS = [("Nora Player", 48210), ("Sam Sysop", 125400), ("Dana Dealer", 48210),
           ("Pe\xa4a Grande", 9015), ("Old Timer", -300), ("Lucky Lou", 31337),
           ("Card Shark", 77000), ("Jo Newbie", 1005), ("Rita Raise", 15500),
           ("Max Bluff", 2600), ("Ivy Ante", 820), ("Zed Zero", 0)]
# The PC's sixteen colours, in the order of the video attribute.
VGA = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170),
       (170, 85, 0), (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85),
       (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255)]
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]
CELL_W, CELL_H = 10, 20


def screen(data):
    cells = [[(" ", 7, 0)] * 80 for _ in range(25)]
    row = col = 0
    bold, fg, bg = False, 7, 0
    i = 0
    while i < len(data):
        m = re.match(rb"\x1b\[([0-9;]*)([mJH])", data[i:])
        if m:
            if m.group(2) == b"m":
                for n in [int(p or 0) for p in m.group(1).split(b";")]:
                    if n == 0:
                        bold, fg, bg = False, 7, 0
                    elif n == 1:
                        bold = True
                    elif 30 <= n <= 37:
                        fg = ANSI_TO_PC[n - 30]
                    elif 40 <= n <= 47:
                        bg = ANSI_TO_PC[n - 40]
            elif m.group(2) == b"J":
                cells = [[(" ", 7, 0)] * 80 for _ in range(25)]
            else:
                row = col = 0
            i += m.end()
            continue
        c = data[i:i + 1]
        if c == b"\r":
            col = 0
        elif c == b"\n":
            row += 1
        else:
            cells[row][col] = (c.decode("cp437"), fg + (8 if bold else 0), bg)
            col += 1
        i += 1
    return cells


def main():
    tool, out = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as folder:
        ledger = os.path.join(folder, "pkr.dat")
        with open(ledger, "wb") as f:
            f.write(bytes(32) + b"".join(record(n, b) for n, b in PLAYERS))
        data = subprocess.run([tool, "bulletin", "--ansi", ledger], check=True,
                              capture_output=True).stdout
    font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 16)
    image = Image.new("RGB", (80 * CELL_W, 25 * CELL_H), VGA[0])
    draw = ImageDraw.Draw(image)
    for r, line in enumerate(screen(data)):
        for c, (char, fg, bg) in enumerate(line):
            box = (c * CELL_W, r * CELL_H, (c + 1) * CELL_W - 1, (r + 1) * CELL_H - 1)
            draw.rectangle(box, fill=VGA[bg])
            if char in "═║╔╗╚╝╟╢─":
                draw_line(draw, char, box, VGA[fg])
            elif char != " ":
                draw.text((c * CELL_W, r * CELL_H + 1), char, font=font, fill=VGA[fg])
    image.save(out, optimize=True)


def draw_line(draw, char, box, colour):
    """Box-drawing characters drawn to the cell's edges, as a VGA font
    joins them."""
    x0, y0, x1, y1 = box
    xm, ym = (x0 + x1) // 2, (y0 + y1) // 2
    double = char in "═║╔╗╚╝"
    offsets = (-2, 2) if double else (0,)
    horizontal = {"═": (x0, x1), "─": (x0, x1), "╔": (xm, x1), "╗": (x0, xm),
                  "╚": (xm, x1), "╝": (x0, xm), "╟": (xm, x1), "╢": (x0, xm)}
    vertical = {"║": (y0, y1), "╔": (ym, y1), "╗": (ym, y1), "╚": (y0, ym),
                "╝": (y0, ym), "╟": (y0, y1), "╢": (y0, y1)}
    if char in horizontal:
        a, b = horizontal[char]
        for d in ((0,) if char in "╟╢─" else offsets):
            draw.line((a, ym + d, b, ym + d), fill=colour)
    if char in vertical:
        a, b = vertical[char]
        for d in ((-2, 2) if char in "╟╢║╔╗╚╝" else offsets):
            draw.line((xm + d, a, xm + d, b), fill=colour)


if __name__ == "__main__":
    main()
