#!/usr/bin/env python3
"""The input dialog end to end: the demo program in tmux at 80x25, keys sent
to it, the screen and the terminal's cursor read back, the answer and the exit
code checked. Refused keys ring the bell on standard output, which is the same
terminal: the picture and the cursor must stay right around it."""
import os
import shlex
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from pylib import memcheck  # noqa: E402
from pylib.program import build_program  # noqa: E402
from pylib.tmuxlib import Pane  # noqa: E402

DEMO = build_program("input_demo")

# Dialog at (20, 12) with a 10-character prompt: frame columns 20-51 of rows
# 12-14, prompt columns 21-30 and the field columns 31-50 of row 13.
FIELD_COL, FIELD_ROW = 31, 13


class Session:
    """The demo on a tmux pane of 80x25 (TERM=screen, a UTF-8 locale), asked to
    write its answer into a file of a directory of its own."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="input-e2e-")
        self.answer_path = os.path.join(self.dir, "answer")
        self.pane = Pane("%s answer" % shlex.quote(os.path.abspath(DEMO)), cwd=self.dir,
                         env={"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}, term="screen",
                         valgrind=memcheck.ENABLED)

    def keys(self, *names):
        for n in names:
            self.pane.send_keys(n)
            time.sleep(0.15)

    def rows(self):
        return self.pane.capture().lines()

    def cursor(self):
        return self.pane.cursor()[:2]

    def field(self):
        return self.rows()[FIELD_ROW - 1][FIELD_COL - 1:FIELD_COL + 19]

    def wait(self, pred, what, timeout=10):
        try:
            self.pane.wait_for(lambda screen: pred(), timeout)
        except TimeoutError:
            raise AssertionError("never %s; screen:\n%s" % (what, "\n".join(self.rows()))) from None

    def exit_code(self, timeout=15):
        return self.pane.wait_exit(timeout)

    def close(self):
        self.pane.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class InputE2E(unittest.TestCase):
    def session(self):
        s = Session()
        self.addCleanup(s.close)
        s.wait(lambda: "File name:first" in s.rows()[FIELD_ROW - 1], "showed the dialog")
        return s

    def test_typing_with_refused_keys(self):
        s = self.session()
        self.assertEqual(s.rows()[11][19:51], "┌" + "─" * 30 + "┐")
        self.assertEqual(s.cursor(), (FIELD_COL + 5, FIELD_ROW), "cursor after the offered text")
        # Left arrow and Tab are refused with a bell; the next letter then
        # replaces the offered text.
        s.keys("Left", "Tab", "x", "y", "z")
        s.wait(lambda: s.field().startswith("xyz "), "showed the typed text")
        self.assertEqual(s.field(), "xyz" + " " * 17)
        self.assertEqual(s.cursor(), (FIELD_COL + 3, FIELD_ROW), "cursor right after the text")
        # A bell per refused key after twenty characters; the picture stays put.
        s.keys("BSpace", "BSpace", "BSpace")
        s.keys("a" * 20)
        s.keys("b", "c")
        s.wait(lambda: s.field() == "a" * 20, "showed twenty characters")
        self.assertEqual(s.rows()[12][50], "│")
        self.assertEqual(s.cursor(), (FIELD_COL + 20, FIELD_ROW))
        self.assertEqual(s.rows()[23][4:32], "Enter=Continue    Esc=Cancel")
        s.keys("Enter")
        self.assertEqual(s.exit_code(), 0)
        with open(s.answer_path) as f:
            self.assertEqual(f.read(), "a" * 20)

    def test_enter_at_once_keeps_the_offer(self):
        s = self.session()
        s.keys("Enter")
        self.assertEqual(s.exit_code(), 0)
        with open(s.answer_path) as f:
            self.assertEqual(f.read(), "first")

    def test_esc_ends_with_one(self):
        s = self.session()
        s.keys("q", "Escape")
        self.assertEqual(s.exit_code(), 1)
        self.assertFalse(os.path.exists(s.answer_path))
        # The mode command ran on the way out: the terminal is cleared.
        s.wait(lambda: all(not r.strip() for r in s.rows()), "cleared the terminal")


if __name__ == "__main__":
    if not shutil.which("tmux"):
        print("tmux missing", file=sys.stderr)
        sys.exit(1)
    if not os.path.exists(DEMO):
        print("input_demo missing next to the menu binary: %s" % DEMO, file=sys.stderr)
        sys.exit(1)
    unittest.main()
