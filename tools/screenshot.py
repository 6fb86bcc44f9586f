#!/usr/bin/env python3
"""Screenshots of menu as PNG files, rendered from a captured tmux pane.

    PYTHONPATH=tests tools/screenshot.py [--bin build/menu] [--config FILE] [--keys KEY ...] OUT.png
    PYTHONPATH=tests tools/screenshot.py --docs [--bin build/menu]

(from the repository's root: the tmux pane and the scratch directory are the
tests' own, the package tests/pylib, found through PYTHONPATH).

The first form runs the menu binary in an 80x25 tmux pane (TERM=xterm-256color,
LANG=C.UTF-8) in a scratch directory that holds a copy named `menu` and the
configuration as menu.CFG, sends the tmux key names given (e.g. Down Enter),
waits for the clock and countdown to be drawn, captures the pane with its
colours and draws the cells as a PC text screen: an SVG with one rectangle per
run of equal background and one glyph per cell, turned into PNG by
rsvg-convert. Esc then ends the menu and the pane is torn down.

--docs writes the README's pictures into docs/.

Builds nothing. Needs tmux, rsvg-convert (Debian: librsvg2-bin) and the
DejaVu Sans Mono font (Debian: fonts-dejavu-core), which has the box drawing
and shade characters.
"""

import argparse
import os
import shutil
import subprocess
import tempfile
import time

from pylib.program import MENU_BIN, menu_dir
from pylib.tmuxlib import Pane

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

COLS, ROWS = 80, 25

# The colours of a VGA text screen, in ANSI order (tmux reports ANSI numbers:
# 1 is red where the PC's attribute 1 is blue). Brown is the PC's dimmed yellow.
PALETTE = [
    "#000000", "#AA0000", "#00AA00", "#AA5500", "#0000AA", "#AA00AA", "#00AAAA", "#AAAAAA",
    "#555555", "#FF5555", "#55FF55", "#FFFF55", "#5555FF", "#FF55FF", "#55FFFF", "#FFFFFF",
]
DEFAULT_FG, DEFAULT_BG = 7, 0

# Each cell is CELL_W x CELL_H pixels. The glyphs are drawn at FONT_PX and then
# scaled so that one advance of DejaVu Sans Mono (1233/2048 em) fills the cell's
# width and its ascent plus descent (1901 + 483 of 2048) fills the height: box
# drawing and shade glyphs span exactly that box, so frames join up and shades
# tile without seams.
CELL_W, CELL_H = 10, 20
FONT_PX = 20.0
UNIT_W = FONT_PX * 1233 / 2048
UNIT_H = FONT_PX * (1901 + 483) / 2048
ASCENT = FONT_PX * 1901 / 2048
FONT = "DejaVu Sans Mono"

SCROLL_CFG = """\
// Fifteen items, more than the window shows
[TITLE]
Scrolling menu
Down past the last row moves the window
[SOUND]
DELAY=30000
[MENUS]
MENUDEFAULT=1 20
""" + "".join("MENUITEM=Item%02d Comment_of_item_%d\n" % (i, i) for i in range(1, 16))
SCROLL_CFG = SCROLL_CFG.encode("ascii")


def colour(c, default):
    """A cell colour from tmuxlib (int, (r, g, b) or None) as #RRGGBB."""
    if c is None:
        c = default
    if isinstance(c, tuple):
        return "#%02X%02X%02X" % c
    if c < 16:
        return PALETTE[c]
    if c < 232:  # the 6x6x6 cube of xterm's 256 colours
        c -= 16
        steps = [0, 95, 135, 175, 215, 255]
        return "#%02X%02X%02X" % (steps[c // 36], steps[c // 6 % 6], steps[c % 6])
    g = 8 + 10 * (c - 232)
    return "#%02X%02X%02X" % (g, g, g)


def cell_colours(cell):
    fg = cell.fg
    # A terminal shows bold in one of the eight colours as its bright form,
    # as the PC's intensity bit does.
    if cell.bold and (fg is None or (isinstance(fg, int) and fg < 8)):
        fg = (DEFAULT_FG if fg is None else fg) + 8
    return colour(fg, DEFAULT_FG), colour(cell.bg, DEFAULT_BG)


# Lines and blocks are drawn as rectangles on the pixel grid, as terminals do,
# so that frames are crisp and join from cell to cell; the font's own line
# glyphs would fall between pixels once scaled to the cell. Each line
# character is its four arms (up, down, left, right): 1 single, 2 double.
ARMS = {
    "─": (0, 0, 1, 1), "│": (1, 1, 0, 0), "┌": (0, 1, 0, 1), "┐": (0, 1, 1, 0),
    "└": (1, 0, 0, 1), "┘": (1, 0, 1, 0), "├": (1, 1, 0, 1), "┤": (1, 1, 1, 0),
    "┬": (0, 1, 1, 1), "┴": (1, 0, 1, 1), "┼": (1, 1, 1, 1),
    "═": (0, 0, 2, 2), "║": (2, 2, 0, 0), "╔": (0, 2, 0, 2), "╗": (0, 2, 2, 0),
    "╚": (2, 0, 0, 2), "╝": (2, 0, 2, 0),
}
LINE_PX = 2   # thickness of a stroke
GAP_PX = 2    # between the two strokes of a double line
BLOCKS = {"█": (0, 0, 1, 1), "▀": (0, 0, 1, 0.5), "▄": (0, 0.5, 1, 0.5),
          "▌": (0, 0, 0.5, 1), "▐": (0.5, 0, 0.5, 1)}


def line_rects(ch, x0, y0):
    """Rectangles (x, y, w, h) that draw the line character ch in the cell at x0, y0."""
    up, down, left, right = ARMS[ch]
    t, g = LINE_PX, GAP_PX
    cx, cy = x0 + (CELL_W - t) // 2, y0 + (CELL_H - t) // 2   # the single stroke's corner
    x1, y1 = x0 + CELL_W, y0 + CELL_H
    rects = []
    if 2 not in (up, down, left, right):
        if left or right:
            a = x0 if left else cx
            b = x1 if right else cx + t
            rects.append((a, cy, b - a, t))
        if up or down:
            a = y0 if up else cy
            b = y1 if down else cy + t
            rects.append((cx, a, t, b - a))
        return rects
    # double strokes sit half a gap and a stroke either side of the centre
    xa, xb = cx - (g + t) // 2, cx + (g + t + 1) // 2     # left and right vertical strokes
    ya, yb = cy - (g + t) // 2, cy + (g + t + 1) // 2     # upper and lower horizontal strokes
    if left and right:
        rects += [(x0, ya, CELL_W, t), (x0, yb, CELL_W, t)]
    elif up and down:
        rects += [(xa, y0, t, CELL_H), (xb, y0, t, CELL_H)]
    else:
        # a corner: the outer stroke turns at the far corner, the inner one at the near
        v_far, v_near = (ya, yb) if down else (yb, ya)
        h_far, h_near = (xa, xb) if right else (xb, xa)
        for hx, vy in ((h_far, v_far), (h_near, v_near)):
            if right:
                rects.append((hx, vy, x1 - hx, t))
            else:
                rects.append((x0, vy, hx + t - x0, t))
            if down:
                rects.append((hx, vy, t, y1 - vy))
            else:
                rects.append((hx, y0, t, vy + t - y0))
    return rects


def escape(ch):
    return {"&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;"}.get(ch, ch)


def to_svg(screen):
    w, h = COLS * CELL_W, ROWS * CELL_H
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
           % (w, h, w, h)]
    out.append('<g shape-rendering="crispEdges">')
    for r in range(ROWS):
        c = 0
        while c < COLS:
            bg = cell_colours(screen.rows[r][c])[1]
            end = c + 1
            while end < COLS and cell_colours(screen.rows[r][end])[1] == bg:
                end += 1
            out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="%s"/>'
                       % (c * CELL_W, r * CELL_H, (end - c) * CELL_W, CELL_H, bg))
            c = end
    for r in range(ROWS):
        for c in range(COLS):
            cell = screen.rows[r][c]
            x0, y0 = c * CELL_W, r * CELL_H
            if cell.ch in ARMS:
                rects = line_rects(cell.ch, x0, y0)
            elif cell.ch in BLOCKS:
                bx, by, bw, bh = BLOCKS[cell.ch]
                rects = [(x0 + bx * CELL_W, y0 + by * CELL_H, bw * CELL_W, bh * CELL_H)]
            elif cell.ch == "_":
                # the font's underscore lies on the cell's lower edge, half in the next row
                rects = [(x0, y0 + CELL_H - LINE_PX - 1, CELL_W, LINE_PX)]
            else:
                continue
            fg = cell_colours(cell)[0]
            for x, y, w, h in rects:
                out.append('<rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>' % (x, y, w, h, fg))
    out.append('</g>')
    out.append('<g transform="scale(%.6f %.6f)" font-family="%s" font-size="%.2f" '
               'xml:space="preserve">' % (CELL_W / UNIT_W, CELL_H / UNIT_H, FONT, FONT_PX))
    for r in range(ROWS):
        for c in range(COLS):
            cell = screen.rows[r][c]
            if cell.ch == " " or cell.ch == "_" or cell.ch in ARMS or cell.ch in BLOCKS:
                continue
            fg = cell_colours(cell)[0]
            out.append('<text x="%.3f" y="%.3f" fill="%s">%s</text>'
                       % (c * UNIT_W, r * UNIT_H + ASCENT, fg, escape(cell.ch)))
    out.append('</g></svg>')
    return "\n".join(out) + "\n"


def capture(menu_bin, config_text, keys, settle_s):
    """Runs menu on config_text (bytes, written as they are), sends keys,
    returns the settled screen."""
    work = menu_dir(config_text, prefix="menushot-", binary=menu_bin)
    try:
        with Pane("./menu", cwd=work, env={"LANG": "C.UTF-8", "LC_ALL": None}, term="xterm-256color") as p:
            # The status row's frame is the last thing of the first screen.
            p.wait_for(lambda s: p.exited() or "╚" in s.text(ROWS))
            for k in keys:
                p.send_keys(k)
                time.sleep(0.05)
            # The clock and the countdown are drawn on the timer tick: give
            # them more than a second.
            time.sleep(max(settle_s, 1.2))
            screen = p.capture()
            if p.exited():
                raise RuntimeError("menu ended with status %d before the capture:\n%s"
                                   % (p.wait_exit(), screen))
            p.send_keys("Escape")
            p.wait_exit()
            return screen
    finally:
        shutil.rmtree(work, ignore_errors=True)


def write_png(screen, out_png, keep_svg=False):
    svg = to_svg(screen)
    base = os.path.splitext(out_png)[0]
    svg_path = base + ".svg" if keep_svg else None
    with tempfile.NamedTemporaryFile("w", suffix=".svg", encoding="utf-8", delete=False) as f:
        f.write(svg)
        tmp = f.name
    try:
        subprocess.run(["rsvg-convert", "-f", "png", "-o", out_png, tmp], check=True)
        if svg_path:
            shutil.copyfile(tmp, svg_path)
    finally:
        os.unlink(tmp)


def shoot(menu_bin, config_text, keys, out_png, settle_s=1.5, keep_svg=False):
    screen = capture(menu_bin, config_text, keys, settle_s)
    write_png(screen, out_png, keep_svg)
    print("wrote %s" % out_png)


def docs(menu_bin, settle_s):
    d = os.path.join(REPO, "docs")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(REPO, "examples", "menu.CFG"), "rb") as f:
        example = f.read()
    shoot(menu_bin, example, [], os.path.join(d, "menu-example.png"), settle_s)
    shoot(menu_bin, example, ["Down"], os.path.join(d, "menu-down.png"), settle_s)
    shoot(menu_bin, SCROLL_CFG, ["Down"] * 12, os.path.join(d, "menu-scrolled.png"), settle_s)


def main():
    ap = argparse.ArgumentParser(description="PNG screenshots of menu in an 80x25 terminal")
    ap.add_argument("out", nargs="?", help="the PNG to write")
    ap.add_argument("--bin", default=MENU_BIN, help="the menu binary (default: $MENU_BIN, else build/menu)")
    ap.add_argument("--config", default=os.path.join(REPO, "examples", "menu.CFG"),
                    help="configuration file, copied as menu.CFG")
    ap.add_argument("--keys", nargs="*", default=[], help="tmux key names to send, e.g. Down Enter")
    ap.add_argument("--settle", type=float, default=1.5, help="seconds to wait after the keys")
    ap.add_argument("--svg", action="store_true", help="also keep the SVG beside the PNG")
    ap.add_argument("--docs", action="store_true", help="write the README pictures into docs/")
    a = ap.parse_args()
    if not os.access(a.bin, os.X_OK):
        ap.error("no menu binary at %s (build it first, or give --bin)" % a.bin)
    for tool in ("tmux", "rsvg-convert"):
        if not shutil.which(tool):
            ap.error("%s is missing (Debian: %s)" % (tool, "tmux" if tool == "tmux" else "librsvg2-bin"))
    if a.docs:
        docs(a.bin, a.settle)
        return
    if not a.out:
        ap.error("give the PNG to write, or --docs")
    with open(a.config, "rb") as f:
        config = f.read()
    screen = capture(a.bin, config, a.keys, a.settle)
    write_png(screen, a.out, a.svg)
    print("wrote %s" % a.out)


if __name__ == "__main__":
    main()
