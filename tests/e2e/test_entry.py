#!/usr/bin/env python3
"""The program's run from outside: which configuration file it reads, and the
exit code 255 that leaves the terminal untouched when there is no menu.

Most runs happen on a pseudo-terminal of 80x25 that is the program's
controlling terminal, so every byte the program sends to its screen is seen;
the TmuxEntry cases look at the screen of a real terminal (tmux at 80x25).
"""
import shlex
import os
import random
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
MENU_BIN = os.environ.get("MENU_BIN") or os.path.join(HERE, "..", "..", "build", "menu")
FIXTURES = os.environ.get("MENU_FIXTURES") or os.path.join(HERE, "..", "fixtures")
CFG = os.path.join(FIXTURES, "cfg")
NOBODY = 65534

sys.path.insert(0, HERE)
import memcheck  # noqa: E402
from ptylib import run_on_pty  # noqa: E402
from tmuxlib import Pane  # noqa: E402
ESC = b"\x1b"


class Entry(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="menu-entry-")
        os.chmod(self.tmp, 0o755)
        self.bin_dir = os.path.join(self.tmp, "bin")
        self.cwd = os.path.join(self.tmp, "work")
        os.mkdir(self.bin_dir, 0o755)
        os.mkdir(self.cwd, 0o755)
        self.exe = os.path.join(self.bin_dir, "menu")
        shutil.copy(MENU_BIN, self.exe)
        os.chmod(self.exe, 0o755)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def put(self, name, data, directory=None):
        if isinstance(data, str):
            data = data.encode()
        path = os.path.join(directory or self.cwd, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def fixture(self, name):
        with open(os.path.join(CFG, name), "rb") as f:
            return f.read()

    def assert_no_menu(self, argv, exe=None, **kw):
        code, out = run_on_pty(exe or self.exe, argv, self.cwd, **kw)
        self.assertEqual(code, 255, f"exit code of {argv!r}")
        self.assertEqual(out, b"", "the terminal must stay untouched")

    def assert_menu_cancelled(self, argv, exe=None, **kw):
        code, out = run_on_pty(exe or self.exe, argv, self.cwd, keys=ESC, **kw)
        self.assertNotEqual(out, b"", "the menu should have been drawn")
        self.assertEqual(code, 0, "Esc gives 0")

    # No menu: 255, nothing drawn.
    def test_no_file(self):
        self.assert_no_menu(["menu"])

    def test_file_without_items(self):
        self.put("menu.CFG", self.fixture("noitems.CFG"))
        self.assert_no_menu(["menu"])

    def test_items_outside_the_menus_section(self):
        self.put("menu.CFG", self.fixture("outside.CFG"))
        self.assert_no_menu(["menu"])

    @unittest.skipIf(memcheck.ENABLED, "valgrind cannot pass an empty argv[0] on")
    def test_empty_argv0_reads_no_file(self):
        items = self.fixture("items.CFG")
        self.put("menu.CFG", items)
        self.put(".CFG", items)
        self.assert_no_menu([""])

    @unittest.skipIf(memcheck.ENABLED, "valgrind cannot start a program without argv[0]")
    def test_no_argv_at_all(self):
        items = self.fixture("items.CFG")
        self.put("menu.CFG", items)
        self.put(".CFG", items)
        self.assert_no_menu([])

    def test_file_beside_the_binary_is_not_read(self):
        self.put("menu.CFG", self.fixture("items.CFG"), directory=self.bin_dir)
        self.assert_no_menu([self.exe])

    @unittest.skipIf(memcheck.ENABLED, "valgrind takes argv[0] from a file's name, at most 255 bytes")
    def test_very_long_argv0(self):
        self.assert_no_menu(["x/" * 5000 + "m" * 3000 + ".exe"])

    # The file follows the name the program was started under.
    def test_copy_under_another_name_reads_its_own_file(self):
        other = os.path.join(self.bin_dir, "other")
        shutil.copy(self.exe, other)
        self.put("menu.CFG", self.fixture("items.CFG"))
        self.put("other.CFG", self.fixture("noitems.CFG"))
        self.assert_no_menu([other], exe=other)
        self.put("other.CFG", self.fixture("items.CFG"))
        self.assert_menu_cancelled([other], exe=other)

    def test_symlink_name_with_extension(self):
        link = os.path.join(self.bin_dir, "pick.bin")
        os.symlink(self.exe, link)
        self.put("pick.CFG", self.fixture("items.CFG"))
        self.assert_menu_cancelled([link], exe=link)

    def test_lower_case_file_name_serves(self):
        self.put("menu.cfg", self.fixture("items.CFG"))
        self.assert_menu_cancelled(["menu"])

    def test_read_only_file_is_read(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run the program as an unprivileged user")
        path = self.put("menu.CFG", self.fixture("items.CFG"))
        os.chmod(path, 0o444)
        self.assert_menu_cancelled(["menu"], user=NOBODY)

    # Malformed files end with a defined code, without crash or hang.
    def test_malformed_files(self):
        rng = random.Random(7)
        items1000 = "[MENUS]\n" + "".join(f"MENUITEM=i{i} c{i}\n" for i in range(1000))
        rows = [
            ("random bytes", bytes(rng.randrange(256) for _ in range(10000)), None),
            ("100 KB line", b"[MENUS]\nMENUITEM=" + b"x" * 102400 + b"\n", 0),
            ("5,000-character tokens", b"[MENUS]\nMENUITEM=" + b"a" * 5000 + b" " + b"b" * 5000 + b"\n", 0),
            ("1,000 item lines", items1000.encode(), 0),
            ("NUL bytes", b"[MENUS]\n" + b"\0" * 5000 + b"\nMENUITEM=\0 x\n", 0),
            ("NUL bytes, no item", b"\0" * 10000, 255),
        ]
        for what, data, want in rows:
            with self.subTest(what):
                self.put("menu.CFG", data)
                code, out = run_on_pty(self.exe, ["menu"], self.cwd, keys=ESC)
                self.assertGreaterEqual(code, 0, "ended by a signal")
                if want is not None:
                    self.assertEqual(code, want)
                else:
                    self.assertTrue(code == 255 or 0 <= code <= 20, f"exit code {code}")
                if code == 255:
                    self.assertEqual(out, b"")


class TmuxEntry(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="menu-entry-")
        self.exe = os.path.join(self.tmp, "bin", "other")
        os.mkdir(os.path.join(self.tmp, "bin"))
        shutil.copy(MENU_BIN, self.exe)
        self.cwd = os.path.join(self.tmp, "work")
        os.mkdir(self.cwd)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def put(self, name, text):
        with open(os.path.join(self.cwd, name), "w") as f:
            f.write(text)

    def test_copy_shows_its_own_file(self):
        self.put("menu.CFG", "[TITLE]\nMain menu\nx\n[MENUS]\nMENUITEM=Main m\n")
        self.put("other.CFG", "[TITLE]\nOther menu\ny\n[MENUS]\nMENUITEM=Other o\n")
        with Pane(shlex.quote(self.exe), cwd=self.cwd, valgrind=memcheck.ENABLED) as p:
            screen = p.wait_for_text("Other menu")
            self.assertIsNone(screen.find("Main menu"))
            p.send_keys("Escape")
            self.assertEqual(p.wait_exit(), 0)

    def test_no_menu_leaves_screen_and_terminal_untouched(self):
        self.put("other.CFG", "[MENUS]\n")
        with Pane(shlex.quote(self.exe), cwd=self.cwd, valgrind=memcheck.ENABLED) as p:
            self.assertEqual(p.wait_exit(), 255)
            self.assertEqual([line.strip() for line in p.capture().lines()], [""] * 25)
            self.assertEqual(p.stty_before(), p.stty_after())


if __name__ == "__main__":
    if not os.path.exists(MENU_BIN):
        print(f"menu binary not found: {MENU_BIN}", file=sys.stderr)
        sys.exit(1)
    unittest.main(verbosity=2)
