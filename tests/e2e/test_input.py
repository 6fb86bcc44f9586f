#!/usr/bin/env python3
"""The input dialog end to end: the demo program in tmux at 80x25, keys sent
to it, the screen and the terminal's cursor read back, the answer and the exit
code checked. Refused keys ring the bell on standard output, which is the same
terminal: the picture and the cursor must stay right around it."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import memcheck  # noqa: E402
from tmuxlib import server_socket  # noqa: E402

MENU_BIN = os.environ.get("MENU_BIN", "build/menu")
DEMO = os.path.join(os.path.dirname(os.path.abspath(MENU_BIN)), "tests", "input_demo")

# Dialog at (20, 12) with a 10-character prompt: frame columns 20-51 of rows
# 12-14, prompt columns 21-30 and the field columns 31-50 of row 13.
FIELD_COL, FIELD_ROW = 31, 13


class Session:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="input-e2e-")
        self.sock = server_socket(self.dir)
        self.rc_path = os.path.join(self.dir, "rc")
        self.answer_path = os.path.join(self.dir, "answer")
        vg = memcheck.shell_prefix(self.dir) if memcheck.ENABLED else ""
        cmd = ("cd %s && LANG=C.UTF-8 LC_ALL=C.UTF-8 %s%s answer; echo $? > rc.tmp; mv rc.tmp rc; sleep 60"
               % (self.dir, vg, os.path.abspath(DEMO)))
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-s", "m", cmd)
        self.tmux("set-option", "-t", "m", "status", "off")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-u", "-f", "/dev/null", "-S", self.sock] + list(args),
                              check=True, capture_output=True, text=True).stdout

    def keys(self, *names):
        for n in names:
            self.tmux("send-keys", "-t", "m", n)
            time.sleep(0.15)

    def rows(self):
        return self.tmux("capture-pane", "-p", "-t", "m").split("\n")[:25]

    def cursor(self):
        x, y = self.tmux("display-message", "-p", "-t", "m", "#{cursor_x},#{cursor_y}").strip().split(",")
        return int(x) + 1, int(y) + 1

    def field(self):
        r = self.rows()
        line = r[FIELD_ROW - 1] if len(r) >= FIELD_ROW else ""
        return line[FIELD_COL - 1:FIELD_COL + 19]

    def wait(self, pred, what, timeout=10):
        end = time.monotonic() + timeout * memcheck.SLOW
        while time.monotonic() < end:
            if pred():
                return
            time.sleep(0.05)
        raise AssertionError("never %s; screen:\n%s" % (what, "\n".join(self.rows())))

    def exit_code(self, timeout=15):
        end = time.monotonic() + timeout * memcheck.SLOW
        while time.monotonic() < end:
            if os.path.exists(self.rc_path):
                with open(self.rc_path) as f:
                    code = int(f.read().strip())
                if memcheck.ENABLED:
                    memcheck.check_dir(self.dir, code)
                return code
            time.sleep(0.02)
        raise AssertionError("the demo did not end")

    def close(self):
        subprocess.run(["tmux", "-S", self.sock, "kill-server"], capture_output=True)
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
