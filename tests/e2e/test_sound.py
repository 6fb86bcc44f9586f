#!/usr/bin/env python3
"""Where the sound goes: a user's own ALSA configuration (~/.asoundrc, here
ALSA's file plugin writing a WAV file) is played through; and where no device
can exist (no configuration but the stock one, no playback node in /dev/snd)
the sound library is not even loaded. The dynamic loader's log of the run
(LD_DEBUG=files, written once the program has ended) tells which libraries
were loaded, so the check waits for the run's end, not for a time.
"""
import glob
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from pylib.program import menu_dir  # noqa: E402
from pylib.ptylib import run_on_pty  # noqa: E402
from pylib.wavlib import read_wav  # noqa: E402

CFG = "[TITLE]\nSound\nx\n[MENUS]\nMENUDEFAULT=2 1\nMENUITEM=One First\nMENUITEM=Two Second\n"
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


class SoundDevice(unittest.TestCase):
    def setUp(self):
        self.tmp = menu_dir(CFG, self, prefix="menu-sound-")
        self.home = os.path.join(self.tmp, "home")
        os.mkdir(self.home)

    def run_menu(self):
        """The menu run to the end of its one-second countdown with HOME our
        own and no ALSA variable; the exit code and the loader's log."""
        env = {"HOME": self.home, "LD_DEBUG": "files", "LD_DEBUG_OUTPUT": os.path.join(self.tmp, "ld")}
        gone = ALSA_ENV + ("XDG_CONFIG_HOME",)
        saved = {k: os.environ.get(k) for k in tuple(env) + gone}
        os.environ.update(env)
        for k in gone:
            os.environ.pop(k, None)
        try:
            code, out = run_on_pty(os.path.join(self.tmp, "menu"), ["menu"], self.tmp, timeout_s=30.0)
        finally:
            for k, v in saved.items():
                if v is None:
                    os.environ.pop(k, None)
                else:
                    os.environ[k] = v
        self.assertIn(b"Second", out, "the menu was drawn")
        log = ""
        for path in glob.glob(os.path.join(self.tmp, "ld.*")):
            with open(path, errors="replace") as f:
                log += f.read()
        self.assertIn("libc.so.6", log, "the loader's log was written")
        return code, log

    def test_users_asoundrc_plays(self):
        wav = os.path.join(self.tmp, "tones.wav")
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write('pcm.!default {\n    type file\n    slave.pcm "null"\n    file "%s"\n    format "wav"\n}\n' % wav)
        code, log = self.run_menu()
        self.assertEqual(code, 2, "the countdown takes the default item")
        self.assertIn("libasound.so.2", log, "the sound library was loaded")
        rate, samples = read_wav(wav)
        self.assertGreater(len(samples) / rate, 0.5, "the tones were played")
        self.assertTrue(any(s != 0 for s in samples), "the tones were played")

    def test_no_library_where_no_device_can_exist(self):
        ways = machine_ways()
        if ways:
            self.skipTest("this machine may have a sound device: " + ", ".join(ways))
        code, log = self.run_menu()
        self.assertEqual(code, 2, "the countdown takes the default item")
        self.assertFalse("libasound" in log, "the sound library was loaded")


if __name__ == "__main__":
    unittest.main()
