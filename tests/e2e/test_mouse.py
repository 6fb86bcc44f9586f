#!/usr/bin/env python3
"""Home, End, PgUp, PgDn, letters and the mouse end to end: the real menu in
tmux, keys by their tmux names, mouse reports as a terminal writes them (the
SGR form of xterm and tmux, the X10 form of the Linux console under gpm), the
terminal's mouse modes read back from tmux while the menu runs and after every
way out."""
import os
import shlex
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from pylib import memcheck  # noqa: E402
from pylib.program import build_program, menu_dir  # noqa: E402
from pylib.tmuxlib import Pane  # noqa: E402

DEMO = build_program("console_demo")
VG = memcheck.ENABLED

CONFIG = """\
[TITLE]
Main menu
Choose
[SOUND]
DELAY={delay}
RATE=200
[MENUS]
MENUDEFAULT={default} {seconds}
{items}"""

THREE = ["Shell", "Editor", "Games"]
FIFTEEN = ["Item_%d" % (i + 1) for i in range(15)]
BROWN_PC = 6       # the highlight bar's background


def sgr_press(x, y, button=0):
    """A press and its release, as xterm reports them with 1006 on."""
    return b"\x1b[<%d;%d;%dM\x1b[<%d;%d;%dm" % (button, x, y, button, x, y)


def x10_press(x, y, button=0):
    """A press and its release in the X10 form, as the Linux console sends them."""
    return b"\x1b[M" + bytes([32 + button, 32 + x, 32 + y]) + b"\x1b[M" + bytes([32 + 3, 32 + x, 32 + y])


def wheel(x, y, down):
    return b"\x1b[<%d;%d;%dM" % (65 if down else 64, x, y)


class Mouse(unittest.TestCase):
    def menu_dir(self, items=THREE, default=2, seconds=30, delay=1000):
        """The menu as `menu` in a directory of its own, with its menu.CFG."""
        return menu_dir(CONFIG.format(delay=delay, default=default, seconds=seconds,
                                      items="".join("MENUITEM=%s About_%s\n" % (t, t) for t in items)),
                        self, prefix="menu-mouse-")

    def start(self, items=THREE, default=2, seconds=30, cols=80, rows=25, term="xterm", env=None):
        d = self.menu_dir(items, default, seconds)
        pane = Pane("./menu", cwd=d, env=dict({"LANG": "C.UTF-8", "LC_ALL": None}, **(env or {})),
                    cols=cols, rows=rows, term=term, valgrind=VG)
        self.addCleanup(pane.close)
        return pane

    @staticmethod
    def bar_on(row, col=40):
        return lambda s: s.pc_colours(row, col)[1] == BROWN_PC and s.find("Enter") is not None

    def mouse_flags(self, p):
        return p.display("#{mouse_any_flag} #{mouse_sgr_flag}")

    def test_keys_move_the_bar(self):
        cases = [
            ("home", THREE, 2, ["Home"], 1),
            ("end", THREE, 1, ["End"], 3),
            ("page down stops at the last", THREE, 1, ["NPage", "NPage"], 3),
            ("page up stops at the first", THREE, 3, ["PPage"], 1),
            ("page down scrolls a box's height", FIFTEEN, 1, ["NPage"], 11),
            ("end then page up", FIFTEEN, 1, ["End", "PPage"], 5),
            ("a letter", THREE, 1, ["g"], 3),
            ("a capital letter", THREE, 3, ["E"], 2),
            ("a letter without an item", THREE, 2, ["x"], 2),
            ("a digit", ["1st", "2nd", "3rd"], 1, ["3"], 3),
        ]
        for name, items, default, keys, code in cases:
            with self.subTest(name):
                p = self.start(items=items, default=default)
                p.wait_for(self.bar_on(9 + min(default, 10)))
                for k in keys:
                    p.send_keys(k)
                p.send_keys("Enter")
                self.assertEqual(p.wait_exit(), code)
                p.close()

    def test_presses_and_the_wheel(self):
        # Three items: rows 10-12, the bar columns 30-50. Fifteen: rows 10-19.
        cases = [
            ("press highlights, second press takes", THREE, 2, [sgr_press(40, 10), sgr_press(40, 10)], None, 1),
            ("press on the highlighted item takes it", THREE, 2, [sgr_press(30, 11)], None, 2),
            ("press then Enter", THREE, 1, [sgr_press(50, 12)], "Enter", 3),
            ("press on the frame is no move", THREE, 2, [sgr_press(29, 10)], "Enter", 2),
            ("press elsewhere is no move", THREE, 2, [sgr_press(5, 3)], "Enter", 2),
            ("right button is no move", THREE, 2, [sgr_press(40, 10, 2)], "Enter", 2),
            ("wheel down", THREE, 1, [wheel(40, 11, True), wheel(40, 11, True)], "Enter", 3),
            ("wheel up wraps as Up does", THREE, 1, [wheel(40, 11, False)], "Enter", 3),
            ("X10 press and take", THREE, 2, [x10_press(40, 12), x10_press(40, 12)], None, 3),
            ("press in a scrolled window", FIFTEEN, 15, [sgr_press(40, 10), sgr_press(40, 10)], None, 6),
        ]
        for name, items, default, reports, then, code in cases:
            with self.subTest(name):
                p = self.start(items=items, default=default)
                p.wait_for(self.bar_on(9 + min(default, 10)))
                self.assertEqual(self.mouse_flags(p), "1 1")
                for r in reports:
                    p.send_bytes(r)
                if then:
                    p.send_keys(then)
                self.assertEqual(p.wait_exit(), code)
                self.assertEqual(self.mouse_flags(p), "0 0", "reporting off once the menu is over")
                p.close()

    def test_press_then_the_bar_moves_on_screen(self):
        p = self.start(default=1)
        p.wait_for(self.bar_on(10))
        p.send_bytes(sgr_press(45, 12))
        s = p.wait_for(self.bar_on(12))
        self.assertEqual(s.pc_colours(10, 40)[1], 1, "the old row is plain again")
        self.assertEqual(s.text(21).strip(), "About_Games")
        p.send_keys("Escape")
        self.assertEqual(p.wait_exit(), 0)

    def test_cells_follow_the_placement(self):
        # A larger terminal shows the screen centred; a shorter one loses rows
        # from the top: the press names the terminal's cell.
        for cols, rows, dx, dy in ((100, 30, 10, 2), (80, 20, 0, -5), (120, 40, 20, 7)):
            with self.subTest("%dx%d" % (cols, rows)):
                p = self.start(default=2, cols=cols, rows=rows)
                p.wait_for(self.bar_on(11 + dy, 40 + dx))
                p.send_bytes(sgr_press(30 + dx, 10 + dy))
                p.wait_for(self.bar_on(10 + dy, 40 + dx))
                p.send_bytes(sgr_press(50 + dx, 10 + dy))
                self.assertEqual(p.wait_exit(), 1)
                p.close()

    def test_reporting_only_where_the_terminal_knows_it(self):
        cases = [
            ("xterm", "xterm", {}, "1 1"),
            ("xterm-256color", "xterm-256color", {}, "1 1"),
            ("screen", "screen", {}, "1 1"),
            ("tmux-256color", "tmux-256color", {}, "1 1"),
            ("the Linux console", "linux", {}, "1 1"),
            ("vt220 is DEC's own", "vt220", {}, "0 0"),
            ("vt100", "vt100", {}, "0 0"),
            ("ansi", "ansi", {}, "0 0"),
            ("MENU_NOMOUSE=1", "xterm", {"MENU_NOMOUSE": "1"}, "0 0"),
            ("MENU_NOMOUSE empty", "xterm", {"MENU_NOMOUSE": ""}, "1 1"),
            ("mlterm", "mlterm", {}, "1 1"),
            ("terminology", "terminology", {}, "1 1"),
            ("inside GNU screen", "screen", {"STY": "1234.pts-0.host"}, "0 0"),
            ("inside GNU screen, whatever TERM says", "xterm", {"STY": "1234.pts-0.host"}, "0 0"),
            ("inside tmux", "screen", {"TMUX": "/tmp/tmux-0/default,1,0"}, "1 1"),
            ("inside tmux inside GNU screen", "tmux", {"TMUX": "/tmp/tmux-0/default,1,0", "STY": "1.pts-0.h"}, "0 0"),
        ]
        for name, term, env, flags in cases:
            with self.subTest(name):
                p = self.start(term=term, env=env)
                p.wait_for(self.bar_on(11))
                self.assertEqual(self.mouse_flags(p), flags)
                # A press elsewhere, reported or not, is no Esc and no item.
                p.send_bytes(sgr_press(5, 3))
                p.send_keys("Escape")
                self.assertEqual(p.wait_exit(), 0)
                self.assertEqual(self.mouse_flags(p), "0 0")
                p.close()

    def test_every_way_out_turns_the_mouse_off(self):
        ways = [
            ("Enter", lambda p: p.send_keys("Enter"), 2),
            ("Esc", lambda p: p.send_keys("Escape"), 0),
            ("a press", lambda p: p.send_bytes(sgr_press(40, 11)), 2),
            ("Ctrl-C", lambda p: p.send_keys("C-c"), 130),
            ("Ctrl-backslash", lambda p: p.send_keys("C-\\"), 131),
            ("SIGTERM", lambda p: p.kill(signal.SIGTERM), 143),
            ("SIGHUP", lambda p: p.kill(signal.SIGHUP), 129),
            ("SIGPIPE", lambda p: p.kill(signal.SIGPIPE), 128 + signal.SIGPIPE),
            ("SIGUSR1", lambda p: p.kill(signal.SIGUSR1), 128 + signal.SIGUSR1),
        ]
        if not VG:
            ways.append(("SIGSEGV", lambda p: p.kill(signal.SIGSEGV), 128 + signal.SIGSEGV))
        for name, action, code in ways:
            with self.subTest(name):
                p = self.start()
                p.wait_for(self.bar_on(11))
                self.assertEqual(self.mouse_flags(p), "1 1")
                action(p)
                self.assertEqual(p.wait_exit(), code)
                self.assertEqual(self.mouse_flags(p), "0 0")
                self.assertEqual(p.stty_after(), p.stty_before())
                p.close()
        with self.subTest("countdown"):
            p = self.start(seconds=1)
            self.assertEqual(p.wait_exit(), 2)
            self.assertEqual(self.mouse_flags(p), "0 0")
            p.close()

    def test_crash_turns_the_mouse_off(self):
        with Pane(shlex.quote(DEMO) + " 42", valgrind=VG, env={"LANG": "C.UTF-8", "LC_ALL": None}) as p:
            p.wait_for_text("keys:")
            self.assertEqual(self.mouse_flags(p), "1 1")
            p.send_keys("a")
            self.assertEqual(p.wait_exit(), 134)
            self.assertEqual(self.mouse_flags(p), "0 0")

    @unittest.skipIf(VG, "valgrind does not stop the foreground job on SIGTSTP")
    def test_stop_gives_the_mouse_back_and_resume_takes_it(self):
        # Stopping needs a shell with job control.
        d = self.menu_dir()
        with Pane("bash --norc --noprofile -i", cwd=d, env={"LANG": "C.UTF-8", "LC_ALL": None, "PS1": "$ "}) as p:
            p.wait_for_text("$")
            p.send_text("./menu\n")
            p.wait_for(self.bar_on(11))
            self.assertEqual(self.mouse_flags(p), "1 1")
            p.send_keys("C-z")
            p.wait_for_text("Stopped")
            self.assertEqual(self.mouse_flags(p), "0 0", "stopped: the mouse is the terminal's")
            p.send_text("fg\n")
            p.wait_for(self.bar_on(11))
            end = time.monotonic() + 5
            while self.mouse_flags(p) != "1 1" and time.monotonic() < end:
                time.sleep(0.01)
            self.assertEqual(self.mouse_flags(p), "1 1", "reported again after the resume")
            p.send_bytes(sgr_press(40, 10))
            p.wait_for(self.bar_on(10))
            p.send_keys("Enter")
            # What is typed before the program has ended is the program's.
            p.wait_for(lambda s: s.text(25).strip() == "$")
            p.send_text("echo rc=$?\n")
            p.wait_for_text("rc=1")
            self.assertEqual(self.mouse_flags(p), "0 0")

    def test_visible_cursor_stays_behind_the_last_text(self):
        # The menu shows the PC's cursor: a move does not take it away from
        # behind the comment, the last text written.
        p = self.start(default=1)
        p.wait_for(self.bar_on(10))
        p.send_keys("End")
        p.wait_for(self.bar_on(12))
        col, row, visible = p.cursor()
        self.assertTrue(visible)
        self.assertIn((col, row), [(45, 21), (42, 24)])
        p.send_keys("Escape")
        self.assertEqual(p.wait_exit(), 0)

    def test_screen_reader_opt_in_puts_the_cursor_on_the_highlighted_item(self):
        # MENU_SCREENREADER: after every update the terminal's cursor, shown,
        # rests on the first letter of the highlighted item; the screen is the
        # same. Not set, or 0: it stays behind the last text written.
        for value, on_item in (("1", True), ("0", False), ("", False)):
            with self.subTest(value):
                p = self.start(default=1, env={"MENU_SCREENREADER": value})
                p.wait_for(self.bar_on(10))
                for key, item, row in ((None, "Shell", 10), ("End", "Games", 12), ("Up", "Editor", 11)):
                    if key:
                        p.send_keys(key)
                    s = p.wait_for(self.bar_on(row))
                    first = s.find(item)
                    self.assertEqual(first[0], row)
                    want = (first[1], row)
                    if on_item:
                        end = time.monotonic() + 10 * memcheck.SLOW
                        while p.cursor() != want + (True,):
                            self.assertLess(time.monotonic(), end, "cursor %s, not on %s" % (p.cursor(), item))
                            time.sleep(0.02)
                    else:
                        col, crow, visible = p.cursor()
                        self.assertTrue(visible)
                        self.assertNotEqual((col, crow), want)
                p.send_keys("Escape")
                self.assertEqual(p.wait_exit(), 0)
                p.close()


if __name__ == "__main__":
    unittest.main()
