#!/usr/bin/env python3
"""Writes the digit images 0.gif-9.gif of the example site's graphic counter (examples/site/digits)."""
import os
import struct
import sys

FONT = {
    '0': ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    '1': ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    '2': ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    '3': ["11111", "00010", "00100", "00010", "00001", "10001", "01110"],
    '4': ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    '5': ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    '6': ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    '7': ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    '8': ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    '9': ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
}
SCALE = 2


def gif(rows):
    w, h = (len(rows[0]) + 2) * SCALE, (len(rows) + 2) * SCALE
    px = []
    for y in range(h):
        for x in range(w):
            gy, gx = y // SCALE - 1, x // SCALE - 1
            px.append(1 if 0 <= gy < len(rows) and 0 <= gx < len(rows[0]) and rows[gy][gx] == '1' else 0)
    # LZW with minimum code size 2: a clear code before every two literals keeps every
    # code 3 bits wide, so no dictionary is needed.
    codes = []
    for i in range(0, len(px), 2):
        codes.append(4)
        codes.extend(px[i:i + 2])
    codes.append(5)
    bits = n = 0
    out = bytearray()
    for c in codes:
        bits |= c << n
        n += 3
        while n >= 8:
            out.append(bits & 255)
            bits >>= 8
            n -= 8
    if n:
        out.append(bits & 255)
    data = bytearray(b'GIF89a') + struct.pack('<HHBBB', w, h, 0x81, 0, 0)
    data += bytes([255, 255, 255, 0, 0, 128, 0, 0, 0, 0, 0, 0])
    data += b',' + struct.pack('<HHHHB', 0, 0, w, h, 0) + bytes([2])
    for i in range(0, len(out), 255):
        block = out[i:i + 255]
        data += bytes([len(block)]) + block
    return bytes(data + b'\x00;')


if __name__ == '__main__':
    target = sys.argv[1] if len(sys.argv) > 1 else 'examples/site/digits'
    os.makedirs(target, exist_ok=True)
    for digit, rows in FONT.items():
        with open(os.path.join(target, digit + '.gif'), 'wb') as f:
            f.write(gif(rows))
