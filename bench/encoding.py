"""What the least encoding of a picture or an update would cost on a terminal:
the yardstick the bench holds every program's bytes to. Pictures are the
cells of the terminal model (vt.Screen)."""

from pylib import vt


def _sgr_cost(prev, cur):
    """Bytes of the shortest SGR that takes the terminal from attribute prev to cur."""
    if prev == cur:
        return 0
    params = []
    if prev is None:
        prev = vt.DEFAULT_ATTR
        params.append('0')
    fg, bg, bold, blink, rev, ul = cur
    pfg, pbg, pbold, pblink, prev_rev, pul = prev
    if bold != pbold:
        params.append('1' if bold else '22')
    if blink != pblink:
        params.append('5' if blink else '25')
    if rev != prev_rev:
        params.append('7' if rev else '27')
    if ul != pul:
        params.append('4' if ul else '24')
    if fg != pfg:
        params.append(_colour_param(fg, 30))
    if bg != pbg:
        params.append(_colour_param(bg, 40))
    # "ESC [ 0 m" alone is spelt "ESC [ m"
    if params == ['0']:
        params = []
    return len('\x1b[' + ';'.join(params) + 'm')


def _colour_param(v, base):
    if v is None:
        return str(base + 9)
    if isinstance(v, tuple):
        return '%d;2;%d;%d;%d' % ((base + 8,) + v)
    if v < 8:
        return str(base + v)
    if v < 16:
        return str(base + 60 + v - 8)
    return '%d;5;%d' % (base + 8, v)


DEC_PICTURES = {v: k for k, v in vt.DEC_GRAPHICS.items()}


class _Glyphs:
    """Bytes of the glyphs in reading order. UTF-8: each glyph's encoding. DEC
    (a terminal without UTF-8): one byte each, plus ESC ( 0 / ESC ( B where a
    line picture follows a letter of 5F-7E or the other way round (the other
    characters are the same in both sets)."""

    def __init__(self, dec):
        self.dec = dec
        self.graphics = None

    def cost(self, ch):
        if not self.dec:
            return len(ch.encode('utf-8'))
        want = True if ch in DEC_PICTURES else (False if '\x5f' <= ch <= '\x7e' else None)
        if want is None or want == self.graphics:
            return 1
        self.graphics = want
        return 4


def least_full_frame(cells, dec=False):
    """Least bytes that paint the whole picture on a terminal of unknown contents
    with autowrap off: every glyph once, one SGR per colour change in reading
    order, one cursor move per row (ESC [ H for the first, CR LF after)."""
    total = 3
    attr = None
    glyphs = _Glyphs(dec)
    for r, row in enumerate(cells):
        if r:
            total += 2
        for ch, a in row:
            total += _sgr_cost(attr, a)
            attr = a
            total += glyphs.cost(ch)
    return total


def least_frame(cells, dec=False):
    """Least bytes for the picture: painting every cell, or clearing the screen
    in one background colour and painting the rest, whichever is shorter."""
    best = least_full_frame(cells, dec)
    backgrounds = {a[1] for row in cells for ch, a in row if ch == ' '}
    for bg in backgrounds:
        clear_attr = (None, bg, False, False, False, False)
        total = _sgr_cost(None, clear_attr) + len('\x1b[2J')
        attr = clear_attr
        glyphs = _Glyphs(dec)
        pos = None                                  # where the terminal cursor is
        for r, row in enumerate(cells):
            c = 0
            while c < len(row):
                ch, a = row[c]
                if ch == ' ' and a[1] == bg and not a[4] and not a[5]:
                    c += 1
                    continue
                if pos != (r, c):
                    move = len('\x1b[%d;%dH' % (r + 1, c + 1))
                    if pos is not None and pos[0] == r:
                        move = min(move, len('\x1b[%dC' % (c - pos[1])))
                    total += move
                total += _sgr_cost(attr, a) + glyphs.cost(ch)
                attr = a
                c += 1
                pos = (r, c)
        best = min(best, total)
    return best


def least_update(before, after, attr):
    """Least bytes for an update: one cursor move per run of changed cells
    (ESC [ r ; c H), its glyphs, and one SGR per colour change; attr is the
    attribute the terminal draws with before the update."""
    total = 0
    for r in range(len(after)):
        c = 0
        while c < len(after[r]):
            if before[r][c] == after[r][c]:
                c += 1
                continue
            total += len('\x1b[%d;%dH' % (r + 1, c + 1))
            while c < len(after[r]) and before[r][c] != after[r][c]:
                ch, a = after[r][c]
                total += _sgr_cost(attr, a)
                attr = a
                total += len(ch.encode('utf-8'))
                c += 1
    return total
