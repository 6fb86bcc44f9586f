#!/usr/bin/env python3
"""Where the sound goes: a user's own ALSA configuration (~/.asoundrc, here
ALSA's file plugin writing a WAV file) is played through; and where no device
can exist (no configuration but the stock one, no playback node in /dev/snd)
the sound library is not even loaded. The dynamic loader's log of the run
(LD_DEBUG=files) tells which libraries were loaded; it is read once the run
has ended, and the tone once the WAV file holds it: states, not times.
"""
import glob
import os
import pwd
import re
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from pylib import memcheck  # noqa: E402
from pylib.program import menu_dir  # noqa: E402
from pylib.ptylib import PtyProgram, run_on_pty, under_memcheck  # noqa: E402
from pylib.wavlib import read_wav  # noqa: E402

# The countdown ends a silent run by itself; the run that plays ends with Esc
# once the tone is in the file.
COUNTDOWN_CFG = "[TITLE]\nSound\nx\n[MENUS]\nMENUDEFAULT=2 1\nMENUITEM=One First\nMENUITEM=Two Second\n"
KEY_CFG = "[TITLE]\nSound\nx\n[MENUS]\nMENUDEFAULT=2 60\nMENUITEM=One First\nMENUITEM=Two Second\n"
TIMEOUT_S = 30.0 * memcheck.SLOW
# What else could give ALSA's default device a way: the environment's
# configuration, the files the stock alsa.conf reads, a device node.
ALSA_ENV = ("ALSA_CONFIG_PATH", "ALSA_CONFIG_DIR")
SYSTEM_CONFIG = ("/var/lib/alsa/conf.d", "/usr/etc/alsa/conf.d", "/etc/alsa/conf.d", "/etc/asound.conf",
                 "/usr/etc/asound.conf", "/usr/share/alsa/alsa.conf.d")


def machine_ways():
    """What on this machine could give ALSA's default device a way, apart
    from the user's files and the environment."""
    ways = [p for p in SYSTEM_CONFIG if os.path.isfile(p) or (os.path.isdir(p) and os.listdir(p))]
    if os.path.isdir("/dev/snd"):
        ways += ["/dev/snd/" + n for n in os.listdir("/dev/snd") if re.fullmatch(r"pcmC\d+D\d+p", n)]
    ways += glob.glob("/dev/aloadC*")
    return ways


def tone_in(wav):
    """True once the WAV file holds a sample that is not silence."""
    try:
        _, samples = read_wav(wav)
    except (OSError, ValueError, TypeError):
        return False
    return any(s != 0 for s in samples)


class SoundDevice(unittest.TestCase):
    def setUp(self):
        self.tmp = menu_dir(None, self, prefix="menu-sound-")
        self.home = os.path.join(self.tmp, "home")
        os.mkdir(self.home)

    def environment(self):
        """Ours, with HOME our own, no ALSA variable and the loader's log on."""
        env = {k: v for k, v in os.environ.items() if k not in ALSA_ENV + ("XDG_CONFIG_HOME",)}
        env.update(HOME=self.home, TERM="xterm", LD_DEBUG="files", LD_DEBUG_OUTPUT=os.path.join(self.tmp, "ld"))
        return env

    def loader_log(self):
        log = ""
        for path in glob.glob(os.path.join(self.tmp, "ld.*")):
            with open(path, errors="replace") as f:
                log += f.read()
        self.assertIn("libc.so.6", log, "the loader's log was written")
        return log

    def test_users_asoundrc_plays(self):
        with open(os.path.join(self.tmp, "menu.CFG"), "w") as f:
            f.write(KEY_CFG)
        wav = os.path.join(self.tmp, "tones.wav")
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write('pcm.!default {\n    type file\n    slave.pcm "null"\n    file "%s"\n    format "wav"\n}\n' % wav)
        exe, argv, log_dir = os.path.join(self.tmp, "menu"), ["menu"], None
        if memcheck.ENABLED:
            log_dir = tempfile.mkdtemp(prefix="memcheck-")
            self.addCleanup(shutil.rmtree, log_dir, True)
            exe, argv = under_memcheck(exe, argv, log_dir)
        prog = PtyProgram(exe, argv, self.tmp, env=self.environment())
        try:
            deadline = time.monotonic() + TIMEOUT_S
            while not tone_in(wav):
                self.assertFalse(prog.poll_exit(), "the menu ended before a tone was in the file")
                self.assertLess(time.monotonic(), deadline, "no tone in the file")
                prog.read_once(0.05)
            prog.send(b"\x1b")
            self.assertTrue(prog.reap(TIMEOUT_S), "the menu did not end after Esc")
        finally:
            prog.end()
        self.assertEqual(prog.exit_code(), 0, "Esc")
        if log_dir is not None:
            memcheck.check_dir(log_dir, prog.exit_code())
        self.assertIn("libasound.so.2", self.loader_log(), "the sound library was loaded")

    def test_no_library_where_no_device_can_exist(self):
        ways = machine_ways()
        if ways:
            self.skipTest("this machine may have a sound device: " + ", ".join(ways))
        with open(os.path.join(self.tmp, "menu.CFG"), "w") as f:
            f.write(COUNTDOWN_CFG)
        # Without HOME, as a system service starts it: the home is the user database's.
        try:
            database_home = pwd.getpwuid(os.getuid()).pw_dir
        except KeyError:
            database_home = None
        homes = [("HOME our own", self.home)]
        if database_home and not any(os.path.exists(os.path.join(database_home, p))
                                     for p in (".asoundrc", ".config/alsa/asoundrc")):
            homes.append(("HOME not set", None))
        for what, home in homes:
            with self.subTest(what):
                for old in glob.glob(os.path.join(self.tmp, "ld.*")):
                    os.remove(old)
                env = self.environment()
                if home is None:
                    del env["HOME"]
                code, out = run_on_pty(os.path.join(self.tmp, "menu"), ["menu"], self.tmp, timeout_s=30.0, env=env)
                self.assertIn(b"Second", out, "the menu was drawn")
                self.assertEqual(code, 2, "the countdown takes the default item")
                self.assertFalse("libasound" in self.loader_log(), "the sound library was loaded")

if __name__ == "__main__":
    unittest.main()
