#!/usr/bin/env python3
"""Writes app_icon.ico: one 48 x 48 icon in 32-bit colour (a speech bubble)."""
import struct, sys

W = H = 48
def pixel(x, y):
    cx, cy = x - 23.5, y - 21.5
    inside = (cx / 20) ** 2 + (cy / 16) ** 2 <= 1 or (8 <= x <= 18 and 34 <= y <= 44 and x - 8 >= y - 34)
    return (0xE9, 0x8C, 0x25, 0xFF) if inside else (0, 0, 0, 0)  # BGRA

rows = []
for y in range(H - 1, -1, -1):  # bottom-up
    rows.append(b"".join(bytes(pixel(x, y)) for x in range(W)))
xor = b"".join(rows)
and_mask = b"\x00" * (((W + 31) // 32) * 4 * H)
header = struct.pack("<IiiHHIIiiII", 40, W, H * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
image = header + xor + and_mask
ico = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", W, H, 0, 0, 1, 32, len(image), 22) + image
open(sys.argv[1] if len(sys.argv) > 1 else "app_icon.ico", "wb").write(ico)
