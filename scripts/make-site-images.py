#!/usr/bin/env python3
"""Writes the example site's images: the default digit images /0.gif-/9.gif of graphic
counters, a second style of them in /digits/ (counter.htm's own [Digits]), the logo
/QuivexR.GIF that %QuivexLogo% shows and the pages' icon /favicon.gif. Usage: make-site-images.py [SITE_DIR]"""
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
    'Q': ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    'U': ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    'I': ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    'V': ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    'X': ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
}


def bitmap(text, scale):
    """Rows of 0/1 pixels: the text's glyphs side by side, one blank column between
    them and a one-glyph-pixel margin, each glyph pixel scale x scale."""
    rows = []
    for y in range(7):
        row = "0"
        for i, ch in enumerate(text):
            row += FONT[ch][y] + ("0" if i < len(text) - 1 else "")
        rows.append(row + "0")
    blank = "0" * len(rows[0])
    rows = [blank] + rows + [blank]
    return [[int(c) for c in row for _ in range(scale)] for row in rows for _ in range(scale)]


def gif(pixels, background, foreground):
    h, w = len(pixels), len(pixels[0])
    px = [p for row in pixels for p in row]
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
    data += bytes(background) + bytes(foreground) + bytes(6)
    data += b',' + struct.pack('<HHHHB', 0, 0, w, h, 0) + bytes([2])
    for i in range(0, len(out), 255):
        block = out[i:i + 255]
        data += bytes([len(block)]) + block
    return bytes(data + b'\x00;')


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    site = sys.argv[1] if len(sys.argv) > 1 else 'examples/site'
    os.makedirs(os.path.join(site, 'digits'), exist_ok=True)
    for digit in '0123456789':
        write(os.path.join(site, digit + '.gif'), gif(bitmap(digit, 2), (255, 255, 255), (0, 0, 128)))
        write(os.path.join(site, 'digits', digit + '.gif'),
              gif(bitmap(digit, 3), (16, 32, 64), (120, 255, 160)))
    write(os.path.join(site, 'QuivexR.GIF'), gif(bitmap('QUIVEX', 3), (0, 64, 128), (255, 220, 0)))
    write(os.path.join(site, 'favicon.gif'), gif(bitmap('Q', 2), (0, 64, 128), (255, 220, 0)))
