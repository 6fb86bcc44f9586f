"""The terminal side end to end: a known screen drawn through the console
(tests/tools/console_demo) read back from a tmux pane cell by cell, keys,
and the terminal put back on every way out."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import memcheck  # noqa: E402
from tmuxlib import Pane  # noqa: E402

MENU_BIN = os.environ.get("MENU_BIN", "build/menu")
DEMO = os.path.join(os.path.dirname(MENU_BIN), "tests", "console_demo")
UTF8 = {"LANG": "C.UTF-8", "LC_ALL": None}
VG = memcheck.ENABLED

# The VGA glyphs: controls and 0x7F by hand, the rest is the codec's.
LOW = "\u0020☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
GLYPHS = [LOW[b] if b < 32 else ("⌂" if b == 0x7F else bytes([b]).decode("cp437")) for b in range(256)]
PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]


def fg_of(attr):
    return PC_TO_ANSI[attr & 7] + (8 if attr & 8 else 0)


def bg_of(attr):
    return PC_TO_ANSI[(attr >> 4) & 7]


def demo(args="42"):
    return "%s %s" % (DEMO, args)


class Terminal(unittest.TestCase):
    def check_screen(self, s, dx=0, dy=0, rows=25):
        """The demo's picture at offset (dx, dy) of the pane."""
        for code in range(256):
            r, c = 1 + code // 32 + dy, 1 + code % 32 + dx
            grey = s.cell(r, c)
            self.assertEqual(grey.ch, GLYPHS[code].replace("\xa0", "\xa0"), "glyph %02X" % code)
            self.assertEqual((s.fg_pc(r, c), grey.bg), (7, 0), "colour of glyph %02X" % code)
            attr = code & 0x7F
            coloured = s.cell(r, c + 40)
            self.assertEqual(coloured.ch, GLYPHS[code], "coloured glyph %02X" % code)
            self.assertEqual(coloured.bg, bg_of(attr), "background of attribute %02X" % attr)
            if GLYPHS[code] not in " \xa0":
                self.assertEqual(s.fg_pc(r, c + 40), fg_of(attr), "foreground of attribute %02X" % attr)
        for bg in range(8):
            for fg in range(16):
                r, c = 10 + bg + dy, 1 + fg + dx
                self.assertEqual(s.cell(r, c).ch, chr(ord("A") + fg))
                self.assertEqual((s.fg_pc(r, c), s.cell(r, c).bg), (fg_of(fg), bg_of(bg << 4)), "cell %d,%d" % (c, r))
        pos = s.find("console cprintf  7")
        self.assertEqual(pos, (10 + dy, 41 + dx))
        self.assertEqual((s.fg_pc(10 + dy, 41 + dx), s.cell(10 + dy, 41 + dx).bg), (11, 4))
        if rows >= 25:
            z = s.cell(25 + dy, 80 + dx)
            self.assertEqual((z.ch, s.fg_pc(25 + dy, 80 + dx), z.bg), ("Z", 15, 1))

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
            p.send_keys("Escape")
            want = ("keys: 0 72 0 80 0 75 0 77 0 71 0 79 0 73 0 81 0 82 0 83 0 59 0 63 0 68 13 9 8 120"
                    " 130 201 0 72 0 59 0 59 27")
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
        ]
        for name, action, code in cases:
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

    def test_no_terminal_exits_255_untouched(self):
        for name, env, message in [("TERM unset", {"TERM": None}, "TERM is not set"),
                                   ("TERM dumb", {"TERM": "dumb"}, '"dumb"')]:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                err = os.path.join(d, "err")
                with Pane(demo() + " 2>" + err, valgrind=VG, env=dict(UTF8, **env)) as p:
                    self.assertEqual(p.wait_exit(), 255)
                    self.assertEqual(p.stty_after(), p.stty_before())
                    self.assertEqual(str(p.capture()).strip(), "")
                    with open(err) as f:
                        lines = f.read().splitlines()
                    self.assertEqual(len(lines), 1, lines)
                    self.assertIn(message, lines[0])

    def test_no_controlling_terminal(self):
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

    def test_small_terminal_misses_row_25(self):
        with Pane(demo(), valgrind=VG, env=UTF8, rows=24) as p:
            s = p.wait_for_text("keys:")
            self.check_screen(s, rows=24)
            self.assertEqual(s.text(24).strip(), "")
            p.send_keys("q")
            self.assertEqual(p.wait_exit(), 42)
            self.assertEqual(p.capture().text(20).rstrip(), "keys:")  # scrolled once, by the exit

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
            p.send_text("echo rc=$?\n")
            p.wait_for_text("rc=42")

    def test_ascii_locale_uses_stand_ins(self):
        with Pane(demo(), valgrind=VG, env={"LANG": "C", "LC_ALL": "C"}) as p:
            s = p.wait_for_text("keys:")
            self.assertEqual(s.text(7)[:32], "++++-++++++++=+++++++++++++#####")
            self.assertTrue(all(" " <= ch <= "~" for line in s.lines() for ch in line))
            p.send_keys("q")
            self.assertEqual(p.wait_exit(), 42)


if __name__ == "__main__":
    unittest.main(verbosity=2)
