#!/usr/bin/env python3

# SPDX-FileCopyrightText: 2026 The Tamble authors
# SPDX-License-Identifier: MIT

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


def text_mask(font, size, x, baseline, text, scale=1):
    """The pixels that the text covers, rasterised by ImageMagick without anti-aliasing, on
    the logo drawn `scale` times larger (for screens of that many device pixels per pixel)."""
    width, height = LOGO_W * scale, LOGO_H * scale
    pgm = subprocess.run(
        ["convert", "-size", f"{width}x{height}", "xc:black", "+antialias",
         "-font", os.path.join(FONTS, font), "-pointsize", str(size * scale), "-fill", "white",
         "-annotate", f"+{x * scale}+{baseline * scale}", text, "-depth", "8", "pgm:-"],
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
    assert fields[0] == b"P5" and int(fields[1]) == width and int(fields[2]) == height
    data = pgm[pos:pos + width * height]
    return [[data[y * width + x] >= 128 for x in range(width)] for y in range(height)]


def draw_logo(scale=1):
    width, height = LOGO_W * scale, LOGO_H * scale
    pixels = [[LIME] * width for _ in range(height)]
    layers = [
        (text_mask("DejaVuSans.ttf", 14, 11, 41, "Microsoft", scale), WHITE),
        (text_mask("DejaVuSans-Bold.ttf", 29, 9, 69, "Windows", scale), BLACK),
        (text_mask("DejaVuSans-ExtraLight.ttf", 64, 165, 71, "95", scale), WHITE),
    ]
    for mask, colour in layers:
        for y in range(height):
            for x in range(width):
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


# The glyphs' strokes as lines (in the 18 x 18 grid's pixel centres), with the dark outline's
# and the light core's widths: drawn smooth at twice the size for HiDPI screens, where the pixel
# art doubled would show its steps.
GLYPH_STROKES = {
    "ok": ([[(1.5, 8.5), (6.5, 13.5), (16.0, 3.5)]], GREEN, LIME, 3.2, 1.4),
    "cancel": ([[(3.5, 3.5), (13.0, 13.0)], [(13.0, 3.5), (3.5, 13.0)]], MAROON, RED, 2.4, 1.0),
}


def smooth_glyph(name, scale, outline=None, core=None, offset=0):
    """The glyph drawn antialiased at scale, as RGBA rows; outline and core colours may be
    given to draw the greyed look, its strokes shifted by offset pixels down and right."""
    lines, dark, light, outline_width, core_width = GLYPH_STROKES[name]
    size = 18 * scale
    outline = PALETTE[dark] if outline is None else outline
    core = PALETTE[light] if core is None else core
    args = ["convert", "-size", f"{size}x{size}", "xc:none", "-fill", "none"]
    for colour, width in ((outline, outline_width), (core, core_width)):
        args += ["-stroke", "rgb(%d,%d,%d)" % colour, "-strokewidth", str(width * scale)]
        for points in lines:
            path = " ".join(f"{(x + 0.5) * scale - 0.5 + offset},{(y + 0.5) * scale - 0.5 + offset}"
                            for x, y in points)
            args += ["-draw", f"stroke-linecap round stroke-linejoin round polyline {path}"]
    args += ["-depth", "8", "rgba:-"]
    data = subprocess.run(args, check=True, capture_output=True).stdout
    assert len(data) == size * size * 4
    return [[tuple(data[(y * size + x) * 4:(y * size + x) * 4 + 4]) for x in range(size)] for y in range(size)]


def over(top, bottom):
    """Top composited over bottom, both RGBA rows."""
    out = []
    for row_top, row_bottom in zip(top, bottom):
        row = []
        for (r, g, b, a), (r2, g2, b2, a2) in zip(row_top, row_bottom):
            alpha = a + a2 * (255 - a) / 255
            if alpha == 0:
                row.append((0, 0, 0, 0))
                continue
            mix = [round((c * a + c2 * a2 * (255 - a) / 255) / alpha) for c, c2 in ((r, r2), (g, g2), (b, b2))]
            row.append((*mix, round(alpha)))
        out.append(row)
    return out


def main():
    write_file("images/bitmap_1.bmp", bmp_4bit(draw_logo()))
    # The same lettering drawn at twice the size, not the small one enlarged, for HiDPI screens.
    write_file("images/bitmap_1@2x.bmp", bmp_4bit(draw_logo(2)))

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
        write_file(f"images/glyph_{name}@2x.png", png_rgba(smooth_glyph(name, 2)))
        # Greyed as the small one is: a grey shape over a white copy one pixel down and right.
        grey = smooth_glyph(name, 2, PALETTE[GREY], PALETTE[GREY])
        white = smooth_glyph(name, 2, PALETTE[WHITE], PALETTE[WHITE], offset=2)
        write_file(f"images/glyph_{name}_disabled@2x.png", png_rgba(over(grey, white)))


if __name__ == "__main__":
    main()
