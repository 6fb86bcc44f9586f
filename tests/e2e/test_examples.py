#!/usr/bin/env python3
"""The recipes in examples/, each run as its reader would use it: the
scripts against the built program in tmux at 80x25, with the commands they
start (systemctl, w3m, mc, tty) replaced by stubs that record their
arguments; the systemd unit and the getty drop-in through `systemd-analyze
verify` in a root of their own; every menu file through `menu --check`. The
initramfs/rc script runs in the boot test's guest (tests/boot).
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.normpath(os.path.join(HERE, "..", "..", "examples"))

sys.path.insert(0, os.path.join(HERE, ".."))
from pylib import memcheck  # noqa: E402
from pylib.program import MENU_BIN  # noqa: E402
from pylib.tmuxlib import Pane  # noqa: E402

STUBS = ("systemctl", "w3m", "mc", "poweroff")
STUB_MARK = "@@stub ran@@"


class Scripts(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="menu-examples-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.bin = os.path.join(self.tmp, "bin")
        self.work = os.path.join(self.tmp, "work")
        self.log = os.path.join(self.tmp, "log")
        self.vg_dir = os.path.join(self.tmp, "memcheck")
        for d in (self.bin, self.work, self.vg_dir):
            os.mkdir(d)
        # Each stub clears the screen and leaves a mark on it, as the program
        # it stands for would draw over the menu: the next menu has taken the
        # terminal over once its first frame has covered the mark.
        for name in STUBS:
            self.script(name, 'printf "\\033[H\\033[2J%s"\necho "%s $*" >> %s\n'
                        % (STUB_MARK, name, shlex.quote(self.log)))
        self.script("tty", "echo /dev/tty1\n")
        if memcheck.ENABLED:
            real = os.path.join(self.tmp, "real")
            os.mkdir(real)
            shutil.copy(MENU_BIN, os.path.join(real, "menu"))
            self.script("menu", "exec %s%s \"$@\"\n" % (memcheck.shell_prefix(self.vg_dir),
                                                       shlex.quote(os.path.join(real, "menu"))))
        else:
            shutil.copy(MENU_BIN, os.path.join(self.bin, "menu"))

    def script(self, name, body):
        path = os.path.join(self.bin, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)

    def example(self, name, to=None):
        shutil.copy(os.path.join(EXAMPLES, name), os.path.join(self.work, to or name))

    def stub_calls(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return f.read().splitlines()

    def run_script(self, command, rounds, env=None):
        """Runs command in work/ with the stubs first on PATH; rounds: for each
        menu the script shows, the text to wait for and the keys that end it.
        Returns the exit status and the screen at the end."""
        env = dict(env or {}, PATH=self.bin + os.pathsep + os.environ["PATH"], MENU=None)
        with Pane(command, cwd=self.work, env=env, slow=memcheck.SLOW) as p:
            for i, (text, keys) in enumerate(rounds):
                with self.subTest(round=i):
                    p.wait_for(lambda s: s.find(text) is not None and s.find(STUB_MARK) is None
                               and len(self.stub_calls()) == i, timeout=20 * memcheck.SLOW)
                    # A key whose move shows is sent alone, and the next one once
                    # the menu has made the move: ("see", text) between them.
                    for key in keys:
                        if isinstance(key, tuple):
                            p.wait_for(lambda s, seen=key[1]: s.find(seen) is not None, timeout=20 * memcheck.SLOW)
                        else:
                            p.send_keys(key)
            code = p.wait_exit(timeout=20 * memcheck.SLOW)
            screen = p.capture()
        if memcheck.ENABLED and rounds:
            memcheck.check_dir(self.vg_dir)
        return code, screen

    # Under set -e every choice goes on to its branch and past it; no menu
    # fails the script.
    def test_set_e(self):
        self.example("set-e.sh")
        self.example("menu.CFG")
        rows = [
            ("Esc", ["Escape"], 0, "Cancelled with Esc."),
            ("the default", ["Enter"], 0, "Chosen: Editor"),
            ("the last", ["Down", ("see", "Play"), "Enter"], 0, "Chosen: Games"),
            ("the first", ["Up", ("see", "Command_prompt"), "Enter"], 0, "Chosen: Shell"),
        ]
        for what, keys, code, said in rows:
            with self.subTest(what):
                got, screen = self.run_script("sh ./set-e.sh", [("Main menu", keys)])
                self.assertEqual(got, code)
                self.assertIsNotNone(screen.find(said), str(screen))
                self.assertIsNotNone(screen.find("The script goes on."), str(screen))
        os.unlink(os.path.join(self.work, "menu.CFG"))
        got, screen = self.run_script("sh ./set-e.sh", [])
        self.assertEqual(got, 1)
        self.assertIsNotNone(screen.find("No menu: menu.CFG is missing"), str(screen))

    # The unit's branch script: each choice starts what it names, Esc and no
    # menu the login prompt.
    def test_boot_menu_branches(self):
        self.example("boot-menu.sh")
        self.example("boot-menu.CFG", "menu.CFG")
        rows = [
            ("Desktop, the default", ["Enter"], "systemctl --no-block isolate graphical.target"),
            ("Console", ["Down", ("see", "The_login_prompt"), "Enter"], "systemctl --no-block start getty@tty1.service"),
            ("Power off", ["Up", ("see", "Switch_the_machine_off"), "Enter"], "systemctl poweroff"),
            ("Esc", ["Escape"], "systemctl --no-block start getty@tty1.service"),
        ]
        for what, keys, call in rows:
            with self.subTest(what):
                if os.path.exists(self.log):
                    os.unlink(self.log)
                got, _ = self.run_script("sh ./boot-menu.sh", [("Start menu", keys)])
                self.assertEqual(got, 0)
                self.assertEqual(self.stub_calls(), [call])
        os.unlink(self.log)
        os.unlink(os.path.join(self.work, "menu.CFG"))
        got, _ = self.run_script("sh ./boot-menu.sh 2>stderr.txt", [])
        self.assertEqual(self.stub_calls(), ["systemctl --no-block start getty@tty1.service"])
        with open(os.path.join(self.work, "stderr.txt")) as f:
            self.assertIn("boot-menu: no menu in ", f.read())

    # The kiosk's login shell: the menu again after each program, until
    # "Log out".
    def test_kiosk_profile(self):
        self.example("kiosk-profile.sh")
        self.example("kiosk.CFG", "menu.CFG")
        rounds = [("Information point", ["Enter"]),
                  ("Information point", ["Down", ("see", "The_shared_files"), "Enter"]),
                  ("Information point", ["End", ("see", "End_this_session"), "Enter"])]
        got, _ = self.run_script("sh ./kiosk-profile.sh", rounds, env={"HOME": self.work})
        self.assertEqual(got, 0)
        self.assertEqual(self.stub_calls(), ["w3m -v", f"mc {self.work}/files"])

    # Not on tty1 (an ssh login, say): no menu, the shell as usual.
    def test_kiosk_profile_elsewhere(self):
        self.example("kiosk-profile.sh")
        self.example("kiosk.CFG", "menu.CFG")
        os.unlink(os.path.join(self.bin, "tty"))
        got, _ = self.run_script("sh ./kiosk-profile.sh; echo after", [], env={"HOME": self.work})
        self.assertEqual(got, 0)
        self.assertEqual(self.stub_calls(), [])


class MenuFiles(unittest.TestCase):
    # Every shipped menu file reads without a note and gives a menu.
    def test_menu_files_check_clean(self):
        names = sorted(n for n in os.listdir(EXAMPLES) if n.endswith(".CFG"))
        self.assertGreaterEqual(len(names), 3)
        for name in names:
            with self.subTest(name):
                r = subprocess.run([MENU_BIN, "--check", os.path.join(EXAMPLES, name)], capture_output=True,
                                   text=True, timeout=20)
                self.assertEqual(r.returncode, 0, r.stdout)
                self.assertNotRegex(r.stdout, r"(?m)^line \d+: ", r.stdout)


class SystemdUnits(unittest.TestCase):
    """systemd-analyze verify in a root holding systemd's own units, the
    example's files where its comments put them, and the programs the units
    start: not a warning."""

    def setUp(self):
        if shutil.which("systemd-analyze") is None:
            self.skipTest("systemd-analyze not installed (Debian package systemd)")
        units = "/usr/lib/systemd/system"
        if not os.path.isdir(units):
            self.skipTest(f"no {units}")
        self.root = tempfile.mkdtemp(prefix="menu-units-")
        self.addCleanup(shutil.rmtree, self.root, True)
        for d in ("usr/bin", "usr/sbin", "usr/lib/systemd", "usr/local/sbin", "etc/systemd/system", "etc/boot-menu"):
            os.makedirs(os.path.join(self.root, d))
        for link in ("bin", "sbin", "lib"):
            os.symlink("usr/" + link, os.path.join(self.root, link))
        shutil.copytree(units, os.path.join(self.root, units[1:]), symlinks=True)
        self.place("boot-menu.sh", "usr/local/sbin/boot-menu", 0o755)
        self.place("boot-menu.CFG", "etc/boot-menu/menu.CFG")
        with open(os.path.join(self.root, "usr/sbin/agetty"), "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(os.path.join(self.root, "usr/sbin/agetty"), 0o755)

    def place(self, name, where, mode=0o644, text=None):
        path = os.path.join(self.root, where)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if text is None:
            with open(os.path.join(EXAMPLES, name)) as f:
                text = f.read()
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, mode)
        return text

    def verify(self, unit):
        r = subprocess.run(["systemd-analyze", "verify", "--root=" + self.root, unit], capture_output=True,
                           text=True, timeout=120)
        return r.returncode, (r.stdout + r.stderr).strip()

    def test_boot_menu_unit(self):
        text = self.place("boot-menu.service", "etc/systemd/system/boot-menu.service")
        for key in ("TTYPath=/dev/tty1", "StandardInput=tty", "WorkingDirectory=/etc/boot-menu",
                    "ExecStart=/usr/local/sbin/boot-menu"):
            self.assertIn("\n" + key + "\n", text)
        self.assertEqual(self.verify("boot-menu.service"), (0, ""))

    def test_kiosk_autologin_drop_in(self):
        self.place("kiosk-autologin.conf", "etc/systemd/system/getty@tty1.service.d/autologin.conf")
        self.assertEqual(self.verify("getty@tty1.service"), (0, ""))

    # The check itself sees a fault: a misspelt key, a program that is not
    # there.
    def test_verify_sees_faults(self):
        with open(os.path.join(EXAMPLES, "boot-menu.service")) as f:
            text = f.read()
        for what, bad in (("misspelt key", text.replace("TTYPath=", "TTYPth=")),
                          ("missing program", text.replace("/usr/local/sbin/boot-menu", "/usr/local/sbin/none"))):
            with self.subTest(what):
                self.place("", "etc/systemd/system/boot-menu.service", text=bad)
                self.assertNotEqual(self.verify("boot-menu.service")[1], "")


if __name__ == "__main__":
    unittest.main(verbosity=2)
