"""A small terminal model: enough of an xterm to rebuild the 80x25 picture from
the bytes a program sends, so the bench can tell how many cells an update
changed and what the least encoding of a picture would cost."""

import codecs

# DEC special graphics (ESC ( 0), for the peers' line drawing.
DEC_GRAPHICS = {
    'j': '┘', 'k': '┐', 'l': '┌', 'm': '└', 'n': '┼', 'q': '─', 't': '├',
    'u': '┤', 'v': '┴', 'w': '┬', 'x': '│', 'a': '▒', '`': '◆', '~': '·',
}

DEFAULT_ATTR = (None, None, False, False, False, False)   # fg, bg, bold, blink, reverse, underline


class Screen:
    def __init__(self, rows=25, cols=80):
        self.rows, self.cols = rows, cols
        self.cells = [[(' ', DEFAULT_ATTR)] * cols for _ in range(rows)]
        self.x = self.y = 0
        self.attr = DEFAULT_ATTR
        self.autowrap = True
        self.wrap_pending = False
        self.g0_graphics = False
        self.top, self.bottom = 0, rows - 1
        self.saved = (0, 0, DEFAULT_ATTR)
        self.state = 'text'
        self.seq = ''
        self.dec = codecs.getincrementaldecoder('utf-8')(errors='replace')
        self.mode_bytes = 0          # bytes of DEC private mode sequences (cursor, autowrap, keypad ...)
        self.modes = {}

    def copy_cells(self):
        return [row[:] for row in self.cells]

    # ---- input -----------------------------------------------------------
    def feed(self, data):
        for ch in self.dec.decode(data):
            self._char(ch)

    def _char(self, ch):
        st = self.state
        if st == 'text':
            if ch == '\x1b':
                self.state, self.seq = 'esc', ''
            elif ord(ch) < 0x20 or ch == '\x7f':
                self._control(ch)
            else:
                self._glyph(ch)
        elif st == 'esc':
            if ch == '[':
                self.state, self.seq = 'csi', ''
            elif ch == ']':
                self.state, self.seq = 'osc', ''
            elif ch in '()*+':
                self.state, self.seq = 'charset', ch
            elif ch == '7':
                self.saved = (self.x, self.y, self.attr)
                self.state = 'text'
            elif ch == '8':
                self.x, self.y, self.attr = self.saved
                self.state = 'text'
            elif ch == 'c':
                self.__init__(self.rows, self.cols)
            elif ch == 'M':
                if self.y == self.top:
                    self._scroll_down(1)
                else:
                    self.y = max(0, self.y - 1)
                self.state = 'text'
            else:
                self.state = 'text'     # ESC = / ESC > and the like
        elif st == 'charset':
            if self.seq == '(':
                self.g0_graphics = ch == '0'
            self.state = 'text'
        elif st == 'osc':
            if ch == '\x07':
                self.state = 'text'
            elif ch == '\x1b':
                self.state = 'esc'      # ST = ESC \
            else:
                self.seq += ch
        elif st == 'csi':
            if '\x40' <= ch <= '\x7e':
                self._csi(self.seq, ch)
                self.state = 'text'
            else:
                self.seq += ch

    def _control(self, ch):
        if ch == '\r':
            self.x = 0
            self.wrap_pending = False
        elif ch == '\n' or ch == '\x0b' or ch == '\x0c':
            self._linefeed()
        elif ch == '\b':
            if self.x > 0:
                self.x -= 1
            self.wrap_pending = False
        elif ch == '\t':
            self.x = min(self.cols - 1, (self.x // 8 + 1) * 8)
        elif ch == '\x0e' or ch == '\x0f':
            pass

    def _linefeed(self):
        self.wrap_pending = False
        if self.y == self.bottom:
            self._scroll_up(1)
        elif self.y < self.rows - 1:
            self.y += 1

    def _scroll_up(self, n):
        for _ in range(n):
            del self.cells[self.top]
            self.cells.insert(self.bottom, [(' ', self._erase_attr())] * self.cols)

    def _scroll_down(self, n):
        for _ in range(n):
            del self.cells[self.bottom]
            self.cells.insert(self.top, [(' ', self._erase_attr())] * self.cols)

    def _erase_attr(self):
        fg, bg, bold, blink, rev, ul = self.attr
        return (None, bg, False, False, False, False)

    def _glyph(self, ch):
        if self.g0_graphics and ch in DEC_GRAPHICS:
            ch = DEC_GRAPHICS[ch]
        if self.wrap_pending and self.autowrap:
            self.x = 0
            self._linefeed()
        self.cells[self.y][self.x] = (ch, self.attr)
        self.wrap_pending = False
        if self.x < self.cols - 1:
            self.x += 1
        elif self.autowrap:
            self.wrap_pending = True

    def _csi(self, seq, final):
        private = seq[:1] in ('?', '>', '<', '=')
        body = seq[1:] if private else seq
        parts = body.split(';') if body else []
        try:
            nums = [int(p) if p else 0 for p in parts]
        except ValueError:
            nums = []
        n1 = nums[0] if nums and nums[0] else 1
        self.wrap_pending = False if final != 'm' else self.wrap_pending
        if private:
            self.mode_bytes += len(seq) + 3
            if final in 'hl' and seq[0] == '?':
                for n in nums:
                    self.modes[n] = final == 'h'
                    if n == 7:
                        self.autowrap = final == 'h'
            return
        if final in 'Hf':
            r = nums[0] if len(nums) > 0 and nums[0] else 1
            c = nums[1] if len(nums) > 1 and nums[1] else 1
            self.y, self.x = min(r, self.rows) - 1, min(c, self.cols) - 1
        elif final == 'A':
            self.y = max(0, self.y - n1)
        elif final == 'B' or final == 'e':
            self.y = min(self.rows - 1, self.y + n1)
        elif final == 'C' or final == 'a':
            self.x = min(self.cols - 1, self.x + n1)
        elif final == 'D':
            self.x = max(0, self.x - n1)
        elif final == 'E':
            self.y, self.x = min(self.rows - 1, self.y + n1), 0
        elif final == 'F':
            self.y, self.x = max(0, self.y - n1), 0
        elif final == 'G' or final == '`':
            self.x = min(n1, self.cols) - 1
        elif final == 'd':
            self.y = min(n1, self.rows) - 1
        elif final == 'J':
            n = nums[0] if nums else 0
            blank = (' ', self._erase_attr())
            if n == 0:
                self.cells[self.y][self.x:] = [blank] * (self.cols - self.x)
                for r in range(self.y + 1, self.rows):
                    self.cells[r] = [blank] * self.cols
            elif n == 1:
                for r in range(0, self.y):
                    self.cells[r] = [blank] * self.cols
                self.cells[self.y][:self.x + 1] = [blank] * (self.x + 1)
            else:
                for r in range(self.rows):
                    self.cells[r] = [blank] * self.cols
        elif final == 'K':
            n = nums[0] if nums else 0
            blank = (' ', self._erase_attr())
            row = self.cells[self.y]
            if n == 0:
                row[self.x:] = [blank] * (self.cols - self.x)
            elif n == 1:
                row[:self.x + 1] = [blank] * (self.x + 1)
            else:
                self.cells[self.y] = [blank] * self.cols
        elif final == 'X':
            blank = (' ', self._erase_attr())
            for c in range(self.x, min(self.cols, self.x + n1)):
                self.cells[self.y][c] = blank
        elif final == 'b':
            prev = self.cells[self.y][self.x - 1][0] if self.x > 0 else ' '
            for _ in range(n1):
                self._glyph(prev)
        elif final == '@':
            row = self.cells[self.y]
            row[self.x:self.x] = [(' ', self._erase_attr())] * n1
            del row[self.cols:]
        elif final == 'P':
            row = self.cells[self.y]
            del row[self.x:self.x + n1]
            row.extend([(' ', self._erase_attr())] * (self.cols - len(row)))
        elif final == 'L':
            for _ in range(n1):
                del self.cells[self.bottom]
                self.cells.insert(self.y, [(' ', self._erase_attr())] * self.cols)
        elif final == 'M':
            for _ in range(n1):
                del self.cells[self.y]
                self.cells.insert(self.bottom, [(' ', self._erase_attr())] * self.cols)
        elif final == 'S':
            self._scroll_up(n1)
        elif final == 'T':
            self._scroll_down(n1)
        elif final == 'r':
            t = nums[0] if len(nums) > 0 and nums[0] else 1
            b = nums[1] if len(nums) > 1 and nums[1] else self.rows
            self.top, self.bottom = t - 1, b - 1
            self.x = self.y = 0
        elif final == 'm':
            self._sgr(nums or [0])

    def _sgr(self, nums):
        fg, bg, bold, blink, rev, ul = self.attr
        i = 0
        while i < len(nums):
            n = nums[i]
            if n == 0:
                fg, bg, bold, blink, rev, ul = DEFAULT_ATTR
            elif n == 1:
                bold = True
            elif n == 22:
                bold = False
            elif n == 4:
                ul = True
            elif n == 24:
                ul = False
            elif n == 5:
                blink = True
            elif n == 25:
                blink = False
            elif n == 7:
                rev = True
            elif n == 27:
                rev = False
            elif 30 <= n <= 37:
                fg = n - 30
            elif 90 <= n <= 97:
                fg = n - 90 + 8
            elif n == 39:
                fg = None
            elif 40 <= n <= 47:
                bg = n - 40
            elif 100 <= n <= 107:
                bg = n - 100 + 8
            elif n == 49:
                bg = None
            elif n in (38, 48) and i + 1 < len(nums):
                if nums[i + 1] == 5 and i + 2 < len(nums):
                    v = nums[i + 2]
                    i += 2
                elif nums[i + 1] == 2 and i + 4 < len(nums):
                    v = tuple(nums[i + 2:i + 5])
                    i += 4
                else:
                    v = None
                if n == 38:
                    fg = v
                else:
                    bg = v
            i += 1
        self.attr = (fg, bg, bold, blink, rev, ul)


def changed_cells(before, after):
    return sum(1 for r in range(len(before)) for c in range(len(before[r]))
               if before[r][c] != after[r][c])


def _sgr_cost(prev, cur):
    """Bytes of the shortest SGR that takes the terminal from attribute prev to cur."""
    if prev == cur:
        return 0
    params = []
    if prev is None:
        prev = DEFAULT_ATTR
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


DEC_PICTURES = {v: k for k, v in DEC_GRAPHICS.items()}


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
