#!/usr/bin/env python3
"""The real menu on ptys made to look like the lines boot scripts run on: no
controlling terminal (an rc script on the console, setsid with the tty opened
O_NOCTTY), a line that reports no size (0x0), a line that stops taking
output (a pty nobody reads) with resizes meanwhile; and in tmux, modes that an
earlier program left on the terminal. The screen is rebuilt from the bytes
through the one terminal model (vt.py) or read back from tmux."""
import fcntl
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from pylib import memcheck, ptylib, vt  # noqa: E402
from pylib.program import menu_dir  # noqa: E402
from pylib.tmuxlib import Pane  # noqa: E402
VG = memcheck.ENABLED
SLOW = memcheck.SLOW

# What a boot script has: a terminal type, no locale, nothing else.
BOOT_ENV = {"PATH": "/usr/bin:/bin", "TERM": "vt220"}


def config(items=3, default=1, seconds=30, delay=1000):
    return ("[TITLE]\nMain menu\nChoose one\n[SOUND]\nDELAY=%d\nRATE=200\n[MENUS]\nMENUDEFAULT=%d %d\n"
            % (delay, default, seconds)
            + "".join("MENUITEM=Item%d Comment_%d\n" % (i, i) for i in range(1, items + 1)))


class Run:
    """The menu on a fresh pty (ptylib.PtyProgram), under memcheck when the
    tests run so; its output is fed to a vt.Screen of the given size."""

    def __init__(self, test, cfg, env=BOOT_ENV, rows=25, cols=80, controlling=True, screen=None, hide_names=False,
                 speed=None):
        self.dir = menu_dir(cfg, test, prefix="menu-lines-")
        exe = os.path.join(self.dir, "menu")
        argv = [exe]
        self.log_dir = None
        if VG:
            self.log_dir = tempfile.mkdtemp(prefix="memcheck-")
            os.chmod(self.log_dir, 0o777)
            test.addCleanup(shutil.rmtree, self.log_dir, True)
        if hide_names:
            # The terminal's name leads nowhere (no /dev/pts in the program's
            # mount namespace), so it cannot be opened again by its name.
            line = (memcheck.shell_prefix(self.log_dir) if VG else "") + "./menu"
            exe, argv = UNSHARE, [UNSHARE, "-m", "sh", "-c", "mount -t tmpfs none /dev/pts && exec " + line]
        elif VG:
            exe, argv = ptylib.under_memcheck(exe, argv, self.log_dir)
        self.prog = ptylib.PtyProgram(exe, argv, self.dir, env=dict(env), rows=rows, cols=cols,
                                      controlling=controlling, speed=speed)
        test.addCleanup(self.close)
        # The pty's modes and flags, read through the descriptor the program
        # shares with us, or without one through a descriptor of our own.
        self.slave = os.dup(self.prog.given) if self.prog.given is not None else \
            os.open(self.prog.slave_name, os.O_RDWR | os.O_NOCTTY)
        self.modes_before = self.prog.modes_before
        self.screen = screen or vt.Screen(rows or 24, cols or 80)
        self.out = b""

    def close(self):
        self.prog.end()
        os.close(self.slave)

    def read(self, timeout_s=0.05):
        got = self.prog.read_once(timeout_s)
        if got:
            self.out += got[1]
            self.screen.feed(got[1])
        return got

    def text(self, row):
        return "".join(ch for ch, _ in self.screen.cells[row - 1])

    def wait_for(self, predicate, timeout_s=10.0):
        """Reads until predicate() is true; fails at once when the program
        has ended and the rest of its output does not make it true."""
        end = time.monotonic() + timeout_s * SLOW
        while not predicate():
            if self.prog.poll_exit():
                while self.read(0):
                    pass
                if predicate():
                    return
                raise AssertionError("the program ended (%s) and the screen never matched:\n%s"
                                     % (self.prog.exit_code(), self.screen_text()))
            if time.monotonic() > end:
                raise AssertionError("screen never matched:\n" + self.screen_text())
            self.read(0.05)

    def screen_text(self):
        return "\n".join(self.text(r) for r in range(1, self.screen.rows + 1))

    def wait_for_text(self, text, timeout_s=10.0):
        self.wait_for(lambda: any(text in self.text(r) for r in range(1, self.screen.rows + 1)), timeout_s)

    def row_of(self, text):
        for r in range(1, self.screen.rows + 1):
            if text in self.text(r):
                return r
        return None

    def send(self, data):
        self.prog.send(data)

    def exit_code(self, timeout_s=10.0, reading=True):
        """The exit code (minus the signal), draining the output meanwhile
        unless reading is False; None when it did not end in time."""
        end = time.monotonic() + timeout_s * SLOW
        while not self.prog.poll_exit():
            if time.monotonic() > end:
                return None
            if reading:
                self.read(0.02)
            else:
                select.select([self.prog.pidfd], [], [], 0.05)
        if reading:
            while self.read(0.05):
                pass
        if self.log_dir:
            memcheck.check_dir(self.log_dir, self.prog.exit_code())
        return self.prog.exit_code()

    def modes_now(self):
        return termios.tcgetattr(self.slave)

    def catches(self, sig):
        """The program has a handler for sig (they go in after the first frame)."""
        with open("/proc/%d/status" % self.prog.pid) as f:
            caught = int(next(line for line in f if line.startswith("SigCgt:")).split()[1], 16)
        return bool(caught >> (sig - 1) & 1)

    def polling(self):
        """The program sleeps in its wait for the terminal."""
        with open("/proc/%d/wchan" % self.prog.pid) as f:
            return "poll" in f.read()

    def input_waiting(self):
        """How many bytes sent to the program it has not read yet."""
        return struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, b"\0\0\0\0"))[0]

    def terminal_descriptors(self):
        """How many of the program's descriptors lead to its pty."""
        n = 0
        fd_dir = "/proc/%d/fd" % self.prog.pid
        for fd in os.listdir(fd_dir):
            try:
                if os.readlink(os.path.join(fd_dir, fd)) == self.prog.slave_name:
                    n += 1
            except OSError:
                pass
        return n


UNSHARE = shutil.which("unshare")


def stall(test, r, rounds=12):
    """Nobody reads r's pty while it draws its first frame and then frames at
    other sizes: far more than the pty holds (some 17 KB), each a whole frame
    of some 6 KB in 256 colours."""
    for i in range(rounds):
        rows, cols = ((30, 100), (24, 80), (40, 120))[i % 3]
        r.prog.resize(rows, cols)
        time.sleep(0.05 * SLOW)
    # The reading side counts the 4 KB of its line buffer; the rest waits
    # behind it. A loaded machine may take a while to fill it.
    end = time.monotonic() + 10 * SLOW
    while (waiting := struct.unpack("i", fcntl.ioctl(r.prog.fd, termios.FIONREAD, b"\0\0\0\0"))[0]) < 4000:
        if time.monotonic() > end or r.prog.poll_exit():
            break
        time.sleep(0.01)
    test.assertGreaterEqual(waiting, 4000, "the pty is full")


def names_can_be_hidden():
    """A mount namespace of our own can be had (root, a kernel that allows it)."""
    if not UNSHARE:
        return False
    r = subprocess.run([UNSHARE, "-m", "sh", "-c", "mount -t tmpfs none /dev/pts"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return r.returncode == 0


class NoControllingTerminal(unittest.TestCase):
    """stdin, stdout and stderr on a terminal that is nobody's controlling one."""

    def run_menu(self, hide_names=False):
        r = Run(self, config(), controlling=False, hide_names=hide_names)
        r.wait_for_text("Comment_1")
        return r

    def test_the_given_terminal_shows_the_menu_and_takes_keys(self):
        cases = [("opened again by its name", False, 4)]
        if names_can_be_hidden():
            cases.append(("its name leads nowhere: the given descriptors", True, 3))
        for name, hide_names, descriptors in cases:
            with self.subTest(name):
                r = self.run_menu(hide_names)
                r.wait_for(lambda: r.row_of("Enter=Continue") == 24)
                if not VG:
                    self.assertEqual(r.terminal_descriptors(), descriptors)
                r.send(b"\x1b[B")
                r.wait_for_text("Comment_2")
                r.send(b"\r")
                self.assertEqual(r.exit_code(), 2)
                self.assertEqual(r.modes_now(), r.modes_before, "the terminal's modes are put back")
                self.assertTrue(r.out.endswith(b"\x1b[?7h\x1b[25H\x1bD"), r.out[-40:])
                self.assertFalse(fcntl.fcntl(r.slave, fcntl.F_GETFL) & os.O_NONBLOCK)

    def test_ctrl_c_ends_it_as_sigint_and_ctrl_z_is_a_key(self):
        r = self.run_menu()
        r.send(b"\x1a")             # Ctrl-Z: nothing could resume it here, so a key
        r.send(b"\x1b[B")
        r.wait_for_text("Comment_2")
        r.send(b"\x03")
        self.assertEqual(r.exit_code(), -signal.SIGINT)
        self.assertEqual(r.modes_now(), r.modes_before)

    def test_ctrl_backslash_ends_it_as_sigquit(self):
        r = self.run_menu()
        r.send(b"\x1c")
        self.assertEqual(r.exit_code(), -signal.SIGQUIT)
        self.assertEqual(r.modes_now(), r.modes_before)

    def test_in_tmux_under_setsid(self):
        # A session of its own on the pane's terminal, which stays the
        # shell's controlling terminal and not the program's.
        d = menu_dir(config(), self, prefix="menu-setsid-")
        log_dir = tempfile.mkdtemp(prefix="memcheck-")
        self.addCleanup(shutil.rmtree, log_dir, True)
        line = (memcheck.shell_prefix(log_dir) if VG else "") + "./menu"
        p = Pane("setsid -w " + line, cwd=d, env={"LANG": "C.UTF-8", "LC_ALL": None}, slow=SLOW)
        self.addCleanup(p.close)
        p.wait_for(lambda s: "Comment_1" in s.text(21) and "Enter=Continue" in s.text(24))
        p.send_keys("Down")
        p.wait_for(lambda s: "Comment_2" in s.text(21))
        p.send_keys("Enter")
        self.assertEqual(p.wait_exit(), 2)
        if VG:
            memcheck.check_dir(log_dir, 2)
        self.assertEqual(p.stty_after(), p.stty_before())

    @unittest.skipUnless(names_can_be_hidden(), "no mount namespace of our own")
    def test_a_stalled_given_descriptor_keeps_its_flags(self):
        # The program writes to the descriptors it was given without ever
        # waiting; the shell that shares them must find them blocking
        # afterwards, whichever way the program ended.
        for how in ("countdown", "SIGTERM"):
            with self.subTest(how):
                r = Run(self, config(items=20, default=3, seconds=2 if how == "countdown" else 60),
                        env=dict(BOOT_ENV, TERM="xterm-256color", LANG="C.UTF-8"), controlling=False,
                        hide_names=True)
                stall(self, r)
                if how == "SIGTERM":
                    os.kill(r.prog.pid, signal.SIGTERM)
                self.assertEqual(r.exit_code(timeout_s=15, reading=False), 3 if how == "countdown" else -signal.SIGTERM)
                self.assertFalse(fcntl.fcntl(r.slave, fcntl.F_GETFL) & os.O_NONBLOCK)
                self.assertEqual(r.modes_now(), r.modes_before)


class OrphanedGroup(unittest.TestCase):
    """The program as a getty runs it (setsid -c): a session leader whose
    process group is orphaned, so the kernel discards every stop sent to
    it. Ctrl-Z is then a key, a stop signal changes nothing, and no key byte
    ever reads as the end of the line."""

    EXIT_START = b"\x1b[?7h"                   # autowrap on: among the bytes that give the terminal back

    def test_a_stop_that_cannot_happen_leaves_the_terminal_the_programs(self):
        for name, stop in [("Ctrl-Z and NUL in one write", b"\x1a\x00"), ("SIGTSTP, then NUL", None)]:
            with self.subTest(name):
                r = Run(self, config(seconds=60))
                # Sent while the program waits in its poll, as when a key is typed.
                r.wait_for(lambda: r.row_of("Enter=Continue") == 24 and r.catches(signal.SIGTSTP) and r.polling())
                if stop is None:
                    os.kill(r.prog.pid, signal.SIGTSTP)
                    r.send(b"\x00")
                else:
                    r.send(stop)
                # Once the program has read what was sent, it still runs and takes keys.
                r.wait_for(lambda: r.input_waiting() == 0 or r.prog.poll_exit())
                r.send(b"\x1b[B")
                r.wait_for(lambda: r.row_of("Comment_2") or r.prog.poll_exit())
                self.assertIsNone(r.prog.exit_code(), "still running")
                self.assertFalse(r.modes_now()[3] & termios.ICANON, "the program's modes stay")
                r.send(b"\x1b")
                self.assertEqual(r.exit_code(), 0)
                self.assertEqual(r.out.count(self.EXIT_START), 1, "the terminal given back once, at the end")
                self.assertEqual(r.modes_now(), r.modes_before)


class Resumes(unittest.TestCase):
    """A SIGCONT without a stop of the program's own: the screen is sent
    again only when the terminal may have changed meanwhile, that is when
    its modes are no longer the program's (a shell took it during a stop by
    SIGSTOP, which no handler sees)."""

    TAKEOVER = b"\x1b[4l\x1b[?6l\x1b[r"       # the first of the running bytes: sent at take-over and with every resend

    def state(self, r):
        with open("/proc/%d/stat" % r.prog.pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]

    def test_a_resume_resends_the_screen_only_when_the_terminal_changed(self):
        for name, stop, shell_modes, resends in [("a flood of SIGCONT", False, False, 0),
                                                 ("SIGSTOP, nothing touches the terminal", True, False, 0),
                                                 ("SIGSTOP, a shell sets its modes", True, True, 1)]:
            with self.subTest(name):
                r = Run(self, config(seconds=60))
                r.wait_for(lambda: r.row_of("Enter=Continue") == 24 and r.catches(signal.SIGCONT))
                if stop:
                    os.kill(r.prog.pid, signal.SIGSTOP)
                    r.wait_for(lambda: self.state(r) == "T")
                    if shell_modes:
                        termios.tcsetattr(r.slave, termios.TCSANOW, r.modes_before)
                    os.kill(r.prog.pid, signal.SIGCONT)
                else:
                    fd = os.pidfd_open(r.prog.pid)
                    for _ in range(200):
                        signal.pidfd_send_signal(fd, signal.SIGCONT)
                    os.close(fd)
                # A key after the signals: once it shows, they have been followed up.
                r.send(b"\x1b[B")
                r.wait_for(lambda: r.row_of("Comment_2") and r.out.count(self.TAKEOVER) == 1 + resends)
                self.assertFalse(r.modes_now()[3] & termios.ICANON, "the program's modes")
                r.send(b"\x1b")
                self.assertEqual(r.exit_code(), 0)
                self.assertEqual(r.out.count(self.TAKEOVER), 1 + resends)


NOBODY = 65534


class WriteOnlyTerminal(unittest.TestCase):
    """No controlling terminal, standard input not a terminal, and the only
    terminal standard output, open for writing only under a name the
    program cannot open again (it runs as another user): no key could ever
    be read, so it is no usable terminal. The program refuses with 255 and
    one line on standard error, and sends the terminal nothing: no screen,
    no question whose answers it could not read."""

    def test_refused_without_a_byte_sent(self):
        d = menu_dir(config(seconds=1), self, prefix="menu-wronly-")
        os.chmod(d, 0o755)
        exe, argv = os.path.join(d, "menu"), [os.path.join(d, "menu")]
        if VG:
            log_dir = tempfile.mkdtemp(prefix="memcheck-")
            os.chmod(log_dir, 0o777)
            self.addCleanup(shutil.rmtree, log_dir, True)
            exe, argv = ptylib.under_memcheck(exe, argv, log_dir)
        master, slave = os.openpty()           # the slave kept open: the master reads only what was sent
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        name = os.ttyname(slave)
        out = os.open(name, os.O_WRONLY | os.O_NOCTTY)
        p = subprocess.Popen(argv, executable=exe, cwd=d, stdin=subprocess.DEVNULL, stdout=out,
                             stderr=subprocess.PIPE, start_new_session=True, user=NOBODY, group=NOBODY,
                             extra_groups=[], env=dict(BOOT_ENV, TERM="xterm", LANG="C.UTF-8"))
        os.close(out)
        try:
            _, err = p.communicate(timeout=20 * SLOW)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        if VG:
            memcheck.check_dir(log_dir, p.returncode)
        self.assertEqual(p.returncode, 255)
        lines = err.decode().splitlines()
        self.assertEqual(len(lines), 1, err)
        self.assertIn("no usable terminal", lines[0])
        self.assertIn("writing only", lines[0])
        self.assertEqual(select.select([master], [], [], 0)[0], [], "nothing sent to the terminal")


class UnknownSize(unittest.TestCase):
    """A line that reports 0x0, as serial consoles and gettys do."""

    def test_80x24_when_nothing_tells_the_size(self):
        r = Run(self, config(), rows=0, cols=0, screen=vt.Screen(24, 80))
        # Screen rows 2-25 on the 24 rows: the comment on row 20, the legend
        # on row 23, the bottom frame on 24 (DEC lines: the double frame drawn single).
        r.wait_for(lambda: r.row_of("Comment_1") == 20 and r.row_of("Enter=Continue") == 23
                   and r.text(24)[1] + r.text(24)[78] == "└┘")
        r.send(b"\x1b")
        self.assertEqual(r.exit_code(), 0)
        self.assertTrue(r.out.endswith(b"\x1b[24H\x1bD"), r.out[-40:])

    def test_lines_and_columns_when_set(self):
        env = dict(BOOT_ENV, LINES="30", COLUMNS="100")
        r = Run(self, config(), env=env, rows=0, cols=0, screen=vt.Screen(30, 100))
        # Centred: 2 rows above, 10 columns to the left.
        r.wait_for(lambda: r.row_of("Enter=Continue") == 24 + 2 and r.text(26).index("Enter=Continue") == 4 + 10)
        r.send(b"\x1b")
        self.assertEqual(r.exit_code(), 0)
        self.assertTrue(r.out.endswith(b"\x1b[28H"), r.out[-40:])

    def test_a_known_size_wins_over_lines_and_columns(self):
        env = dict(BOOT_ENV, LINES="30", COLUMNS="100")
        r = Run(self, config(), env=env, rows=25, cols=80)
        r.wait_for(lambda: r.row_of("Enter=Continue") == 24)
        r.send(b"\x1b")
        self.assertEqual(r.exit_code(), 0)


class StalledLine(unittest.TestCase):
    """Nobody reads the pty: after some kilobytes the terminal takes nothing
    more. Resizes make the program draw whole frames meanwhile."""

    def start(self, cfg, **kw):
        return Run(self, cfg, env=dict(BOOT_ENV, TERM="xterm-256color", LANG="C.UTF-8"), **kw)

    def stall(self, r):
        stall(self, r)

    def test_the_countdown_takes_its_item_while_the_line_is_stalled(self):
        r = self.start(config(items=20, default=3, seconds=2))
        self.stall(r)
        code = r.exit_code(timeout_s=15, reading=False)
        self.assertEqual(code, 3, "the countdown's item, on time, without a byte read")
        self.assertEqual(r.modes_now(), r.modes_before)

    def test_a_signal_ends_it_at_once_while_the_line_is_stalled(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                r = self.start(config(items=20, seconds=60))
                self.stall(r)
                os.kill(r.prog.pid, sig)
                self.assertEqual(r.exit_code(timeout_s=5, reading=False), -sig)
                self.assertEqual(r.modes_now(), r.modes_before, "the modes restored without waiting for the line")

    def test_a_slow_line_gets_the_last_picture_and_the_exit_bytes(self):
        # Enter while the line is stalled, with a whole frame waiting behind
        # what the pty holds; then the line moves again, at 20 KB/s, so that
        # what waited takes longer than the wait for a line that takes
        # nothing: as long as the line moves, what waited and the exit bytes
        # go out before the program ends.
        r = self.start(config(items=20))
        stall(self, r)
        r.prog.resize(30, 100)                 # a new size: a whole frame more
        time.sleep(0.05 * SLOW)
        r.send(b"\r")
        while not r.prog.poll_exit():          # 1 KB every 50 ms
            time.sleep(0.05)
            if select.select([r.prog.fd], [], [], 0)[0]:
                r.out += os.read(r.prog.fd, 1024)
        while (got := r.prog.read_once(0.05)) is not None:
            r.out += got[1]
        self.assertEqual(r.exit_code(), 1)
        self.assertTrue(r.out.endswith(b"\x1b[?7h\x1b[28H"), r.out[-40:])

    def test_once_the_line_moves_again_the_newest_picture_shows(self):
        r = self.start(config(items=20, seconds=60), screen=vt.Screen(30, 100))
        self.stall(r)
        r.prog.resize(30, 100)
        time.sleep(0.05)
        r.send(b"\x1b[B")            # a key while stalled: the picture changes
        # Now read: the program sends what waited, then the newest screen.
        r.wait_for(lambda: r.row_of("Comment_2") == 21 + 2 and r.row_of("Enter=Continue") == 26, timeout_s=10)
        self.assertEqual(r.text(26).index("Enter=Continue"), 14)
        self.assertEqual(r.text(1).strip(), "", "outside the screen cleared")
        r.send(b"\x1b")
        self.assertEqual(r.exit_code(), 0)


class StalledExit(unittest.TestCase):
    """The program ends while nobody reads its pty, with a picture that the
    line has not taken: by its countdown or by a signal. Once the line moves
    again, everything the terminal gets leaves it sane for the next program:
    not inside a sequence, attributes reset, ASCII, autowrap on, the mouse
    not reported, the cursor below the screen."""

    def test_the_line_is_sane_once_it_moves_again(self):
        for how in ("countdown", "SIGTERM", "SIGHUP"):
            with self.subTest(how):
                r = Run(self, config(items=20, default=3, seconds=2 if how == "countdown" else 60),
                        env=dict(BOOT_ENV, TERM="xterm-256color", LANG="C.UTF-8"), screen=vt.Screen(40, 120))
                stall(self, r)
                if how != "countdown":
                    os.kill(r.prog.pid, getattr(signal, how))
                code = r.exit_code(timeout_s=15, reading=False)
                self.assertEqual(code, 3 if how == "countdown" else -getattr(signal, how))
                while r.read(0.05):            # the line moves again
                    pass
                s = r.screen
                self.assertEqual(s.state, "text", "not inside a sequence: %r" % r.out[-60:])
                self.assertEqual((s.attr, s.autowrap, s.g0_graphics, s.shifted), (vt.DEFAULT_ATTR, True, False, False))
                self.assertFalse(s.modes.get(1000) or s.modes.get(1006), "mouse not reported")
                # The cursor below the screen of the size the program last
                # followed (a signal may come before it follows the last resize).
                below = re.search(rb"\x1b\[\?7h\x1b\[(\d+)H(\x1bD)?\Z", r.out)
                self.assertIsNotNone(below, r.out[-40:])
                row = s.y + 1
                s.feed(b"$ ls\r\n")
                self.assertEqual(r.text(row)[:4], "$ ls", "the next program's text lands plainly below the screen")


class SlowLine(unittest.TestCase):
    """A pty whose speed is set as low as a serial line's stands for one: the
    pieces of a key's sequence, cut tens of milliseconds apart as console
    servers and USB adapters cut them, still make the key. ESCDELAY sets the
    wait on any line."""

    def test_a_sequence_cut_after_its_esc_is_still_the_key(self):
        cases = [
            ("9600 bit/s, Down cut 50 ms after its Esc", termios.B9600, {}, 0.05, 2),
            ("19200 bit/s, Down cut 50 ms after its Esc", termios.B19200, {}, 0.05, 2),
            ("9600 bit/s, Down cut 50 ms after its [", termios.B9600, {}, 0.05, 2),
            ("9600 bit/s, the palette asked (TERM=xterm), Down cut 50 ms after its [", termios.B9600,
             {"TERM": "xterm"}, 0.05, 2),
            ("9600 bit/s, the palette asked (TERM=xterm), Down cut 50 ms after its Esc", termios.B9600,
             {"TERM": "xterm"}, 0.05, 2),
            ("ESCDELAY=3000 on a pty of the usual speed, cut 300 ms apart", None, {"ESCDELAY": "3000"}, 0.3, 2),
            ("ESCDELAY=3000 at 9600 bit/s, cut 300 ms apart", termios.B9600, {"ESCDELAY": "3000"}, 0.3, 2),
        ]
        for name, speed, env, gap_s, want in cases:
            with self.subTest(name):
                r = Run(self, config(), env=dict(BOOT_ENV, **env), speed=speed)
                r.wait_for(lambda: r.row_of("Enter=Continue") == 24)
                first, rest = (b"\x1b[", b"B") if "its [" in name else (b"\x1b", b"[B")
                r.send(first)
                time.sleep(gap_s)
                r.send(rest)
                # Down shows the second item's comment; Esc would end the run with 0.
                r.wait_for(lambda: r.row_of("Comment_2") is not None or r.prog.poll_exit())
                if not r.prog.poll_exit():
                    r.send(b"\r")
                self.assertEqual(r.exit_code(), want)
                self.assertEqual(r.modes_now(), r.modes_before)

    def test_a_lone_esc_on_a_slow_line_still_cancels(self):
        r = Run(self, config(), speed=termios.B9600)
        r.wait_for(lambda: r.row_of("Enter=Continue") == 24)
        r.send(b"\x1b")
        self.assertEqual(r.exit_code(), 0)


class ModesLeftBehind(unittest.TestCase):
    """An earlier program left the terminal in insert mode, origin mode with
    margins, with a scroll region, or in the DEC line-drawing set: the menu
    looks the same as on a terminal in its normal state."""

    def menu_screen(self, before):
        d = menu_dir(config(items=20, seconds=60), self, prefix="menu-modes-")
        command = "printf '%s'; ./menu" % before if before else "./menu"
        p = Pane(command, cwd=d, env={"LANG": "C.UTF-8", "LC_ALL": None}, valgrind=VG and not before)
        self.addCleanup(p.close)
        p.wait_for_text("Comment_1")
        for _ in range(12):
            p.send_keys("Down")
        p.wait_for_text("Comment_13")
        return p

    CLOCK_ROW = 24    # the clock and the countdown change by themselves

    @staticmethod
    def look(c):
        """What a cell shows: a blank's foreground draws nothing."""
        return c._replace(fg=None, bold=False, blink=False) if c.ch == " " else c

    def differing(self, s, want):
        return [(r, c) for r in range(1, 26) for c in range(1, 81)
                if r != self.CLOCK_ROW and self.look(s.cell(r, c)) != self.look(want.cell(r, c))]

    def test_the_menu_lands_whole(self):
        p = self.menu_screen("")
        want = p.wait_for(lambda s: s.find("Item13") and s.find("Comment_13"))
        for name, before in [("insert mode", r"\033[4h"),
                             ("origin mode with margins", r"\033[?6h\033[5;20r"),
                             ("a scroll region", r"\033[1;20r"),
                             ("DEC graphics as G0", r"\033(0"),
                             ("DEC graphics as G1, shifted in", r"\033)0\016")]:
            with self.subTest(name):
                p = self.menu_screen(before)
                try:
                    p.wait_for(lambda s: not self.differing(s, want), timeout=5)
                except TimeoutError as e:
                    s = p.capture()
                    bad = self.differing(s, want)[:3]
                    self.fail("cells %s show %s, not %s: %s" % (bad, [s.cell(*b) for b in bad],
                                                                [want.cell(*b) for b in bad], e))
                p.send_keys("Escape")
                self.assertEqual(p.wait_exit(), 0)


class StartedInTheBackground(unittest.TestCase):
    """`menu &` in an interactive shell: the program touches the terminal
    only once it is in the foreground. It stops at once, as the kernel stops
    a background job that reads its terminal, with nothing drawn and no mode
    changed; `fg` shows the menu."""

    @unittest.skipIf(VG, "valgrind does not stop the job on SIGTTOU")
    def test_stops_untouched_until_fg(self):
        d = menu_dir(config(seconds=60), self, prefix="menu-bg-")
        p = Pane("bash --norc --noprofile -i", cwd=d, env={"LANG": "C.UTF-8", "LC_ALL": None, "PS1": "$ "})
        self.addCleanup(p.close)
        p.wait_for_text("$")
        p.send_text("set -b; stty -a > before; ./menu &\n")
        p.wait_for_text("Stopped")
        s = p.capture()
        self.assertIsNone(s.find("Comment_1"), "nothing drawn:\n%s" % s)
        self.assertEqual(p.display("#{mouse_any_flag} #{wrap_flag}"), "0 1", "no mouse reporting, autowrap on")
        p.send_text("stty -a > after; fg\n")
        p.wait_for(lambda s: "Comment_1" in s.text(21) and "Enter=Continue" in s.text(24))
        with open(os.path.join(d, "before")) as f1, open(os.path.join(d, "after")) as f2:
            self.assertEqual(f2.read(), f1.read(), "the modes untouched while in the background")
        p.send_keys("Escape")
        p.wait_for(lambda s: s.text(25).strip() == "$")
        p.send_text("echo rc=$?\n")
        p.wait_for_text("rc=0")

    def test_a_background_job_that_cannot_stop_is_refused(self):
        # SIGTTOU ignored: the program could neither stop nor wait for the
        # terminal, so it has no usable terminal.
        d = menu_dir(config(seconds=60), self, prefix="menu-bg-")
        log_dir = tempfile.mkdtemp(prefix="memcheck-")
        self.addCleanup(shutil.rmtree, log_dir, True)
        line = (memcheck.shell_prefix(log_dir) if VG else "") + "./menu"
        p = Pane("bash --norc --noprofile -i", cwd=d, env={"LANG": "C.UTF-8", "LC_ALL": None, "PS1": "$ "}, slow=SLOW)
        self.addCleanup(p.close)
        p.wait_for_text("$")
        p.send_text("(trap '' TTOU; exec %s) & wait $!; echo rc=$?\n" % line)
        s = p.wait_for_text("rc=255")
        if VG:
            memcheck.check_dir(log_dir, 255)
        self.assertIsNotNone(s.find("no usable terminal"), str(s))
        self.assertIsNone(s.find("Comment_1"))
        self.assertEqual(p.display("#{mouse_any_flag} #{wrap_flag}"), "0 1")


class DecGraphics(unittest.TestCase):
    def test_only_line_and_shade_bytes_in_the_dec_set(self):
        r = Run(self, config())
        r.wait_for_text("Comment_1")
        r.send(b"\x1b[B")
        r.wait_for_text("Comment_2")
        r.send(b"\x1b")
        self.assertEqual(r.exit_code(), 0)
        allowed = set(vt.DEC_GRAPHICS) | set("\r\n")
        dec, i, seen = False, 0, set()
        out = r.out.decode("ascii")
        while i < len(out):
            if out.startswith("\x1b(0", i) or out.startswith("\x1b(B", i):
                dec = out[i + 2] == "0"
                i += 3
            elif out[i] == "\x1b":
                i += 2
                while i < len(out) and not ("\x40" <= out[i] <= "\x7e"):
                    i += 1
                i += 1
            else:
                if dec:
                    seen.add(out[i])
                i += 1
        self.assertTrue(seen)
        self.assertLessEqual(seen, allowed)


if __name__ == "__main__":
    unittest.main(verbosity=2)
