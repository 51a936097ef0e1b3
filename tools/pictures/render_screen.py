#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Renders a terminal capture (tmux capture-pane -e -p: UTF-8 text with SGR colour codes), one
row per line and 80 columns, to a PNG in the PC's 16 text colours. Line and block characters are drawn as shapes so that boxes
join up between rows, as they do on a text screen; everything else comes from the font."""
import re
import sys

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
FONT_SIZE = 16
COLS = 80

# The PC text colours in ANSI order: black, red, green, brown, blue, magenta, cyan, light grey,
# then their bright forms.
PALETTE = [
    (0x00, 0x00, 0x00), (0xAA, 0x00, 0x00), (0x00, 0xAA, 0x00), (0xAA, 0x55, 0x00),
    (0x00, 0x00, 0xAA), (0xAA, 0x00, 0xAA), (0x00, 0xAA, 0xAA), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0xFF, 0x55, 0x55), (0x55, 0xFF, 0x55), (0xFF, 0xFF, 0x55),
    (0x55, 0x55, 0xFF), (0xFF, 0x55, 0xFF), (0x55, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
DEFAULT_FG, DEFAULT_BG = 7, 0
SGR = re.compile(r"\x1b\[([0-9;:]*)m")

# Line characters as (up, down, left, right) arm weights: 1 single, 2 double.
LINES = {
    "─": (0, 0, 1, 1), "│": (1, 1, 0, 0), "┌": (0, 1, 0, 1), "┐": (0, 1, 1, 0),
    "└": (1, 0, 0, 1), "┘": (1, 0, 1, 0), "├": (1, 1, 0, 1), "┤": (1, 1, 1, 0),
    "┬": (0, 1, 1, 1), "┴": (1, 0, 1, 1), "┼": (1, 1, 1, 1),
    "═": (0, 0, 2, 2), "║": (2, 2, 0, 0), "╔": (0, 2, 0, 2), "╗": (0, 2, 2, 0),
    "╚": (2, 0, 0, 2), "╝": (2, 0, 2, 0), "╠": (2, 2, 0, 2), "╣": (2, 2, 2, 0),
    "╦": (0, 2, 2, 2), "╩": (2, 0, 2, 2), "╬": (2, 2, 2, 2),
}
SHADES = {"░": 0.25, "▒": 0.5, "▓": 0.75}


def palette_index(n):
    """A 256-colour index folded onto the 16 colours (tmux may report either form)."""
    return n if n < 16 else DEFAULT_FG


def parse(lines):
    """Rows of cells (char, fg, bg, reverse) from the captured lines."""
    rows = []
    for line in lines:
        fg, bg, bold, reverse = DEFAULT_FG, DEFAULT_BG, False, False
        cells = []
        pos = 0
        for m in SGR.finditer(line + "\x1b[m"):
            for ch in line[pos:m.start()]:
                f = fg + 8 if bold and fg < 8 else fg
                cells.append((ch, f, bg, reverse))
            pos = m.end()
            codes = [c for c in re.split("[;:]", m.group(1))] or ["0"]
            i = 0
            while i < len(codes):
                c = int(codes[i]) if codes[i] else 0
                if c == 0:
                    fg, bg, bold, reverse = DEFAULT_FG, DEFAULT_BG, False, False
                elif c == 1:
                    bold = True
                elif c == 22:
                    bold = False
                elif c == 7:
                    reverse = True
                elif c == 27:
                    reverse = False
                elif 30 <= c <= 37:
                    fg = c - 30
                elif c == 39:
                    fg = DEFAULT_FG
                elif 40 <= c <= 47:
                    bg = c - 40
                elif c == 49:
                    bg = DEFAULT_BG
                elif 90 <= c <= 97:
                    fg = c - 90 + 8
                elif 100 <= c <= 107:
                    bg = c - 100 + 8
                elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == "5":
                    value = palette_index(int(codes[i + 2]))
                    if c == 38:
                        fg = value
                    else:
                        bg = value
                    i += 2
                i += 1
        rows.append(cells[:COLS])
    return rows


def draw_line_char(draw, x, y, w, h, arms, colour):
    cx, cy = x + w // 2, y + h // 2
    t = max(1, h // 16)  # stroke width
    gap = max(2, w // 4)  # distance between the strokes of a double line
    up, down, left, right = arms

    def hline(x0, x1, weight):
        offsets = [0] if weight == 1 else [-gap // 2, gap // 2]
        for o in offsets:
            draw.rectangle([x0, cy + o - t // 2, x1, cy + o + (t - 1) // 2], fill=colour)

    def vline(y0, y1, weight):
        offsets = [0] if weight == 1 else [-gap // 2, gap // 2]
        for o in offsets:
            draw.rectangle([cx + o - t // 2, y0, cx + o + (t - 1) // 2, y1], fill=colour)

    # Arms reach the cell's centre (widened for doubles so that corners close).
    reach = gap // 2 if 2 in arms else 0
    if left:
        hline(x, cx + (reach if (up or down) else 0), left)
    if right:
        hline(cx - (reach if (up or down) else 0), x + w - 1, right)
    if up:
        vline(y, cy + (reach if (left or right) else 0), up)
    if down:
        vline(cy - (reach if (left or right) else 0), y + h - 1, down)


def render(rows, out_path):
    font = ImageFont.truetype(FONT, FONT_SIZE)
    w = int(round(font.getlength("M")))
    ascent, descent = font.getmetrics()
    h = ascent + descent
    img = Image.new("RGB", (COLS * w, len(rows) * h), PALETTE[DEFAULT_BG])
    draw = ImageDraw.Draw(img)
    for r, cells in enumerate(rows):
        for c, (ch, fg, bg, reverse) in enumerate(cells):
            if reverse:
                fg, bg = bg, fg
            x, y = c * w, r * h
            fcol, bcol = PALETTE[fg], PALETTE[bg]
            draw.rectangle([x, y, x + w - 1, y + h - 1], fill=bcol)
            if ch == " ":
                continue
            if ch in LINES:
                draw_line_char(draw, x, y, w, h, LINES[ch], fcol)
            elif ch == "█":
                draw.rectangle([x, y, x + w - 1, y + h - 1], fill=fcol)
            elif ch == "▀":
                draw.rectangle([x, y, x + w - 1, y + h // 2 - 1], fill=fcol)
            elif ch == "▄":
                draw.rectangle([x, y + h // 2, x + w - 1, y + h - 1], fill=fcol)
            elif ch == "▌":
                draw.rectangle([x, y, x + w // 2 - 1, y + h - 1], fill=fcol)
            elif ch == "▐":
                draw.rectangle([x + w // 2, y, x + w - 1, y + h - 1], fill=fcol)
            elif ch in SHADES:
                # A dither like the PC font's: every other pixel for ▒, a quarter or three.
                share = SHADES[ch]
                for py in range(h):
                    for px in range(w):
                        k = ((px + 2 * (py % 2)) % 4) / 4.0 if share != 0.5 else ((px + py) % 2) / 2.0
                        if k < share:
                            img.putpixel((x + px, y + py), fcol)
            else:
                draw.text((x, y), ch, font=font, fill=fcol)
    img.save(out_path, optimize=True)


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: render_screen.py CAPTURE.txt OUT.png\n")
        return 2
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()  # the capture's final line end
    render(parse(lines), sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
