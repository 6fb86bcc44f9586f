#!/usr/bin/env python3
"""The palette question end to end: a terminal whose TERM promises only 16
colours is asked, once the first frame is out, whether it has the 256-colour
palette (the colour of index 255, then the primary device attributes as the
fence). The real menu runs on a pseudo-terminal that answers the way
terminals do, or not at all, or late, or in pieces; the screen it draws is
rebuilt by the terminal model and its colours read back. The answers must
never count as keys: the countdown of 2 seconds runs out on the default item
(a key would restart it at 60 and move nothing, so the run would not end in
time), and nothing of them is left in the terminal's input for the shell.
Then tmux with TERM=xterm, which answers the device attributes itself: the
test asks tmux first, and expects the mode its answer gives."""
import fcntl
import os
import shlex
import shutil
import struct
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from pylib import memcheck, ptylib, tmuxlib, vt  # noqa: E402
from pylib.program import build_program, menu_dir  # noqa: E402

DEMO = build_program("console_demo")
VG = memcheck.ENABLED

# What the program asks, and what terminals answer: xterm's answers (with
# BEL, as it was asked), a colour ended by ST as some terminals send it.
QUESTION = b"\x1b]4;255;?\x07\x1b[c"
# Before it, with it: the REP probe, a glyph and its repeat on row 1 and the
# cursor's position asked (this terminal does not answer that), erased again.
PROBE = b"\x1b[H\x1b[0m\xe2\x96\x91\x1b[18b\x1b[6n\r\x1b[19X"
CURSOR = b"\x1b[1;20R"                         # the answer of a terminal that repeated
COLOUR = b"\x1b]4;255;rgb:eeee/eeee/eeee\x07"
COLOUR_ST = b"\x1b]4;255;rgb:ee/ee/ee\x1b\\"
DA1 = b"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"
# Longer than the 25 ms after which a lone Esc is a key, and well inside the
# wait the program allows while answers may still come.
PAUSE_S = 0.04

CONFIG = """\
[TITLE]
Main menu
Choose one
[SOUND]
DELAY=1000
RATE=200
[MENUS]
MENUDEFAULT=2 {seconds}
MENUITEM=Shell Command_prompt
MENUITEM=Editor Edit_texts
MENUITEM=Games Play
"""
COUNTDOWN_ITEM = 2
EXIT_START = b"\x1b[0m\x1b[?25h"              # the first of the bytes that give the terminal back
CLOCK_ROW = 24                                 # the clock and the countdown change between frames


def environment(term, **more):
    env = {k: v for k, v in os.environ.items() if k not in ("COLORTERM", "NO_COLOR", "LC_ALL", "LC_CTYPE")}
    env.update(TERM=term, LANG="C.UTF-8")
    env.update(more)
    return env


def screen_of(data):
    """The terminal model's picture of data, as tmuxlib's Screen (so that
    pc_colours reads ANSI colours and 256-colour indexes alike)."""
    term = vt.Screen(25, 80)
    term.feed(data)
    return tmuxlib.Screen([[tmuxlib.Cell(ch, a[0], a[1], a[2], a[3], a[4]) for ch, a in row] for row in term.cells])


def colour_mode(s):
    """256 when every cell's colours are indexes of the cube, 16 when every
    one is an ANSI colour, otherwise a description of the mixture."""
    values = {v for row in s.rows for c in row for v in (c.fg, c.bg)}
    if all(isinstance(v, int) and v >= 16 for v in values):
        return 256
    if all(isinstance(v, int) and v < 16 for v in values):
        return 16
    return "mixed: %r" % sorted(values, key=repr)


class PaletteQuestion(unittest.TestCase):
    def setUp(self):
        self.dir = menu_dir(None, self, prefix="menu-palette-")
        self.exe = os.path.join(self.dir, "menu")

    def run_menu(self, env, answers, seconds=2):
        with open(os.path.join(self.dir, "menu.CFG"), "w") as f:
            f.write(CONFIG.format(seconds=seconds))
        return ptylib.run_answering(self.exe, ["menu"], self.dir, env, QUESTION, answers, timeout_s=30.0)

    def check_frames(self, got, mode):
        """The first frame whole before the question, in 16 colours; the
        last screen in mode, the same picture in the same PC colours."""
        self.assertIsNotNone(got.asked_at, "the question was asked")
        self.assertEqual(got.out.rindex(PROBE, 0, got.asked_at) + len(PROBE), got.asked_at, "the probe goes with it")
        first = screen_of(got.out[:got.out.rindex(PROBE, 0, got.asked_at)])
        self.assertIn("Esc=Cancel", first.text(24), "the first frame is out before the question")
        self.assertIn("Editor", first.text(11))
        self.assertEqual(colour_mode(first), 16)
        # The exit bytes scroll the picture up a line for the shell's: the
        # last screen is the one before them.
        last = screen_of(got.out[:got.out.rindex(EXIT_START)])
        self.assertEqual(colour_mode(last), mode)
        for r in range(1, 26):
            if r == CLOCK_ROW:
                continue
            self.assertEqual(last.text(r), first.text(r), "row %d" % r)
            for c in range(1, 81):
                self.assertEqual(last.pc_colours(r, c), first.pc_colours(r, c), "cell %d,%d" % (c, r))
        # The highlight stayed on the default item: brown behind it.
        self.assertEqual(last.pc_colours(11, 36)[1], 6)
        if mode == 16:
            self.assertNotIn(b"38;5;", got.out, "no repaint")
        else:
            # One full repaint, after the colour came.
            self.assertEqual(got.out.count(b"\x1b[H\x1b[0;38;5;"), 1)
            self.assertGreater(got.out.index(b"38;5;"), got.asked_at)

    def test_answers(self):
        cases = [
            ("colour and device attributes", [(0, COLOUR + DA1)], 256),
            ("only the device attributes", [(0, DA1)], 16),
            ("the colour after the device attributes", [(0, DA1 + COLOUR)], 16),
            ("late answers", [(0.4, COLOUR), (0.6, DA1)], 256),
            ("no answer", [], 16),
            ("colour ended by ST", [(0, COLOUR_ST + DA1)], 256),
            ("split after the colour's ESC", [(0, COLOUR[:1]), (PAUSE_S, COLOUR[1:] + DA1)], 256),
            ("split inside the colour", [(0, COLOUR[:13]), (PAUSE_S, COLOUR[13:] + DA1)], 256),
            ("split inside ST", [(0, COLOUR_ST[:-1]), (PAUSE_S, COLOUR_ST[-1:] + DA1)], 256),
            ("split inside the device attributes", [(0, COLOUR + DA1[:4]), (PAUSE_S, DA1[4:])], 256),
        ]
        for name, answers, mode in cases:
            with self.subTest(name):
                if VG and name.startswith("split"):
                    # memcheck runs one thread at a time: the audio thread's
                    # start can hold the program up past the second in which
                    # a pause inside an answer is waited for.
                    self.skipTest("memcheck: the pause inside an answer falls outside the wait for it")
                got = self.run_menu(environment("xterm"), answers)
                self.assertEqual(got.code, COUNTDOWN_ITEM, "the countdown ran out on the default item")
                self.check_frames(got, mode)
                self.assertEqual(got.left, b"", "nothing left for the shell")

    def test_replies_of_every_form_are_no_keys(self):
        # Replies the program did not ask for, in every form a terminal
        # sends: strings holding Enter or UTF-8, DCS, APC, PM and SOS, a
        # cursor position, the 8-bit C1 forms (in an 8-bit locale), pieces
        # far apart after the first second, a 300-baud line's byte after
        # byte. Any of it taken as keys would restart the countdown (or
        # Enter would take the item before it ran out, Esc cancel).
        strings = b"\x1bP1$r0;1m\x1b\\\x1b_Gi=1;OK\x1b\\\x1b^pm\r\x1b\\\x1bXsos\r\x1b\\"
        baud300 = [(i / 30, bytes([b])) for i, b in enumerate(COLOUR)]
        baud300 += [(0.95, DA1[:2])] + [(0.95 + (i + 1) / 30, bytes([b])) for i, b in enumerate(DA1[2:])]
        cases = [
            ("a string holding Enter and UTF-8", {}, [(0, b"\x1b]0;a\rb\xc3\xa9\x07" + COLOUR + DA1)], 2),
            ("DCS, APC, PM and SOS", {}, [(0, strings + COLOUR + DA1)], 2),
            ("a cursor position report", {}, [(0, COLOUR + DA1 + b"\x1b[12;40R")], 2),
            ("8-bit forms", {"LANG": "C"}, [(0, b"\x9d0;a\rb\x9c\x901$r0m\x9c\x9b12;40R\x9b?64;1c")], 2),
            ("pieces far apart", {}, [(0, COLOUR + DA1), (1.2, b"\x1b]0;ti"), (1.5, b"tle\r"), (1.8, b"\x1b"),
                                      (2.1, b"\\\x1b[12"), (2.4, b";40R")], 4),
            ("300 baud", {}, baud300, 4),
        ]
        for name, more, answers, seconds in cases:
            with self.subTest(name):
                if VG and name in ("pieces far apart", "300 baud"):
                    self.skipTest("memcheck: the program's pauses are longer than the line's")
                got = self.run_menu(environment("xterm", **more), answers, seconds=seconds)
                self.assertEqual(got.code, COUNTDOWN_ITEM, "the countdown ran out on the default item")
                last = screen_of(got.out[:got.out.rindex(b"\x1b[?7h")])  # before the exit's move below the screen
                self.assertRegex(last.text(CLOCK_ROW), r"Cancel +0 ", "the countdown ran out")
                self.assertEqual(got.left, b"", "nothing left for the shell")

    def test_esc_while_the_answers_are_awaited(self):
        # An Esc typed while answers may still come waits a little longer
        # for what might follow it, and is then the Esc key.
        got = self.run_menu(environment("xterm"), [(0, b"\x1b")], seconds=30)
        self.assertEqual(got.code, 0)
        self.assertEqual(got.left, b"")

    def test_who_is_asked(self):
        # The palette where TERM promises 16 colours; whether the terminal
        # repeats everywhere but on the Linux console, which does not.
        cases = [
            ("xterm", {}, True, True),
            ("screen", {}, True, True),
            ("rxvt-unicode", {}, True, True),
            ("xterm-256color", {}, False, True),
            ("xterm", {"COLORTERM": "truecolor"}, False, True),
            ("xterm", {"NO_COLOR": "1"}, False, True),
            ("linux", {}, False, False),
            ("vt220", {}, False, True),
            ("vt100", {}, False, True),
            ("ansi", {}, False, True),
        ]
        for term, more, asked, probed in cases:
            with self.subTest(term=term, **more):
                got = self.run_menu(environment(term, **more), [(0, COLOUR + DA1)], seconds=1)
                self.assertEqual(got.code, COUNTDOWN_ITEM)
                self.assertEqual(got.asked_at is not None, asked)
                self.assertEqual(PROBE in got.out, probed)
                if not asked:
                    self.assertNotIn(b"\x1b]", got.out)
                if not probed:
                    self.assertNotIn(b"\x1b[6n", got.out)
                    self.assertNotIn(b"\x1b[c", got.out)

    def test_an_end_while_the_answers_wait_takes_them(self):
        # The key that ends the program and the answers behind it arrive
        # together: the program reads the key, and on its way out the
        # answers, up to the device attributes; what was typed after them
        # stays for the shell.
        # The cursor's answer to the REP probe, which is also a modified F3
        # key, is no key either.
        for name, answers in (("colour", COLOUR + DA1), ("cursor and colour", CURSOR + COLOUR + DA1),
                              ("cursor of a terminal that did not repeat", b"\x1b[1;2R" + DA1)):
            with self.subTest(name):
                got = ptylib.run_answering(DEMO, [DEMO, "42"], self.dir, environment("xterm"), QUESTION,
                                           [(0, b"q" + answers + b"ls\r")], timeout_s=20.0)
                self.assertEqual(got.code, 42)
                self.assertEqual(got.left, b"ls\r")


class EscWhileAnswersMayCome(unittest.TestCase):
    """In the second after the question an Esc followed later than an Esc's
    silence by anything that cannot go on with a reply is the Esc key, and
    then that key, as at any other time: the wait for answers changes what
    no key means."""

    def test_esc_then_a_key_later(self):
        d = menu_dir(CONFIG.format(seconds=2), self, prefix="menu-palette-")
        for name, after in [("Enter", b"\r"), ("Down", b"\x1b[B"), ("the answers", COLOUR + DA1)]:
            with self.subTest(name):
                exe, argv = os.path.join(d, "menu"), ["menu"]
                log_dir = None
                if VG:
                    log_dir = tempfile.mkdtemp(prefix="memcheck-")
                    self.addCleanup(shutil.rmtree, log_dir, True)
                    exe, argv = ptylib.under_memcheck(exe, [os.path.join(d, "menu")], log_dir)
                prog = ptylib.PtyProgram(exe, argv, d, env=environment("xterm"), keep_slave=True)
                self.addCleanup(prog.end)
                out = b""
                while QUESTION not in out:
                    got = prog.read_once(10)
                    self.assertIsNotNone(got, "the question was asked")
                    out += got[1]
                prog.send(b"\x1b")
                # Once the program has read the Esc, the key follows well after
                # an Esc's silence and inside the wait for answers.
                while struct.unpack("i", fcntl.ioctl(prog.slave, termios.FIONREAD, b"\0" * 4))[0]:
                    prog.read_once(0.005)
                gap_ends = time.monotonic() + 0.1
                while time.monotonic() < gap_ends:
                    prog.read_once(gap_ends - time.monotonic())
                prog.send(after)
                self.assertTrue(prog.reap(20 * memcheck.SLOW), "the program ended")
                if log_dir:
                    memcheck.check_dir(log_dir, prog.exit_code())
                self.assertEqual(prog.exit_code(), 0, "Esc cancelled")
                self.assertEqual(prog.unread_input(), b"", "nothing left for the shell")


def tmux_answers(term):
    """What tmux with this TERM answers to the question: its reply bytes,
    read by a small program in a pane of its own."""
    d = tempfile.mkdtemp(prefix="palette-probe-")
    try:
        out = os.path.join(d, "answer")
        probe = ("import os, select, termios, time, tty\n"
                 "fd = os.open('/dev/tty', os.O_RDWR)\n"
                 "saved = termios.tcgetattr(fd)\n"
                 "tty.setraw(fd)\n"
                 "os.write(fd, %r)\n"
                 "got, end = b'', time.monotonic() + 5\n"
                 "while b'\\x1b[?' not in got or not got.endswith(b'c'):\n"
                 "    if not select.select([fd], [], [], max(0, end - time.monotonic()))[0]: break\n"
                 "    got += os.read(fd, 100)\n"
                 "termios.tcsetattr(fd, termios.TCSANOW, saved)\n"
                 "open(%r, 'wb').write(got)\n") % (QUESTION, out)
        script = os.path.join(d, "probe.py")
        with open(script, "w") as f:
            f.write(probe)
        with tmuxlib.Pane("python3 " + shlex.quote(script), term=term) as p:
            p.wait_exit(timeout=10)
        with open(out, "rb") as f:
            return f.read()
    finally:
        shutil.rmtree(d, ignore_errors=True)


class TmuxPalette(unittest.TestCase):
    def test_tmux_with_term_xterm(self):
        answer = tmux_answers("xterm")
        self.assertIn(b"\x1b[?", answer, "tmux answers the device attributes")
        has_palette = answer.startswith(b"\x1b]4;255;rgb:")
        mode = 256 if has_palette else 16
        print("\ntmux %s: %r: expecting %d colours" % ("answers the colour" if has_palette else
                                                       "does not answer the colour", answer, mode),
              file=sys.stderr)
        d = menu_dir(CONFIG.format(seconds=30), self, prefix="menu-palette-")
        with tmuxlib.Pane("./menu", cwd=d, env={"LANG": "C.UTF-8"}, term="xterm", valgrind=VG) as p:
            p.wait_for_text("Esc=Cancel")
            # The answers came before this key, which the program reads
            # after them: the screen it shows then is in its final mode.
            p.send_keys("Down")
            s = p.wait_for(lambda s: "Play" in s.text(21))
            self.assertEqual(s.pc_colours(12, 36)[1], 6, "the highlight moved to Games, once")
            self.assertEqual(s.pc_colours(11, 36)[1], 1)
            self.assertEqual(colour_mode(s), mode)
            p.send_keys("Escape")
            self.assertEqual(p.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
