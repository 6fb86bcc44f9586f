#!/usr/bin/env python3
"""The program's run from outside: which configuration file it reads, the
exit code 255 that leaves the terminal untouched when there is no menu (one
line on stderr says why), and the options that never touch the terminal.

Most runs happen on a pseudo-terminal of 80x25 that is the program's
controlling terminal, so every byte the program sends to its screen is seen;
the TmuxEntry cases look at the screen of a real terminal (tmux at 80x25).
"""
import shlex
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.environ.get("MENU_FIXTURES") or os.path.join(HERE, "..", "fixtures")
CFG = os.path.join(FIXTURES, "cfg")
NOBODY = 65534
# A name that a terminal would obey if it got it raw: a new window title, a
# cleared screen, a C1 control introducer, a byte of no UTF-8 character; and
# how the messages write it (UTF-8 stays as it is).
HOSTILE = os.fsdecode(b"d\x1b]0;TITLE\x07\x1b[2J\xc2\x9b\xff\xc3\xa9")
HOSTILE_SHOWN = "d\\x1B]0;TITLE\\x07\\x1B[2J\\xC2\\x9B\\xFF\u00e9"

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from pylib import memcheck  # noqa: E402
from pylib.program import MENU_BIN  # noqa: E402
from pylib.ptylib import run_on_pty  # noqa: E402
from pylib.tmuxlib import Pane  # noqa: E402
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

    def assert_no_menu(self, argv, exe=None, why=None, **kw):
        """255, and nothing but one line of text: no control sequence, no
        mode change, no drawing."""
        code, out = run_on_pty(exe or self.exe, argv, self.cwd, **kw)
        self.assertEqual(code, 255, f"exit code of {argv!r}")
        self.assert_plain_text(out)
        lines = out.decode(errors="replace").splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("no menu", lines[0])
        self.assertIn("--check", lines[0])
        if why is not None:
            self.assertIn(why, lines[0])
        return lines[0]

    def assert_plain_text(self, out):
        self.assertNotIn(b"\x1b", out, "the terminal must stay untouched")
        self.assertFalse(any(b < 0x20 and b not in b"\r\n\t" for b in out), out)

    def assert_menu_cancelled(self, argv, exe=None, **kw):
        code, out = run_on_pty(exe or self.exe, argv, self.cwd, keys=ESC, **kw)
        self.assertNotEqual(out, b"", "the menu should have been drawn")
        self.assertEqual(code, 0, "Esc gives 0")

    # No menu: 255, nothing drawn.
    def test_no_file(self):
        self.assert_no_menu(["menu"], why=f"no file menu.CFG in {os.path.realpath(self.cwd)}")

    def test_file_without_items(self):
        self.put("menu.CFG", self.fixture("noitems.CFG"))
        self.assert_no_menu(["menu"], why="lists no item")

    def test_file_without_items_named_as_read(self):
        # The case-blind lookup passes over a directory of the exact name;
        # the message names the file it read.
        os.mkdir(os.path.join(self.cwd, "menu.CFG"))
        self.put("MENU.cfg", self.fixture("noitems.CFG"))
        self.assert_no_menu(["menu"], why=f"no menu: MENU.cfg in {os.path.realpath(self.cwd)} lists no item")

    # Only a regular file is read; anything else is no menu at once, even a
    # FIFO that nobody writes to, or a device without end.
    def test_not_a_regular_file(self):
        rows = [
            ("FIFO", lambda p: os.mkfifo(p), "not a regular file"),
            ("device", lambda p: os.symlink("/dev/zero", p), "not a regular file"),
            ("directory", lambda p: os.mkdir(p), "Is a directory"),
        ]
        for what, make, why in rows:
            with self.subTest(what):
                path = os.path.join(self.cwd, "menu.CFG")
                make(path)
                try:
                    self.assert_no_menu(["menu"], why=why, timeout_s=10.0)
                finally:
                    if os.path.isdir(path) and not os.path.islink(path):
                        os.rmdir(path)
                    else:
                        os.unlink(path)

    def test_items_outside_the_menus_section(self):
        self.put("menu.CFG", self.fixture("outside.CFG"))
        self.assert_no_menu(["menu"])

    @unittest.skipIf(memcheck.ENABLED, "valgrind cannot pass an empty argv[0] on")
    def test_empty_argv0_reads_no_file(self):
        items = self.fixture("items.CFG")
        self.put("menu.CFG", items)
        self.put(".CFG", items)
        self.assert_no_menu([""], why="no configuration file name")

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
                    self.assert_plain_text(out)

    # The options: text on stdout, status 0 or 255, the terminal never touched.
    def run_option(self, argv):
        code, out = run_on_pty(self.exe, argv, self.cwd)
        self.assert_plain_text(out)
        return code, out.decode().replace("\r\n", "\n")

    def test_help(self):
        code, text = self.run_option(["menu", "--help"])
        self.assertEqual(code, 0)
        self.assertLessEqual(len(text.splitlines()), 25)
        for word in ("--check", ".CFG", "Esc", "Enter", "255", "PgUp", "mouse", "unknown option"):
            self.assertIn(word, text)
        self.assertRegex(text, r"\nReport bugs to \S.* <\S+@\S+>\.\n$")

    def test_version(self):
        code, text = self.run_option(["menu", "--version"])
        self.assertEqual(code, 0)
        self.assertRegex(text, r"^menu \d+\.\d+\.\d+\nCopyright \d{4} \S.*\nLicense Expat\b")
        self.assertIn("NO WARRANTY", text)

    # An argument that looks like an option and is none, as the first
    # argument: one line naming it and a hint on stderr, status 255 (2 would
    # read as item 2), nothing on stdout and the terminal untouched, where a
    # menu file would otherwise have started the menu.
    def test_unknown_option(self):
        self.put("menu.CFG", self.fixture("items.CFG"))
        for option in ("-h", "--hlep", "--check=menu.CFG", "--Help", "-x", "--version=1", "---", "-\x1b[2J"):
            with self.subTest(option=option):
                log_dir = tempfile.mkdtemp(prefix="memcheck-", dir=self.tmp)
                argv = (memcheck.prefix(log_dir) if memcheck.ENABLED else []) + [self.exe, option, "--help"]
                r = subprocess.run(argv, cwd=self.cwd, stdin=subprocess.DEVNULL, capture_output=True,
                                   start_new_session=True, timeout=20 * memcheck.SLOW)
                if memcheck.ENABLED:
                    memcheck.check_dir(log_dir, r.returncode)
                self.assertEqual(r.returncode, 255)
                self.assertEqual(r.stdout, b"")
                shown = option.replace("\x1b", "\\x1B")
                self.assertEqual(r.stderr.decode(), f"menu: unknown option '{shown}'\n"
                                                    "Try 'menu --help' for more information.\n")
        code, out = run_on_pty(self.exe, ["menu", "--hlep"], self.cwd)
        self.assertEqual(code, 255)
        self.assert_plain_text(out)
        self.assertEqual(out.count(b"\n"), 2, out)

    def test_check(self):
        self.put("menu.CFG", self.fixture("items.CFG") + b"[SOUND]\nDELAY 5\n")
        code, text = self.run_option(["menu", "--check"])
        self.assertEqual(code, 0)
        self.assertIn("item 1: ", text)
        self.assertRegex(text, r"\nline \d+: DELAY without \"=\": line ignored\n")
        self.put("other.cfg", self.fixture("noitems.CFG"))
        code, text = self.run_option(["menu", "--check", "OTHER.CFG"])
        self.assertEqual(code, 255)
        self.assertTrue(text.endswith("no item: no menu\n"), text)
        code, text = self.run_option(["menu", "--check", "absent.CFG"])
        self.assertEqual(code, 255)
        self.assertIn("no file absent.CFG", text)

    # In a locale that is not UTF-8 the terminal is an 8-bit one, where the
    # UTF-8 of a glyph can hold a C1 code: BE is shown as E2 95 9B, and 9B is
    # CSI there, so "2J" behind it would clear the screen. Every byte of the
    # report and of the messages is ASCII, the file's and the names' bytes
    # from 80h up escaped.
    def test_check_in_an_8bit_locale(self):
        self.put("\u00e9.CFG", b"[TITLE]\n\xbe2J\n\xbe31m\n[MENUS]\nMENUITEM=One \xc9\xcd\n")
        env = {"LANG": "C", "LC_ALL": "", "LC_CTYPE": ""}
        rows = [
            (["menu", "--check", "\u00e9.CFG"], 0,
             f"file: \\xC3\\xA9.CFG in {os.path.realpath(self.cwd)}, read as code page 437\r\n"
             "title 1: \"\\xBE2J\"\r\ntitle 2: \"\\xBE31m\"\r\n"
             "item 1: \"One\" comment \"\\xC9\\xCD\"\r\nhighlighted first: item 1\r\n"
             "countdown: 60 s\r\nDELAY: 30000\r\nRATE: 200\r\n"),
            (["\u00e9\u255b2J"], 255,
             f"\\xC3\\xA9\\xE2\\x95\\x9B2J: no menu: no file \\xC3\\xA9\\xE2\\x95\\x9B2J.CFG in "
             f"{os.path.realpath(self.cwd)} (\\xC3\\xA9\\xE2\\x95\\x9B2J --check tells more)\r\n"),
        ]
        env = dict(os.environ, TERM="xterm-256color", **env)
        for argv, want_code, want in rows:
            with self.subTest(argv[0]):
                code, out = run_on_pty(self.exe, argv, self.cwd, env=env)
                self.assertEqual(code, want_code)
                self.assertEqual(out, want.encode())

    # Names reach the terminal escaped, as a file's text does: a directory, a
    # file or the program itself named with control bytes can neither retitle
    # the window nor clear the screen.
    def test_names_are_escaped(self):
        bad_dir = os.path.join(self.cwd, HOSTILE)
        os.mkdir(bad_dir)
        self.put("menu.CFG", self.fixture("items.CFG"), directory=bad_dir)
        real_dir = os.path.realpath(self.cwd)
        rows = [
            ("directory, no menu", self.exe, ["menu"], bad_dir, "x.CFG",
             f"menu: no menu: no file menu.CFG in {real_dir}/{HOSTILE_SHOWN} (menu --check tells more)"),
            ("directory, --check", self.exe, ["menu", "--check"], bad_dir, None,
             f"file: menu.CFG in {real_dir}/{HOSTILE_SHOWN}, read as code page 437"),
            ("file, --check", self.exe, ["menu", "--check", HOSTILE + ".CFG"], self.cwd, None,
             f"no file {HOSTILE_SHOWN}.CFG in {real_dir}: no menu"),
            ("program, no menu", self.exe, [HOSTILE], self.cwd, None,
             f"{HOSTILE_SHOWN}: no menu: no file {HOSTILE_SHOWN}.CFG in {real_dir} ({HOSTILE_SHOWN} --check tells more)"),
            ("program, --help", self.exe, [HOSTILE, "--help"], self.cwd, None,
             f"Usage: {HOSTILE_SHOWN}            show the menu of {HOSTILE_SHOWN}.CFG"),
            ("program, --version", self.exe, [HOSTILE, "--version"], self.cwd, None, f"{HOSTILE_SHOWN} "),
        ]
        for what, exe, argv, cwd, hide, want in rows:
            with self.subTest(what):
                if hide:
                    os.rename(os.path.join(bad_dir, "menu.CFG"), os.path.join(bad_dir, hide))
                try:
                    code, out = run_on_pty(exe, argv, cwd)
                finally:
                    if hide:
                        os.rename(os.path.join(bad_dir, hide), os.path.join(bad_dir, "menu.CFG"))
                self.assert_plain_text(out)
                self.assertIn(want, out.decode(), out)

    # An argv[0] that names no program ("menu/", "/usr/bin/") reads no file,
    # but the messages still name the program.
    @unittest.skipIf(memcheck.ENABLED, "valgrind runs the program under the name of a file")
    def test_argv0_without_a_name(self):
        self.put("menu.CFG", self.fixture("items.CFG"))
        for argv0 in ("menu/", "/usr/bin/"):
            with self.subTest(argv0):
                line = self.assert_no_menu([argv0], why="the program's name gives no configuration file name")
                self.assertTrue(line.startswith("menu: no menu: "), line)
                self.assertTrue(line.endswith(" (menu --check tells more)"), line)
                code, text = self.run_option([argv0, "--help"])
                self.assertEqual(code, 0)
                self.assertTrue(text.startswith("Usage: menu "), text)
                code, text = self.run_option([argv0, "--version"])
                self.assertRegex(text, r"^menu \d+\.\d+\.\d+\n")

    # Output that could not be written is no success: a full disk or a closed
    # standard output gives 255 (never 0, which --check gives for a menu) and
    # one line on stderr.
    def test_write_errors(self):
        self.put("menu.CFG", self.fixture("items.CFG"))
        ways = [("full", {"stdout": subprocess.DEVNULL, "preexec_fn": lambda: os.dup2(os.open("/dev/full", os.O_WRONLY), 1)}),
                ("closed", {"preexec_fn": lambda: os.close(1)})]
        if memcheck.ENABLED:
            ways = ways[:1]                    # valgrind puts a descriptor of its own where stdout was closed
        for option in (["--help"], ["--version"], ["--check"], ["--check", "menu.CFG"], ["--check", "absent.CFG"]):
            for way, kw in ways:
                with self.subTest(option=option, stdout=way):
                    log_dir = tempfile.mkdtemp(prefix="memcheck-", dir=self.tmp)
                    argv = (memcheck.prefix(log_dir) if memcheck.ENABLED else []) + [self.exe] + option
                    r = subprocess.run(argv, cwd=self.cwd, stderr=subprocess.PIPE, timeout=20 * memcheck.SLOW, **kw)
                    if memcheck.ENABLED:
                        memcheck.check_dir(log_dir, r.returncode)
                    self.assertEqual(r.returncode, 255)
                    self.assertIn(b"menu: write error on standard output: ", r.stderr)
                    self.assertEqual(r.stderr.count(b"\n"), 1, r.stderr)

    # Memory that runs out, wherever it does, is no menu (255, one line on
    # stderr) with the terminal as it was, never an abort or a crash: the
    # menu (cancelled when it shows) and --check, under address space limits
    # from 3 MB to 8 MB. Below some limit the program never starts: the
    # dynamic loader cannot map the C library and exits with 127 itself.
    @unittest.skipIf(memcheck.ENABLED or memcheck.sanitizer_build(MENU_BIN),
                     "memcheck and the sanitizers need far more address space")
    def test_memory_running_out(self):
        self.put("menu.CFG", self.fixture("items.CFG"))
        loader = (b"error while loading shared libraries", b"cannot allocate TLS")

        # The runner changes the process's directory for a start: in threads
        # every run starts from the one the test runs in, and the shell goes on.
        here = os.getcwd()

        def one(kb, option):
            modes = []
            command = f"cd {shlex.quote(self.cwd)} && ulimit -v {kb} && exec {shlex.quote(self.exe)} {option}"
            code, out = run_on_pty("/bin/sh", ["sh", "-c", command], here, keys=ESC, timeout_s=60, modes=modes)
            return kb, option, code, out, modes[0]

        runs = [(kb, option) for kb in range(3000, 8001, 32) for option in ("", "--check")]
        seen = set()
        with ThreadPoolExecutor(max_workers=4) as pool:
            for kb, option, code, out, (before, after) in pool.map(lambda r: one(*r), runs):
                with self.subTest(limit_kb=kb, option=option):
                    text = out.replace(b"\r\n", b"\n")
                    self.assertEqual(after, before, "terminal modes")
                    if code == 127:
                        self.assertTrue(any(m in text for m in loader), text)
                        kind = "loader"
                    elif code == 255:
                        self.assertTrue(text.endswith(b"menu: out of memory\n"), text[-200:])
                        if b"\x1b" not in text:
                            self.assertEqual(text.count(b"\n"), 1, text[-200:])
                        kind = "no memory"
                    else:
                        self.assertEqual(code, 0, text[-200:])
                        kind = "ran"
                    if b"\x1b[?7l" in text:
                        # Taken over: given back with the exit bytes, autowrap on last.
                        self.assertIn(b"\x1b[?7h", text[text.rindex(b"\x1b[?7l"):])
                    seen.add(kind)
        # The sweep reaches both ends: limits where memory runs out and limits
        # where the menu runs (where the loader gives up first depends on the
        # size of the binary and its libraries).
        self.assertLessEqual({"no memory", "ran"}, seen)

    # Other arguments change nothing, an option in second place included;
    # "-" and "--" are no options.
    def test_other_arguments_ignored(self):
        self.put("menu.CFG", self.fixture("items.CFG"))
        for argv in (["menu", "x", "--help"], ["menu", "-", "--help"], ["menu", "--", "--hlep"],
                     ["menu", "", "-x"]):
            with self.subTest(argv=argv):
                self.assert_menu_cancelled(argv)


def exit_code_name(text):
    """An exit code as the three documents write it, in one form: 1..n for
    the items, 128+n for the signals."""
    text = re.sub(r"\s+", "", text)
    return re.sub(r"^1(?:to|\.\.)(?:n|20)$", "1..n", text)


class ExitCodesAgree(unittest.TestCase):
    """--help, the manual page and the README list the same exit codes."""

    SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))

    def test_help_manual_and_readme_agree(self):
        r = subprocess.run([MENU_BIN, "--help"], capture_output=True, text=True, timeout=20)
        block = r.stdout.split("Exit status:", 1)[1].split("\n\n", 1)[0]
        from_help = {exit_code_name(m) for m in re.findall(r"(?m)^\s+(\d+(?: to \d+)?|128\+n)\s", " " + block)}
        with open(os.path.join(self.SOURCE, "README.md")) as f:
            table = f.read().split("## Exit codes", 1)[1].split("\n## ", 1)[0]
        from_readme = {exit_code_name(m) for m in re.findall(r"(?m)^\| ([^|]+?) \|", table)} - {"Code"}
        if shutil.which("man") is None:
            self.skipTest("man not installed (Debian package man-db)")
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
        page = subprocess.run(["man", "-l", os.path.join(self.SOURCE, "man", "menu.1")], capture_output=True,
                              text=True, env=env, timeout=60, stdin=subprocess.DEVNULL).stdout
        page = re.sub(r".\x08", "", page)
        section = page.split("\nEXIT STATUS\n", 1)[1].split("\nENVIRONMENT\n", 1)[0]
        from_man = {exit_code_name(m) for m in re.findall(r"(?m)^ {7}(\d+(?: to n)?|128\+n)(?:\s|$)", section)}
        want = {"1..n", "0", "255", "128+n"}
        self.assertEqual(from_help, want, block)
        self.assertEqual(from_readme, want, table)
        self.assertEqual(from_man, want, section)


class Linking(unittest.TestCase):
    """What the loader maps and relocates at every start, before the first
    frame: the C library alone. The C++ run-time is linked in, the sound
    library opened by the audio thread later, and no maths library is used."""

    def test_only_the_c_library_is_loaded_at_start(self):
        if memcheck.sanitizer_build(MENU_BIN):
            self.skipTest("a sanitizer build links its run-time")
        readelf = shutil.which("readelf")
        if readelf is None:
            self.skipTest("readelf (binutils) not installed")
        out = subprocess.run([readelf, "-d", MENU_BIN], capture_output=True, text=True, check=True).stdout
        needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out))
        self.assertIn("libc.so.6", needed, out)
        self.assertEqual({n for n in needed if n != "libc.so.6" and not n.startswith("ld-linux")}, set(), out)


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
            # The one line of stderr, wrapped at 80 columns, and nothing else.
            lines = [line.strip() for line in p.capture().lines()]
            used = len([line for line in lines if line])
            self.assertLessEqual(used, 3)
            self.assertEqual(lines[used:], [""] * (25 - used), "nothing drawn")
            message = "".join(lines).replace(" ", "")
            self.assertRegex(message, r"^other:nomenu:other\.CFGin.*listsnoitem\(other--checktellsmore\)$")
            self.assertEqual(p.stty_before(), p.stty_after())


if __name__ == "__main__":
    if not os.path.exists(MENU_BIN):
        print(f"menu binary not found: {MENU_BIN}", file=sys.stderr)
        sys.exit(1)
    unittest.main(verbosity=2)
