#!/usr/bin/env python3
"""Draws the six microphone-layout pictures of the measurement page as
palette PNGs and writes them beside this script as layout1.png .. layout6.png,
which the build carries into the program. Run it again after changing a
drawing and commit the pictures it writes."""
import os
import struct
import zlib

PALETTE = [
    (0x22, 0x22, 0x22),  # 0 background (the page's colour)
    (0xa0, 0xa0, 0xa0),  # 1 walls
    (0x63, 0xa8, 0xff),  # 2 loudspeakers
    (0xff, 0xc8, 0x30),  # 3 microphone positions
    (0x50, 0x50, 0x50),  # 4 seating
    (0x22, 0x22, 0x22),  # 5 text on a marker
    (0xe0, 0xe0, 0xe0),  # 6 text on the background
]

# 5 x 7 glyphs of the characters the labels use.
GLYPHS = {
    'S': ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    'L': ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    'R': ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    'F': ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    'O': ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    'C': ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    '1': ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    '2': ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    ' ': ["00000"] * 7,
}


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.rows = [bytearray(w) for _ in range(h)]

    def rect(self, x0, y0, x1, y1, c):
        x0, x1 = max(0, int(x0)), min(self.w, int(x1))
        for y in range(max(0, int(y0)), min(self.h, int(y1))):
            self.rows[y][x0:x1] = bytes([c]) * (x1 - x0)

    def frame(self, x0, y0, x1, y1, t, c, open_side=None):
        self.rect(x0, y0, x1, y0 + t, c)
        self.rect(x0, y1 - t, x1, y1, c)
        if open_side != 'left':
            self.rect(x0, y0, x0 + t, y1, c)
        if open_side != 'right':
            self.rect(x1 - t, y0, x1, y1, c)

    def disc(self, cx, cy, r, c):
        for y in range(max(0, int(cy - r)), min(self.h, int(cy + r) + 1)):
            dy = y - cy
            if dy * dy > r * r:
                continue
            dx = int((r * r - dy * dy) ** 0.5)
            x0, x1 = max(0, int(cx - dx)), min(self.w, int(cx + dx) + 1)
            self.rows[y][x0:x1] = bytes([c]) * (x1 - x0)

    def text(self, cx, cy, s, scale, c):
        width = len(s) * 6 * scale - scale
        x = int(cx - width / 2)
        y0 = int(cy - 3.5 * scale)
        for ch in s:
            g = GLYPHS[ch]
            for gy, line in enumerate(g):
                for gx, bit in enumerate(line):
                    if bit == '1':
                        self.rect(x + gx * scale, y0 + gy * scale, x + (gx + 1) * scale, y0 + (gy + 1) * scale, c)
            x += 6 * scale

    def png(self):
        raw = b''.join(b'\x00' + bytes(r) for r in self.rows)
        def chunk(kind, data):
            return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
        plte = b''.join(bytes(c) for c in PALETTE)
        return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', self.w, self.h, 8, 3, 0, 0, 0))
                + chunk(b'PLTE', plte) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def draw(layout):
    """layout 1..6: 1 Standard, 2 Sweet Spot at Wall, 3/4 Standard left/right
    open, 5/6 Sweet Spot at Wall left/right open."""
    wide = layout >= 3
    w, h = (4018, 1962) if wide else (3006, 1928)
    cv = Canvas(w, h)
    open_side = {3: 'left', 4: 'right', 5: 'left', 6: 'right'}.get(layout)
    # The room: 2400 x 1800, centred in a standard picture; in a wide one it
    # leaves 1000 px of open space on its open side.
    rw, rh, t = 2400, 1800, 16
    if not wide:
        rx = (w - rw) // 2
    elif open_side == 'left':
        rx = w - rw - 60
    else:
        rx = 60
    ry = (h - rh) // 2
    cv.frame(rx, ry, rx + rw, ry + rh, t, 1, open_side)
    cx = rx + rw // 2
    # Loudspeakers along the front wall and the side walls, rears at the back.
    for sx, name in ((rx + 420, "L"), (cx, "C"), (rx + rw - 420, "R")):
        cv.rect(sx - 70, ry + 40, sx + 70, ry + 170, 2)
        cv.text(sx, ry + 105, name, 10, 5)
    for sy in (ry + 1100,):
        cv.rect(rx + 40, sy - 70, rx + 170, sy + 70, 2)
        cv.rect(rx + rw - 170, sy - 70, rx + rw - 40, sy + 70, 2)
    if layout in (1, 3, 4):
        for sx in (rx + 600, rx + rw - 600):
            cv.rect(sx - 70, ry + rh - 170, sx + 70, ry + rh - 40, 2)
    # Seating and positions: centred seat, or a seat against the back wall.
    at_wall = layout in (2, 5, 6)
    sy = ry + rh - 260 if at_wall else ry + 1150
    cv.rect(cx - 520, sy + 90, cx + 520, sy + 220, 4)
    step_x, step_y = 360, 300
    if at_wall:
        positions = [("S", 0, 0), ("SL", -1, 0), ("SR", 1, 0), ("L", -2, 0), ("R", 2, 0),
                     ("FL", -1, -1), ("FR", 1, -1), ("FL 2", -1, -2), ("FR 2", 1, -2)]
    else:
        positions = [("S", 0, 0), ("SL", -1, 0), ("SR", 1, 0), ("L", -2, 0), ("R", 2, 0),
                     ("FL", -1, -1), ("FR", 1, -1), ("RL", -1, 1), ("RR", 1, 1)]
    for name, gx, gy in positions:
        px, py = cx + gx * step_x, sy + gy * step_y
        cv.disc(px, py, 110, 3)
        cv.text(px, py, name, 7 if len(name) > 2 else 12, 5)
    if open_side:
        ox = rx - 500 if open_side == 'left' else rx + rw + 500
        for name, oy in (("O1", sy - step_y), ("O2", sy)):
            cv.disc(ox, oy, 110, 3)
            cv.text(ox, oy, name, 12, 5)
    return cv.png()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for layout in range(1, 7):
        with open(os.path.join(here, "layout%d.png" % layout), "wb") as f:
            f.write(draw(layout))


if __name__ == "__main__":
    main()
