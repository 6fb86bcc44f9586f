#!/usr/bin/env python3
"""The menu selection end to end: the real binary in tmux at 80x25, keys sent
to it, its screen read back as cells, its exit code checked."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from pylib import memcheck  # noqa: E402
from pylib.program import menu_dir  # noqa: E402
from pylib.tmuxlib import Pane  # noqa: E402

# Short sounds: 1 ms sweep steps, 5 ms random tones.
CONFIG = """\
[TITLE]
Main menu
Choose with the arrow keys
[SOUND]
DELAY=1000
RATE=200
[MENUS]
MENUDEFAULT={default} {seconds}
MENUITEM=Shell Command_prompt
MENUITEM=Editor Edit_texts
MENUITEM=Games Play
"""

# Terminal colours as tmux reports them (ANSI order).
BLUE, YELLOW_AS_BROWN, GREEN, BRIGHT_WHITE = 4, 3, 2, 15


class MenuE2E(unittest.TestCase):
    def start(self, default, seconds=30):
        """The menu as a program named `menu`, in a directory of its own that
        holds menu.CFG."""
        d = menu_dir(CONFIG.format(default=default, seconds=seconds), self, prefix="menu-e2e-")
        pane = Pane("./menu", cwd=d, env={"LANG": "C.UTF-8"}, valgrind=memcheck.ENABLED)
        self.addCleanup(pane.close)
        return pane

    @staticmethod
    def highlighted(default):
        """The box is drawn and the bar stands on row 9 + default."""
        return lambda s: s.cell(9, 29).ch == "╔" and s.cell(9 + default, 30).bg == YELLOW_AS_BROWN

    def test_screen_shows_box_and_highlight(self):
        p = self.start(default=2)
        # tmux may show a frame while it still reads it: the comment row comes last of these.
        s = p.wait_for(lambda s: self.highlighted(2)(s) and s.text(21)[34:44] == "Edit_texts")
        for row, col, ch in [(9, 29, "╔"), (9, 51, "╗"), (13, 29, "╚"), (13, 51, "╝"), (10, 29, "║")]:
            c = s.cell(row, col)
            self.assertEqual((c.ch, s.fg_pc(row, col), c.bg), (ch, BRIGHT_WHITE, BLUE), (row, col))
        self.assertEqual(s.text(10)[36:41], "Shell")
        self.assertEqual(s.fg_pc(10, 37), BRIGHT_WHITE)
        # The bar: columns 30 to 50 of row 11 on brown, the item text in blue.
        for col in range(30, 51):
            self.assertEqual(s.cell(11, col).bg, YELLOW_AS_BROWN, "bar column %d" % col)
        self.assertNotEqual(s.cell(11, 29).bg, YELLOW_AS_BROWN)
        self.assertNotEqual(s.cell(11, 51).bg, YELLOW_AS_BROWN)
        self.assertEqual(s.text(11)[36:42], "Editor")
        self.assertEqual(s.cell(11, 37).fg, BLUE)
        # Comment row: all blue, the comment centred in green.
        self.assertEqual(s.text(21)[34:44], "Edit_texts")
        self.assertEqual((s.cell(21, 35).fg, s.cell(21, 35).bg), (GREEN, BLUE))
        self.assertEqual(s.cell(21, 1).bg, BLUE)
        self.assertEqual(s.cell(21, 80).bg, BLUE)
        p.send_keys("Enter")
        self.assertEqual(p.wait_exit(), 2)

    def test_keys_give_exit_codes(self):
        cases = [
            ("enter takes the default", 2, ["Enter"], 2),
            ("esc cancels", 2, ["Escape"], 0),
            ("down then enter", 2, ["Down", "Enter"], 3),
            ("right wraps to the first", 3, ["Right", "Enter"], 1),
            ("up wraps to the last", 1, ["Up", "Enter"], 3),
            ("left moves up", 3, ["Left", "Left", "Enter"], 1),
            # Keys without a function: the next key still counts.
            ("ctrl-space is a key of its own", 2, ["C-Space", "Escape"], 0),
            ("ctrl-j confirms nothing", 2, ["C-j", "Escape"], 0),
            ("alt-x cancels nothing", 2, ["M-x", "Enter"], 2),
            ("esc tab cancels nothing", 2, ["M-Tab", "Down", "Enter"], 3),
        ]
        for name, default, keys, code in cases:
            with self.subTest(name):
                p = self.start(default)
                p.wait_for(self.highlighted(default))
                for k in keys:
                    p.send_keys(k)
                    time.sleep(0.1)
                self.assertEqual(p.wait_exit(), code)
                p.close()

    def test_countdown_of_one_takes_the_default(self):
        p = self.start(default=3, seconds=1)
        p.wait_for(self.highlighted(3))
        shown = time.monotonic()
        self.assertFalse(p.exited(), "still running once the menu shows")
        self.assertEqual(p.wait_exit(timeout=10), 3)
        self.assertLess(time.monotonic() - shown, 5 * memcheck.SLOW, "ends about a second after it started")
        # The last screen stays; the shell's line may have moved it up a row.
        s = p.capture()
        legend = s.find("Enter=Continue")
        self.assertIsNotNone(legend)
        self.assertEqual(s.text(legend[0])[39:41], " 0", "the countdown's last value stays on the screen")


if __name__ == "__main__":
    unittest.main()
