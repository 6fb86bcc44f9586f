#!/usr/bin/env python3
"""The countdown's time from outside: a configuration that takes a while to
read must not eat into the countdown, which starts when the tick routine goes
in, after the file has been read.

The run is measured by the program's own clock, not by ours: the random tones
it plays until the first key are stamped with the program's time and rendered
sample-exact into a WAV file (ALSA's file plugin over the null device), so
the length of the capture is the time from the first tone to the end of the
countdown, however loaded the machine is.
"""
import os
import signal
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from pylib import memcheck  # noqa: E402
from pylib.pcfacts import TICK_S, TICKS_PER_SECOND  # noqa: E402
from pylib.program import menu_dir  # noqa: E402
from pylib.ptylib import run_on_pty  # noqa: E402
from pylib.wavlib import alsa_capture_env, read_wav  # noqa: E402

COMMENTS_BYTES = 250 * 1000 * 1000


class SlowConfiguration(unittest.TestCase):
    def setUp(self):
        self.tmp = menu_dir(None, self, prefix="menu-timing-")
        self.exe = os.path.join(self.tmp, "menu")

    def write_config(self, seconds):
        """The menu first, then some 250 MB of comment lines: reading them
        takes about a second, after the countdown is already known."""
        line = b"# a comment line, which the reader reads and ignores\n"
        block = line * (1 << 14)
        with open(os.path.join(self.tmp, "menu.CFG"), "wb") as f:
            f.write(b"[TITLE]\nSlow file\nof comments\n[MENUS]\n")
            f.write(b"MENUDEFAULT=2 %d\nMENUITEM=One First\nMENUITEM=Two Second\n" % seconds)
            left = COMMENTS_BYTES
            while left > 0:
                chunk = block[:min(left, len(block))]
                f.write(chunk)
                left -= len(chunk)

    @unittest.skipIf(memcheck.ENABLED, "reading 250 MB under memcheck takes minutes; the timing is the same code")
    def test_reading_time_is_not_taken_from_the_countdown(self):
        seconds = 5
        self.write_config(seconds)
        wav = os.path.join(self.tmp, "tones.wav")
        env = dict(os.environ, TERM="xterm-256color", **alsa_capture_env(self.tmp, wav))
        code, out = run_on_pty(self.exe, ["menu"], self.tmp, timeout_s=60.0, env=env)
        os.remove(os.path.join(self.tmp, "menu.CFG"))
        self.assertEqual(code, 2, "the countdown takes the default item")
        self.assertIn(b"Slow file", out, "the menu was drawn")
        rate, samples = read_wav(wav)
        played_s = len(samples) / rate
        # The countdown ends 18 ticks a second after the routine went in, and
        # the tones start right after: the whole countdown is heard, plus at
        # most the 150 ms tone playing when it ran out and the output's lead
        # of some 40 ms. Reading the file before that must not shorten it.
        full_s = seconds * TICKS_PER_SECOND * TICK_S
        self.assertGreater(played_s, full_s - 0.2, "tones played %.3f s of a %.3f s countdown" % (played_s, full_s))
        self.assertLess(played_s, full_s + 0.25)


class Signals(unittest.TestCase):
    """SIGCONT is no stop: the countdown's time is the program's own,
    whether the shell, a job control tool or a script sends it."""

    def setUp(self):
        self.tmp = menu_dir("[TITLE]\nSignals\nx\n[MENUS]\nMENUDEFAULT=2 3\nMENUITEM=One First\nMENUITEM=Two Second\n",
                            self, prefix="menu-timing-")
        self.exe = os.path.join(self.tmp, "menu")

    def pid(self, done):
        """The pid of the copy in tmp (under memcheck too), once it runs;
        None when the run is over first."""
        exe = self.exe.encode()
        while not done.is_set():
            for name in os.listdir("/proc"):
                try:
                    with open("/proc/%s/cmdline" % name, "rb") as f:
                        if exe in f.read().split(b"\0"):
                            return int(name)
                except OSError:
                    pass
            time.sleep(0.005)

    def run_with(self, send):
        """Runs the menu, calling send(pid) every 0.1 s until it ends; the
        exit code and how long the tones played by the program's own time."""
        wav = os.path.join(self.tmp, "tones.wav")
        env = dict(os.environ, TERM="xterm-256color", **alsa_capture_env(self.tmp, wav))
        if memcheck.sanitizer_build(self.exe):
            # The leak check at exit stops every thread with ptrace, which the
            # signals sent meanwhile can keep from ever stopping (seen once as
            # a program that had given the terminal back but never ended). The
            # other sanitizer runs check the leaks; these check the time.
            env["ASAN_OPTIONS"] = "detect_leaks=0"
        done = threading.Event()

        def sender():
            pid = self.pid(done)
            while pid is not None and not done.wait(0.1):
                try:
                    send(pid)
                except ProcessLookupError:
                    return
        t = threading.Thread(target=sender, daemon=True)
        t.start()
        try:
            code, out = run_on_pty(self.exe, [self.exe], self.tmp, timeout_s=30.0, env=env)
        finally:
            done.set()
            t.join()
        rate, samples = read_wav(wav)
        return code, len(samples) / rate

    def test_sigcont_without_a_stop_changes_nothing(self):
        code, played_s = self.run_with(lambda pid: os.kill(pid, signal.SIGCONT))
        self.assertEqual(code, 2, "the countdown takes the default item")
        full_s = 3 * TICKS_PER_SECOND * TICK_S
        if not memcheck.ENABLED:               # under memcheck the first tone comes late
            self.assertGreater(played_s, full_s - 0.2, "tones played %.3f s of a %.3f s countdown" % (played_s, full_s))
        self.assertLess(played_s, full_s + 0.25, "tones played %.3f s of a %.3f s countdown" % (played_s, full_s))

    @unittest.skipIf(memcheck.ENABLED, "memcheck's own threads take SIGSTOP and SIGCONT differently")
    def test_short_stops_let_the_countdown_run(self):
        def pause(pid):
            os.kill(pid, signal.SIGSTOP)
            time.sleep(0.02)
            os.kill(pid, signal.SIGCONT)
        code, played_s = self.run_with(pause)
        self.assertEqual(code, 2, "the countdown takes the default item")
        full_s = 3 * TICKS_PER_SECOND * TICK_S
        self.assertLess(played_s, full_s + 0.25, "tones played %.3f s of a %.3f s countdown" % (played_s, full_s))


if __name__ == "__main__":
    unittest.main()
