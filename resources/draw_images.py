#!/usr/bin/env python3
"""Draws the program's images into resources/: the logo bitmap, the program icon,
the two button glyphs and the installed icon sizes.

Only the standard library, plus ImageMagick's `convert` to rasterise the logo's
lettering (without anti-aliasing, so every pixel stays one of the 16 colours).
The outputs are committed; the build does not run this script.
"""

import os
import struct
import subprocess
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
FONTS = "/usr/share/fonts/truetype/dejavu"

# The standard 16-colour palette, in its usual order.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, GREEN, SILVER, GREY, RED, LIME, YELLOW, WHITE = 0, 1, 2, 7, 8, 9, 10, 11, 15

# Pixel-art letters: '.' is transparent, the others name palette entries.
ART_COLOURS = {
    "k": BLACK, "r": MAROON, "g": GREEN, "s": SILVER, "d": GREY,
    "R": RED, "G": LIME, "Y": YELLOW, "W": WHITE,
}


def art(rows):
    """Turns rows of art letters into rows of palette indices (None = transparent)."""
    width = len(rows[0])
    for row in rows:
        assert len(row) == width, (row, width)
    return [[None if c == "." else ART_COLOURS[c] for c in row] for row in rows]


# --- writers -----------------------------------------------------------------

def write_file(relpath, data):
    path = os.path.join(HERE, relpath)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def pack_4bit_rows(pixels, bottom_up=True):
    """4-bit rows, each padded to a multiple of 4 bytes, as DIBs store them."""
    out = bytearray()
    rows = reversed(pixels) if bottom_up else pixels
    for row in rows:
        line = bytearray()
        for x in range(0, len(row), 2):
            hi = row[x]
            lo = row[x + 1] if x + 1 < len(row) else 0
            line.append((hi << 4) | lo)
        while len(line) % 4:
            line.append(0)
        out += line
    return bytes(out)


def palette_bytes():
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)


def bmp_4bit(pixels):
    height, width = len(pixels), len(pixels[0])
    bits = pack_4bit_rows(pixels)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(bits), 3780, 3780, 16, 16)
    offset = 14 + len(info) + 64
    header = struct.pack("<2sIHHI", b"BM", offset + len(bits), 0, 0, offset)
    return header + info + palette_bytes() + bits


def ico_4bit(pixels):
    """One 16-colour image; None pixels are transparent through the AND mask."""
    height, width = len(pixels), len(pixels[0])
    xor = pack_4bit_rows([[0 if p is None else p for p in row] for row in pixels])
    mask = bytearray()
    for row in reversed(pixels):
        line = bytearray((width + 7) // 8)
        for x, p in enumerate(row):
            if p is None:
                line[x // 8] |= 0x80 >> (x % 8)
        while len(line) % 4:
            line.append(0)
        mask += line
    info = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    image = info + palette_bytes() + xor + bytes(mask)
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width, height, 16, 0, 1, 4, len(image), 6 + 16)
    return header + entry + image


def rgba_of(pixels):
    return [[(0, 0, 0, 0) if p is None else PALETTE[p] + (255,) for p in row] for row in pixels]


def png_rgba(rgba):
    height, width = len(rgba), len(rgba[0])
    raw = bytearray()
    for row in rgba:
        raw.append(0)
        for px in row:
            raw += bytes(px)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


# --- the logo ----------------------------------------------------------------

LOGO_W, LOGO_H = 246, 95


def text_mask(font, size, x, baseline, text):
    """The pixels that the text covers, rasterised by ImageMagick without anti-aliasing."""
    pgm = subprocess.run(
        ["convert", "-size", f"{LOGO_W}x{LOGO_H}", "xc:black", "+antialias",
         "-font", os.path.join(FONTS, font), "-pointsize", str(size), "-fill", "white",
         "-annotate", f"+{x}+{baseline}", text, "-depth", "8", "pgm:-"],
        check=True, capture_output=True).stdout
    # P5 header: magic, width, height, maxval, each followed by one blank.
    fields, pos = [], 0
    while len(fields) < 4:
        while pgm[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not pgm[end:end + 1].isspace():
            end += 1
        fields.append(pgm[pos:end])
        pos = end
    pos += 1
    assert fields[0] == b"P5" and int(fields[1]) == LOGO_W and int(fields[2]) == LOGO_H
    data = pgm[pos:pos + LOGO_W * LOGO_H]
    return [[data[y * LOGO_W + x] >= 128 for x in range(LOGO_W)] for y in range(LOGO_H)]


def draw_logo():
    pixels = [[LIME] * LOGO_W for _ in range(LOGO_H)]
    layers = [
        (text_mask("DejaVuSans.ttf", 14, 11, 41, "Microsoft"), WHITE),
        (text_mask("DejaVuSans-Bold.ttf", 29, 9, 69, "Windows"), BLACK),
        (text_mask("DejaVuSans-ExtraLight.ttf", 64, 165, 71, "95"), WHITE),
    ]
    for mask, colour in layers:
        for y in range(LOGO_H):
            for x in range(LOGO_W):
                if mask[y][x]:
                    pixels[y][x] = colour
    # The background key is read from the top-left pixel: keep it the pure green.
    assert pixels[0][0] == LIME
    return pixels


# --- the program icon ----------------------------------------------------------

# Upper left: a yellow telephone on a grey modem with a red and a green light.
PHONE = [
    "................",
    "..kkkkkkkkkkkk..",
    ".kYYYYYYYYYYYYk.",
    "kYYYkkkkkkkkYYYk",
    "kYYk........kYYk",
    ".kk..kkkkkk..kk.",
    "....kYYYYYYk....",
    "...kYYkYYkYYk...",
    "..kYYYYkkYYYYk..",
    "..kYYYkYYkYYYk..",
    "kkkkkkkkkkkkkkkk",
    "kWsssssssssssssk",
    "ksRRsGGsssssssdk",
    "ksRRsGGsssssssdk",
    "ksssssssssssssdk",
    "kddddddddddddddk",
    ".kkkkkkkkkkkkkk.",
]

# Upper right: a yellow loudspeaker sending white and grey sound waves.
SPEAKER = [
    "................",
    "................",
    "........k.......",
    ".......kYk..d...",
    "......kYYk...d..",
    "..kkkkYYYk.W..d.",
    "..kYYkYYYk..W.d.",
    "..kYYkYYYk..W..d",
    "..kYYkYYYk..W..d",
    "..kYYkYYYk..W..d",
    "..kYYkYYYk..W.d.",
    "..kkkkYYYk.W..d.",
    "......kYYk...d..",
    ".......kYk..d...",
    "........k.......",
    "................",
    "................",
]

# The short name in maroon capitals: a 5-row design, each row drawn twice.
LETTERS = {
    "T": ["rrrr", ".rr.", ".rr.", ".rr.", ".rr."],
    "A": [".rr.", "r..r", "rrrr", "r..r", "r..r"],
    "M": ["r...r", "rr.rr", "r.r.r", "r...r", "r...r"],
    "B": ["rrr.", "r..r", "rrr.", "r..r", "rrr."],
    "L": ["r...", "r...", "r...", "r...", "rrrr"],
    "E": ["rrrr", "r...", "rrr.", "r...", "rrrr"],
}
ICON_NAME = "TAMBLE"


def draw_icon():
    icon = [[None] * 32 for _ in range(32)]

    def blit(rows, left, top):
        for y, row in enumerate(art(rows)):
            for x, p in enumerate(row):
                if p is not None:
                    icon[top + y][left + x] = p

    blit(PHONE, 0, 0)
    blit(SPEAKER, 16, 0)
    width = sum(len(LETTERS[c][0]) for c in ICON_NAME) + len(ICON_NAME) - 1
    x = (32 - width) // 2
    for c in ICON_NAME:
        doubled = [row for row in LETTERS[c] for _ in (0, 1)]
        blit(doubled, x, 19)
        x += len(LETTERS[c][0]) + 1
    for y, x in ((0, 0), (0, 31), (31, 0), (31, 31)):
        assert icon[y][x] is None
    return icon


def scale_nearest(rgba, size):
    n = len(rgba)
    return [[rgba[y * n // size][x * n // size] for x in range(size)] for y in range(size)]


def scale_half(rgba):
    """2 x 2 box average, weighted by alpha so transparent pixels add no colour."""
    out = []
    for y in range(0, len(rgba), 2):
        row = []
        for x in range(0, len(rgba[0]), 2):
            quad = [rgba[y][x], rgba[y][x + 1], rgba[y + 1][x], rgba[y + 1][x + 1]]
            alpha = sum(p[3] for p in quad)
            if alpha == 0:
                row.append((0, 0, 0, 0))
                continue
            rgb = tuple(round(sum(p[i] * p[3] for p in quad) / alpha) for i in range(3))
            row.append(rgb + (round(alpha / 4),))
        out.append(row)
    return out


# --- the button glyphs ---------------------------------------------------------

CHECK = [
    "..................",
    "..................",
    "..................",
    "..............g...",
    ".............gGg..",
    "............gGGg..",
    "...........gGGg...",
    "..g.......gGGg....",
    ".gGg.....gGGg.....",
    ".gGGg...gGGg......",
    "..gGGg.gGGg.......",
    "...gGGgGGg........",
    "....gGGGg.........",
    ".....gGg..........",
    "......g...........",
    "..................",
    "..................",
    "..................",
]

CROSS = [
    "..................",
    "..................",
    "..................",
    "...rr.......rr....",
    "...rRr.....rRr....",
    "....rRr...rRr.....",
    ".....rRr.rRr......",
    "......rRrRr.......",
    ".......rRr........",
    "......rRrRr.......",
    ".....rRr.rRr......",
    "....rRr...rRr.....",
    "...rRr.....rRr....",
    "...rr.......rr....",
    "..................",
    "..................",
    "..................",
    "..................",
]


def disabled(glyph):
    """The greyed look: the shape in dark grey over a white copy one pixel down-right."""
    h, w = len(glyph), len(glyph[0])
    out = [[None] * w for _ in range(h)]
    for y in range(h):
        for x in range(w):
            if glyph[y][x] is not None and x + 1 < w and y + 1 < h:
                out[y + 1][x + 1] = WHITE
    for y in range(h):
        for x in range(w):
            if glyph[y][x] is not None:
                out[y][x] = GREY
    return out


def main():
    write_file("images/bitmap_1.bmp", bmp_4bit(draw_logo()))

    icon = draw_icon()
    write_file("images/mainicon.ico", ico_4bit(icon))
    icon_rgba = rgba_of(icon)
    write_file("images/mainicon.png", png_rgba(icon_rgba))
    write_file("icons/hicolor/16x16/apps/tamble.png", png_rgba(scale_half(icon_rgba)))
    for size in (32, 48, 64, 128):
        write_file(f"icons/hicolor/{size}x{size}/apps/tamble.png", png_rgba(scale_nearest(icon_rgba, size)))

    for name, rows in (("ok", CHECK), ("cancel", CROSS)):
        glyph = art(rows)
        assert len(glyph) == 18 and len(glyph[0]) == 18
        write_file(f"images/glyph_{name}.png", png_rgba(rgba_of(glyph)))
        write_file(f"images/glyph_{name}_disabled.png", png_rgba(rgba_of(disabled(glyph))))


if __name__ == "__main__":
    main()
