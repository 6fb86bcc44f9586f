"""The terminal side end to end: a known screen drawn through the console
(tests/tools/console_demo) read back from a tmux pane cell by cell, keys,
and the terminal put back on every way out."""

import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from pylib import memcheck, ptylib  # noqa: E402
from pylib.program import build_program, menu_dir  # noqa: E402
from pylib.tmuxlib import Pane  # noqa: E402

DEMO = build_program("console_demo")
UTF8 = {"LANG": "C.UTF-8", "LC_ALL": None}
VG = memcheck.ENABLED

# The VGA glyphs: controls and 0x7F by hand, the rest is the codec's.
LOW = "\u0020☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
GLYPHS = [LOW[b] if b < 32 else ("⌂" if b == 0x7F else bytes([b]).decode("cp437")) for b in range(256)]
# Without UTF-8: frames as DEC line graphics (double lines as single ones),
# shades as its checkerboard, the rest as ASCII stand-ins.
DEC_LINES = {"┌": "\xda\xc9\xd5\xd6", "┐": "\xbf\xbb\xb7\xb8", "└": "\xc0\xc8\xd3\xd4", "┘": "\xd9\xbc\xbd\xbe",
             "│": "\xb3\xba", "─": "\xc4\xcd", "├": "\xc3\xcc\xc6\xc7", "┤": "\xb4\xb9\xb5\xb6",
             "┬": "\xc2\xcb\xd1\xd2", "┴": "\xc1\xca\xcf\xd0", "┼": "\xc5\xce\xd7\xd8", "▒": "\xb0\xb1\xb2"}
DEC_GLYPH = {ord(b): pic for pic, bs in DEC_LINES.items() for b in bs}


def demo(args="42"):
    """The demo's command line: its path quoted, then args as shell words."""
    return "%s %s" % (shlex.quote(DEMO), args)


class Terminal(unittest.TestCase):
    def check_screen(self, s, dx=0, dy=0, rows=25, glyphs=GLYPHS):
        """The demo's picture at offset (dx, dy) of the pane, as PC colours
        (16 ANSI colours or 256-colour indexes alike); rows of the screen
        above the pane's top are not checked."""
        def shown(r):
            return 1 <= r <= rows

        for code in range(256):
            r, c = 1 + code // 32 + dy, 1 + code % 32 + dx
            if not shown(r):
                continue
            grey = s.cell(r, c)
            self.assertEqual(grey.ch, glyphs[code], "glyph %02X" % code)
            self.assertEqual(s.pc_colours(r, c), (7, 0), "colour of glyph %02X" % code)
            attr = code & 0x7F
            coloured = s.cell(r, c + 40)
            self.assertEqual(coloured.ch, glyphs[code], "coloured glyph %02X" % code)
            fg, bg = s.pc_colours(r, c + 40)
            self.assertEqual(bg, attr >> 4, "background of attribute %02X" % attr)
            if glyphs[code] not in " \xa0":
                self.assertEqual(fg, attr & 15, "foreground of attribute %02X" % attr)
        for bg in range(8):
            for fg in range(16):
                r, c = 10 + bg + dy, 1 + fg + dx
                if shown(r):
                    self.assertEqual(s.cell(r, c).ch, chr(ord("A") + fg))
                    self.assertEqual(s.pc_colours(r, c), (fg, bg), "cell %d,%d" % (c, r))
        pos = s.find("console cprintf  7")
        self.assertEqual(pos, (10 + dy, 41 + dx))
        self.assertEqual(s.pc_colours(10 + dy, 41 + dx), (14, 1))
        z = s.cell(25 + dy, 80 + dx)
        self.assertEqual((z.ch,) + s.pc_colours(25 + dy, 80 + dx), ("Z", 15, 4))

    def test_screen_cell_for_cell(self):
        with Pane(demo(), valgrind=VG, env=UTF8) as p:
            s = p.wait_for_text("keys:")
            self.check_screen(s)
            self.assertEqual(p.cursor(), (6, 21, True))
            p.send_keys("q")
            self.assertEqual(p.wait_exit(), 42)

    def test_keys(self):
        with Pane(demo(), valgrind=VG, env=UTF8) as p:
            p.wait_for_text("keys:")
            p.send_keys("Up", "Down", "Left", "Right", "Home", "End", "PPage", "NPage", "IC", "DC")
            p.send_keys("F1", "F5", "F10", "Enter", "Tab", "BSpace", "x")
            p.send_bytes("é╔".encode())
            p.send_bytes(b"\x1b[1;5A\x1bOP\x1b[[A\x1b[99~")
            # Alt with an arrow as rxvt and PuTTY send it: Esc, then the arrow's sequence.
            p.send_bytes(b"\x1b\x1b[B\x1b\x1bOA")
            p.send_keys("Escape")
            want = ("keys: 0 72 0 80 0 75 0 77 0 71 0 79 0 73 0 81 0 82 0 83 0 59 0 63 0 68 13 9 8 120"
                    " 130 201 0 141 0 59 0 59 0 160 0 152 27")
            s = p.wait_for(lambda s: (s.text(21) + s.text(22)).rstrip() == want, timeout=5)
            p.send_keys("q")
            self.assertEqual(p.wait_exit(), 42)

    def assert_restored(self, p):
        self.assertEqual(p.stty_after(), p.stty_before())
        self.assertIn(" icanon", p.stty_after())
        self.assertIn(" echo", p.stty_after())

    def test_ways_out_restore_the_terminal(self):
        cases = [
            ("Ctrl-C", lambda p: p.send_keys("C-c"), 130),
            ("Ctrl-backslash", lambda p: p.send_keys("C-\\"), 131),
            ("SIGTERM", lambda p: p.kill(signal.SIGTERM), 143),
            ("SIGHUP", lambda p: p.kill(signal.SIGHUP), 129),
            ("pc::exit", lambda p: p.send_keys("q"), 42),
            ("return from main", lambda p: p.send_keys("r"), 42),
            ("crash", lambda p: p.send_keys("a"), 134),
            # No stack left for anything: the handler has a stack of its own.
            # (Memcheck reports the overflow itself and ends the program.)
            ("stack overflow", lambda p: p.send_keys("s"), 139),
        ]
        for name, action, code in cases:
            if VG and name == "stack overflow":
                continue
            with self.subTest(name), Pane(demo(), valgrind=VG, env=UTF8) as p:
                p.wait_for_text("keys:")
                action(p)
                self.assertEqual(p.wait_exit(), code)
                self.assert_restored(p)
                # The last screen stays above the shell's next line: the
                # cursor is below it, shown, and colours are back to normal.
                s = p.capture()
                keys_row = s.find("keys:")[0]
                self.assertEqual(s.cell(keys_row + 4, 80).ch, "Z")
                col, row, visible = p.cursor()
                self.assertTrue(visible)
                self.assertEqual(col, 1)
                self.assertGreater(row, keys_row + 4)
                self.assertEqual(s.cell(row, 1).bg, None, "colours reset")
                self.assertEqual(p.wrap_flag(), True, "autowrap back on")

    def test_exit_bytes_exactly(self):
        # On a pty the bytes themselves: after the last frame nothing but what
        # the shell's next line needs, and no carriage return or line feed
        # from the terminal's output translation.
        for locale, charset in (("C.UTF-8", b""), ("C", b"\x1b(B")):
            env = {k: v for k, v in os.environ.items() if k not in ("LC_ALL", "LC_CTYPE", "NO_COLOR", "COLORTERM")}
            env.update(LANG=locale, TERM="xterm-256color")
            with self.subTest(locale):
                code, out = ptylib.run_on_pty(DEMO, [DEMO, "42"], os.getcwd(), keys=b"q", env=env)
                self.assertEqual(code, 42)
                tail = b"\x1b>\x1b[0m" + charset + b"\x1b[?25h\x1b[?7h\x1b[25H\x1bD"
                self.assertTrue(out.endswith(tail), out[-60:])
                self.assertEqual(out.count(b"\x1b[0m" + charset + b"\x1b[?25h"), 1)
                # The cursor is the terminal's own, in the shape its user chose: no shape is sent.
                self.assertNotIn(b" q", out)
                # What an earlier program may have left is reset first: insert mode, origin
                # mode, the scroll region, the character set and its shift; the keypad sends
                # its own sequences.
                self.assertTrue(out.startswith(b"\x1b[4l\x1b[?6l\x1b[r\x1b(B\x0f\x1b[?7l\x1b="), out[:40])

    def test_screen_shown_when_the_program_ends_before_any_wait(self):
        # Drawn, then pc::exit before any key or wait: the screen still
        # reaches the terminal, followed by the exit bytes once.
        code, out = ptylib.run_on_pty(DEMO, [DEMO, "7", "nowait"], os.getcwd())
        self.assertEqual(code, 7)
        self.assertIn(b"keys:", out)
        self.assertIn(b"cprintf  7", out)
        self.assertEqual(out.count(b"\x1b[?7h"), 1, out[-60:])

    def test_no_terminal_exits_255_untouched(self):
        for name, env, message in [("TERM unset", {"TERM": None}, "TERM is not set"),
                                   ("TERM dumb", {"TERM": "dumb"}, '"dumb"')]:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                err = os.path.join(d, "err")
                with Pane(demo() + " 2>" + shlex.quote(err), valgrind=VG, env=dict(UTF8, **env)) as p:
                    self.assertEqual(p.wait_exit(), 255)
                    self.assertEqual(p.stty_after(), p.stty_before())
                    self.assertEqual(str(p.capture()).strip(), "")
                    with open(err) as f:
                        lines = f.read().splitlines()
                    self.assertEqual(len(lines), 1, lines)
                    self.assertIn(message, lines[0])

    def test_no_terminal_anywhere(self):
        # No controlling terminal, and none given on stdin, stdout or stderr.
        log_dir = tempfile.mkdtemp(prefix="memcheck-")
        self.addCleanup(shutil.rmtree, log_dir, True)
        vg = memcheck.prefix(log_dir) if VG else []
        r = subprocess.run(["setsid"] + vg + [DEMO], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, env=dict(os.environ, TERM="xterm"),
                           timeout=10 * memcheck.SLOW)
        if VG:
            memcheck.check_dir(log_dir, r.returncode)
        self.assertEqual(r.returncode, 255)
        self.assertEqual(len(r.stderr.decode().splitlines()), 1)
        self.assertIn("/dev/tty", r.stderr.decode())
        self.assertIn("neither standard input, output nor error is a terminal", r.stderr.decode())

    def test_short_terminals_lose_rows_from_the_top(self):
        for rows in (24, 20):
            with self.subTest(rows=rows), Pane(demo(), valgrind=VG, env=UTF8, rows=rows) as p:
                s = p.wait_for_text("keys:")
                self.check_screen(s, dy=rows - 25, rows=rows)   # 80x24: rows 2 to 25
                self.assertEqual(s.find("keys:"), (rows - 4, 1))
                p.send_keys("q")
                self.assertEqual(p.wait_exit(), 42)
                # The exit scrolls the screen up one line for the shell's.
                self.assertEqual(p.capture().find("keys:"), (rows - 5, 1))
                self.assertEqual(p.cursor(), (1, rows, True))

    def test_large_terminal_centres_the_screen(self):
        with Pane(demo(), valgrind=VG, env=UTF8, cols=100, rows=30) as p:
            s = p.wait_for_text("keys:")
            self.check_screen(s, dx=10, dy=2)
            self.assertEqual(p.cursor(), (16, 23, True))
            p.send_keys("q")
            self.assertEqual(p.wait_exit(), 42)

    def test_resize_redraws(self):
        with Pane(demo(), valgrind=VG, env=UTF8) as p:
            p.wait_for_text("keys:")
            p.resize(100, 30)
            s = p.wait_for(lambda s: s.find("keys:") == (23, 11))
            self.check_screen(s, dx=10, dy=2)
            for r in (1, 2, 28, 29, 30):
                self.assertEqual(s.text(r).strip(), "", "row %d outside the screen" % r)
            p.send_keys("q")
            self.assertEqual(p.wait_exit(), 42)

    # Text that something else writes to the terminal (kernel messages, line
    # noise) stays until Ctrl-L, which sends the modes and the whole screen
    # again and is still the program's key.
    def test_ctrl_l_repaints_over_foreign_text(self):
        with Pane(demo(), valgrind=VG, env=UTF8) as p:
            p.wait_for_text("keys:")
            tty = p.display("#{pane_tty}")
            with open(tty, "wb", buffering=0) as f:
                f.write(b"\x1b[?7h\x1b[41m\x1b[3;5Hforeign text\x1b[25;70Hmore foreign text that wraps\r\n"
                        b"\x1b[10;41Hkernel: oops\x1b(0lqqk")
            p.wait_for_text("kernel: oops")
            p.send_keys("C-l")
            s = p.wait_for(lambda s: s.text(21).startswith("keys: 12"))
            s = p.wait_for(lambda s: s.find("foreign") is None and s.find("oops") is None)
            self.check_screen(s)
            self.assertFalse(p.wrap_flag(), "autowrap off again")
            p.send_keys("q")
            self.assertEqual(p.wait_exit(), 42)

    @unittest.skipIf(VG, "valgrind does not stop the foreground job on SIGTSTP")
    def test_suspend_and_resume(self):
        # Stopping needs a shell with job control: in the wrapper's orphaned
        # process group a stop signal would be discarded.
        with Pane("bash --norc --noprofile -i", env=dict(UTF8, PS1="$ ")) as p:
            p.wait_for_text("$")
            p.send_text("%s\n" % demo())
            p.wait_for_text("keys:")
            p.send_keys("C-z")
            s = p.wait_for_text("Stopped")
            self.assertEqual(s.cell(s.find("Stopped")[0], 1).bg, None, "colours reset while stopped")
            self.assertTrue(p.cursor()[2], "cursor shown while stopped")
            p.send_text("fg\n")
            s = p.wait_for(lambda s: s.find("keys:") == (21, 1))
            self.check_screen(s)
            p.send_keys("x")
            p.wait_for(lambda s: s.text(21).startswith("keys: 120"))
            p.send_keys("q")
            # What is typed before the program has ended is the program's, so
            # the next command waits for the shell's prompt.
            p.wait_for(lambda s: s.text(25).strip() == "$")
            p.send_text("echo rc=$?\n")
            p.wait_for_text("rc=42")

    def test_without_utf8_frames_are_line_graphics(self):
        # tmux shows the DEC graphics cells as their letters between SO and
        # SI; tmuxlib reads them back as line pictures.
        dec = [DEC_GLYPH.get(b, None) for b in range(256)]
        with Pane(demo(), valgrind=VG, env={"LANG": "C", "LC_ALL": "C"}) as p:
            s = p.wait_for_text("keys:")
            self.assertEqual(s.text(7)[:32], "└┴┬├─┼├├└┌┴┬├─┼┴┴┬┬└└┌┌┼┼┘┌#####")
            self.assertEqual(s.text(6)[16:19], "▒▒▒")
            self.assertEqual(s.cell(1, 31).ch + s.cell(1, 32).ch, "^v")
            for code in range(256):
                ch = s.cell(1 + code // 32, 1 + code % 32).ch
                self.assertTrue(ch == dec[code] if dec[code] else " " <= ch <= "~", "glyph %02X: %r" % (code, ch))
            p.send_keys("q")
            self.assertEqual(p.wait_exit(), 42)
        # The shell's next line is in ASCII again.
        with Pane(demo() + "; echo lqqk", env={"LANG": "C", "LC_ALL": "C"}) as p:
            p.wait_for_text("keys:")
            p.send_keys("q")
            s = p.wait_for_text("lqqk")
            self.assertEqual(s.find("lqqk"), (24, 1))        # echo's line feed scrolled it once more
            self.assertEqual(s.cell(23, 80).ch, "Z")

    def test_256_colours(self):
        with Pane(demo(), valgrind=VG, env=UTF8, term="xterm-256color") as p:
            s = p.wait_for_text("keys:")
            self.check_screen(s)
            self.assertEqual(s.cell(25, 80).bg, 124, "red as an index of the cube, not the theme's")
            p.send_keys("q")
            self.assertEqual(p.wait_exit(), 42)

    def test_no_color(self):
        with Pane(demo(), valgrind=VG, env=dict(UTF8, NO_COLOR="1"), term="xterm-256color") as p:
            s = p.wait_for_text("keys:")
            for bg in range(8):
                for fg in range(16):
                    c = s.cell(10 + bg, 1 + fg)
                    self.assertEqual((c.ch, c.fg, c.bg, c.bold, c.blink, c.reverse),
                                     (chr(ord("A") + fg), None, None, False, False, bg >= 4))
            self.assertEqual(s.cell(6, 17).ch, "░")
            p.send_keys("q")
            self.assertEqual(p.wait_exit(), 42)


# The real menu with ten items: the tallest box it draws.
MENU_CFG = "[TITLE]\nMain menu\nChoose one\n[SOUND]\nDELAY=1000\nRATE=200\n[MENUS]\nMENUDEFAULT=1 60\n" + "".join(
    "MENUITEM=Item%d Comment_%d\n" % (i, i) for i in range(1, 11))


class MenuScreen(unittest.TestCase):
    def menu(self, **pane_args):
        d = menu_dir(MENU_CFG, self, prefix="menu-term-")
        pane_args.setdefault("env", UTF8)
        p = Pane("./menu", cwd=d, valgrind=VG, **pane_args)
        self.addCleanup(p.close)
        return p

    def whole(self, s, top):
        """Screen rows top..25 on the pane from its row 1: every box closed."""
        def at(col, row):
            return s.cell(row - top + 1, col).ch
        rows = 25 - top + 1
        self.assertEqual(len(s.lines()), rows)
        self.assertEqual(at(2, 25) + at(79, 25), "╚╝", "legend box closed")
        self.assertEqual(at(2, 23) + at(79, 23), "╔╗")
        self.assertIn("Enter=Continue    Esc=Cancel", s.text(24 - top + 1))
        self.assertIn("Comment_1", s.text(21 - top + 1))
        box = [r for r in range(top, 26) if "╔" in s.text(r - top + 1)[20:60]]
        self.assertTrue(box, "menu box top on screen")
        return at

    def test_80x24_shows_rows_2_to_25(self):
        p = self.menu(rows=24)
        s = p.wait_for(lambda s: "Comment_1" in s.text(20))
        at = self.whole(s, top=2)
        self.assertEqual(at(10, 3) + at(70, 3) + at(10, 6) + at(70, 6), "┌┐└┘", "title box closed")
        self.assertEqual(s.text(1), "░" * 80)
        p.send_keys("Escape")
        self.assertEqual(p.wait_exit(), 0)

    def test_60x20_keeps_the_bottom_rows(self):
        # 20 rows: screen rows 6 to 25, columns 1 to 60. The titles go; the
        # title box's lower edge is the top row.
        p = self.menu(cols=60, rows=20)
        s = p.wait_for(lambda s: "Comment_1" in s.text(16))
        self.assertEqual(s.cell(1, 10).ch, "└")
        self.assertEqual(s.cell(5, 2).ch, "░")
        self.assertEqual(s.cell(20, 2).ch, "╚")
        self.assertEqual(len(s.text(1)), 60)
        self.assertIn("Item1", str(s))
        self.assertIn("Item10", str(s))
        p.send_keys("Escape")
        self.assertEqual(p.wait_exit(), 0)

    def test_alt_with_an_arrow_never_cancels(self):
        # rxvt, urxvt and PuTTY send Alt with a key as Esc and the key's sequence.
        p = self.menu()
        p.wait_for(lambda s: "Comment_1" in s.text(21))
        for alt_arrow in (b"\x1b\x1b[B", b"\x1b\x1b[A", b"\x1b\x1bOB"):
            p.send_bytes(alt_arrow)
        p.send_keys("Down")
        p.wait_for(lambda s: "Comment_2" in s.text(21))
        self.assertFalse(p.exited())
        p.send_keys("Enter")
        self.assertEqual(p.wait_exit(), 2)

    def test_ascii_locale_draws_line_graphics(self):
        p = self.menu(env={"LANG": "C", "LC_ALL": "C"})
        s = p.wait_for(lambda s: "Comment_1" in s.text(21))
        self.assertNotIn("#", str(s))
        self.assertEqual(s.text(1), "▒" * 80)
        self.assertEqual(s.text(22), "▒" * 80)
        self.assertEqual(s.cell(3, 10).ch + s.cell(3, 11).ch + s.cell(3, 70).ch, "┌─┐")
        self.assertEqual(s.cell(23, 2).ch + s.cell(24, 2).ch + s.cell(25, 2).ch, "┌│└")
        p.send_keys("Escape")
        self.assertEqual(p.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
