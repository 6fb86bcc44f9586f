"""A small terminal model: enough of an xterm to rebuild the picture from the
bytes a program sends. The bench feeds it every byte its programs send; the
tmux tests read their captures through it (tmuxlib.parse_capture)."""

import codecs

# DEC special graphics (ESC ( 0), for the peers' line drawing.
DEC_GRAPHICS = {
    'j': '┘', 'k': '┐', 'l': '┌', 'm': '└', 'n': '┼', 'q': '─', 't': '├',
    'u': '┤', 'v': '┴', 'w': '┬', 'x': '│', 'a': '▒', '`': '◆', '~': '·',
}

DEFAULT_ATTR = (None, None, False, False, False, False)   # fg, bg, bold, blink, reverse, underline


# The places in an attribute (DEFAULT_ATTR), and the SGR parameters that
# turn one of them on or off (5 and 6: slow and rapid blink).
FG, BG, BOLD, BLINK, REVERSE, UNDERLINE = range(6)
_SGR_FLAGS = {1: (BOLD, True), 22: (BOLD, False), 5: (BLINK, True), 6: (BLINK, True), 25: (BLINK, False),
              7: (REVERSE, True), 27: (REVERSE, False), 4: (UNDERLINE, True), 24: (UNDERLINE, False)}
# The first SGR parameter of the 8 colours and of their bright forms, which
# place it sets and the colour it stands for.
_SGR_COLOURS = ((30, FG, 0), (90, FG, 8), (40, BG, 0), (100, BG, 8))


def _sgr_colour(nums, i):
    """What the SGR parameter nums[i] does to a colour: (FG or BG, the colour
    or None for the default, the index of the parameter's last number), or
    None when it sets no colour. 38 and 48 take a 256-colour index (5;N) or
    direct colour (2;R;G;B) after them."""
    n = nums[i]
    place = FG if n in (38, 39) else BG
    if n in (38, 48):
        if i + 1 >= len(nums):
            return None
        if nums[i + 1] == 5 and i + 2 < len(nums):
            return place, nums[i + 2], i + 2
        if nums[i + 1] == 2 and i + 4 < len(nums):
            return place, tuple(nums[i + 2:i + 5]), i + 4
        return place, None, i
    if n in (39, 49):
        return place, None, i
    for first, place, colour in _SGR_COLOURS:
        if first <= n <= first + 7:
            return place, colour + n - first, i
    return None


class Screen:
    def __init__(self, rows=25, cols=80):
        self.rows, self.cols = rows, cols
        self.cells = [[(' ', DEFAULT_ATTR)] * cols for _ in range(rows)]
        self.x = self.y = 0
        self.attr = DEFAULT_ATTR
        self.autowrap = True
        self.wrap_pending = False
        self.g0_graphics = False     # ESC ( 0: G0 is the DEC line-drawing set
        self.g1_graphics = False     # ESC ) 0: G1 is
        self.shifted = False         # SO: G1 in use until SI
        self.top, self.bottom = 0, rows - 1
        self.saved = (0, 0, DEFAULT_ATTR)
        self.state = 'text'
        self.seq = ''
        self.dec = codecs.getincrementaldecoder('utf-8')(errors='replace')
        self.mode_bytes = 0          # bytes of DEC private mode sequences (cursor, autowrap, keypad ...)
        self.modes = {}
        self.repeats = True          # REP (CSI n b) repeats the last glyph; False: ignored, as terminals without it do
        self.answers = False         # answer the cursor position (CSI 6 n) and the device attributes (CSI c)
        self.replies = b''           # what it answered, for the caller to send

    def copy_cells(self):
        return [row[:] for row in self.cells]

    # ---- input -----------------------------------------------------------
    def feed(self, data):
        for ch in self.dec.decode(data):
            self._char(ch)

    def _char(self, ch):
        st = self.state
        if st != 'text' and ch in '\x18\x1a':
            self.state = 'text'         # CAN and SUB end any sequence or string under way
            return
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
                kept = self.repeats, self.answers, self.replies
                self.__init__(self.rows, self.cols)
                self.repeats, self.answers, self.replies = kept
            elif ch == 'D':             # index: down a line, scrolling at the bottom margin
                self._linefeed()
                self.state = 'text'
            elif ch == 'E':             # next line
                self.x = 0
                self._linefeed()
                self.state = 'text'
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
            elif self.seq == ')':
                self.g1_graphics = ch == '0'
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
            self.shifted = ch == '\x0e'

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
        if (self.g1_graphics if self.shifted else self.g0_graphics) and ch in DEC_GRAPHICS:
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
        parts = body.replace(':', ';').split(';') if body else []   # 38:5:n as 38;5;n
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
            for _ in range(n1 if self.repeats else 0):
                self._glyph(prev)
        elif final == 'n' and nums == [6] and self.answers:
            self.replies += b'\x1b[%d;%dR' % (self.y + 1, self.x + 1)
        elif final == 'c' and nums in ([], [0]) and self.answers:
            self.replies += b'\x1b[?62;22c'         # a VT220 with colours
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
        attr = list(self.attr)
        i = 0
        while i < len(nums):
            n = nums[i]
            if n == 0:
                attr = list(DEFAULT_ATTR)
            elif n in _SGR_FLAGS:
                place, value = _SGR_FLAGS[n]
                attr[place] = value
            elif (colour := _sgr_colour(nums, i)) is not None:
                place, value, i = colour
                attr[place] = value
            i += 1
        self.attr = tuple(attr)


def changed_cells(before, after):
    return sum(1 for r in range(len(before)) for c in range(len(before[r]))
               if before[r][c] != after[r][c])
