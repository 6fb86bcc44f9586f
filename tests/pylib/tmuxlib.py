"""Drive a program in a tmux pane of exactly 80x25 and read the pane back.

    from pylib.tmuxlib import Pane

    with Pane("$MENU_BIN", cwd=tmpdir, env={"LANG": "C.UTF-8"}) as p:
        p.wait_for_text("Main menu")       # some row contains the text
        p.send_keys("Down", "Enter")       # tmux key names
        p.send_text("abc")                 # literal text
        p.send_bytes(b"\\x1b[A")            # raw bytes, as a terminal would send them
        code = p.wait_exit()               # exit status as a shell sees it (130 after Ctrl-C)
        screen = p.capture()               # Screen: rows of Cell(ch, fg, bg, bold, blink)
        assert screen.text(1).startswith(" ")   # row 1 as text, rows and columns 1-based
        assert screen.cell(1, 1).bg == 4         # ANSI colour numbers, None for the default

Pane(command, cwd=None, env=None, cols=80, rows=25, term="xterm", valgrind=False, slow=1)
  command: a shell command line, run by /bin/sh inside the pane.
  valgrind: the command starts with one of our programs, which then runs under
  memcheck (pass memcheck.ENABLED); wait_exit() checks memcheck's log and fails
  with it on any error. Its waits are then memcheck.FACTOR times longer.
  slow: a factor for every wait of the pane (for a command that brings its own
  memcheck prefix); log_dir: where that prefix puts its logs, shown when the
  command ends before a screen it was waited for.
  A wait for a screen fails at once (CommandEnded) once the command has ended.
  term: TERM in the pane; "xterm" gets the 16 ANSI colours, "xterm-256color" the
  256-colour indexes (Screen.pc_colours reads both back as PC colours).
  env: variables added to (or, with value None, removed from) the environment;
  COLORTERM and NO_COLOR are removed unless given.
  The command runs under a small /bin/sh wrapper that records `stty -a` before
  and after it (Pane.stty_before(), Pane.stty_after()) and its exit status, then
  sleeps, so the last screen stays in the pane for capture after the exit.
  Each Pane has its own tmux server, on a socket in its own directory
  (server_socket), so tests may run in parallel.

Cell colours: fg/bg are ints 0-7 (ANSI order: 0 black, 1 red, 2 green, 3 yellow,
4 blue, 5 magenta, 6 cyan, 7 white), 8-15 for the bright forms (SGR 90-97 or
100-107), 16-255 for 256-colour indexes, an (r, g, b) tuple for direct colour,
None for the terminal default. bold and blink are booleans.
Screen.fg_pc(row, col) gives the foreground with bold folded in (bold 3 -> 11).

Pane.pid() is the pid of the command (the wrapper's child), e.g. for os.kill.
Pane.display(fmt) gives a tmux format of the pane: "#{mouse_any_flag}" tells whether the
program asked for mouse reports, "#{mouse_sgr_flag}" whether in the SGR form.
"""

import os
import shlex
import shutil
import signal
import subprocess
import tempfile
import time
from collections import namedtuple

from . import memcheck, vt

Cell = namedtuple("Cell", "ch fg bg bold blink reverse", defaults=(False,))

# The PC colours as the scan-out sends them in 256-colour mode.
XTERM256_PC = {16: 0, 19: 1, 34: 2, 37: 3, 124: 4, 127: 5, 130: 6, 145: 7,
               59: 8, 63: 9, 83: 10, 87: 11, 203: 12, 207: 13, 227: 14, 231: 15}
ANSI_PC = [0, 4, 2, 6, 1, 5, 3, 7]
# The title the wrapper gives the pane once the command has ended, behind its
# last byte: its screen then is the last one.
ENDED_TITLE = "tmuxlib-command-ended"


class CommandEnded(TimeoutError):
    """A wait for the screen that can never end: the command has ended and
    its last screen does not match."""


def server_socket(own_dir):
    """The socket of a tmux server, as a path inside a directory made for it
    alone by mkdtemp: no other server, of this run or any other, can have the
    same one while the directory exists, and it goes with the directory. (A
    name from a pid and a counter or id() can repeat, and a client then
    talks to a server that is still shutting down.)"""
    return os.path.join(own_dir, "tmux.sock")


def _tmux_env():
    env = dict(os.environ)
    env["LANG"] = "C.UTF-8"
    env.pop("LC_ALL", None)
    env.pop("TMUX", None)
    env.pop("STY", None)
    return env


class Screen:
    """A captured pane: rows x cols cells, indexed from 1."""

    def __init__(self, rows):
        self.rows = rows

    def cell(self, row, col):
        return self.rows[row - 1][col - 1]

    def text(self, row):
        return "".join(c.ch for c in self.rows[row - 1])

    def lines(self):
        return [self.text(r) for r in range(1, len(self.rows) + 1)]

    def fg_pc(self, row, col):
        c = self.cell(row, col)
        if c.bold and isinstance(c.fg, int) and c.fg < 8:
            return c.fg + 8
        return c.fg

    def pc_colours(self, row, col):
        """(foreground, background) as PC colour numbers, from the ANSI colours
        (bold folded in) or from the 256-colour indexes; None for default."""
        c = self.cell(row, col)

        def pc(v, bold):
            if v is None:
                return None
            if isinstance(v, int) and v < 16:
                return ANSI_PC[v & 7] + (8 if v >= 8 or bold else 0)
            return XTERM256_PC.get(v, v)
        return pc(c.fg, c.bold), pc(c.bg, False)

    def find(self, text):
        """(row, col) of the first occurrence of text, or None."""
        for r, line in enumerate(self.lines(), 1):
            i = line.find(text)
            if i >= 0:
                return (r, i + 1)
        return None

    def __str__(self):
        return "\n".join(self.lines())


def parse_capture(data, cols, rows):
    """Turns `capture-pane -p -e` output into a Screen, through the terminal
    model the bench uses. SGR state carries from one line to the next, as tmux
    writes it; tmux leaves out the blanks at the end of a row and shows a cell
    of the DEC line-drawing set as its ASCII letter between SO and SI (so G1
    is that set here)."""
    term = vt.Screen(rows, cols)
    term.feed(b"\x1b)0")
    for r, line in enumerate(data.split("\n")[:rows]):
        term.feed(("\x1b[%d;1H" % (r + 1) + line).encode())
    return Screen([[Cell(ch, a[0], a[1], a[2], a[3], a[4]) for ch, a in row] for row in term.cells])


class Pane:
    def __init__(self, command, cwd=None, env=None, cols=80, rows=25, term="xterm",
                 valgrind=False, slow=1, log_dir=None):
        if not shutil.which("tmux"):
            raise RuntimeError("tmux is not installed")
        self.cols, self.rows = cols, rows
        self.dir = tempfile.mkdtemp(prefix="tmuxpane-")
        self.valgrind = valgrind
        self.slow = memcheck.FACTOR if valgrind else slow
        self.log_dir = self.dir if valgrind else log_dir
        if valgrind:
            command = memcheck.shell_prefix(self.dir) + command
        self.socket = server_socket(self.dir)
        self.status_file = os.path.join(self.dir, "status")
        conf = os.path.join(self.dir, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g status off\n")
            f.write("set -g default-terminal %s\n" % term)
            f.write("set -g default-size %dx%d\n" % (cols, rows))
            f.write("set -g escape-time 0\n")
            f.write("set -g history-limit 100\n")
        lines = ["#!/bin/sh"]
        lines.append("export TERM=%s" % shlex.quote(term) if term else "unset TERM")
        lines.append("unset COLORTERM NO_COLOR")
        for k, v in (env or {}).items():
            if v is None:
                lines.append("unset %s" % k)
            else:
                lines.append("export %s=%s" % (k, shlex.quote(str(v))))
        lines.append("cd %s || exit 99" % shlex.quote(cwd or os.getcwd()))
        d = shlex.quote(self.dir)
        # A trap (not an ignore) keeps the shell alive through Ctrl-C while the
        # command gets the default action, so $? shows 130.
        lines.append("trap : INT QUIT TERM")
        lines.append("stty -a > %s/stty.before 2>&1" % d)
        lines.append(command)
        lines.append("echo $? > %s/status.tmp" % d)
        lines.append("stty -a > %s/stty.after 2>&1" % d)
        # The pane's title says that tmux has taken every byte the command sent.
        lines.append("printf '\\033]2;%s\\033\\\\'" % ENDED_TITLE)
        lines.append("mv %s/status.tmp %s/status" % (d, d))
        lines.append("exec sleep 100000")
        self.script = os.path.join(self.dir, "run.sh")
        with open(self.script, "w") as f:
            f.write("\n".join(lines) + "\n")
        os.chmod(self.script, 0o755)
        self._tmux("-f", conf, "new-session", "-d", "-s", "p", "-x", str(cols), "-y", str(rows),
                   "/bin/sh " + shlex.quote(self.script))
        w, h = self._tmux("display", "-p", "-t", "p", "#{pane_width} #{pane_height}").split()
        if (int(w), int(h)) != (cols, rows):
            self.close()
            raise RuntimeError("tmux pane is %sx%s, not %dx%d" % (w, h, cols, rows))

    def _tmux(self, *args, check=True):
        r = subprocess.run(["tmux", "-u", "-S", self.socket] + list(args), env=_tmux_env(),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        if check and r.returncode != 0:
            raise RuntimeError("tmux %s: %s" % (" ".join(args), r.stderr.decode(errors="replace")))
        return r.stdout.decode("utf-8", errors="replace")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self._tmux("kill-server", check=False)
        shutil.rmtree(self.dir, ignore_errors=True)

    # --- input
    def send_keys(self, *keys):
        """tmux key names: "Up", "Enter", "Escape", "C-c", "F5", "a" ..."""
        self._tmux("send-keys", "-t", "p", *keys)

    def send_text(self, text):
        self._tmux("send-keys", "-t", "p", "-l", text)

    def send_bytes(self, data):
        self._tmux("send-keys", "-t", "p", "-H", *["%02x" % b for b in data])

    def resize(self, cols, rows):
        self._tmux("resize-window", "-t", "p", "-x", str(cols), "-y", str(rows))
        self.cols, self.rows = cols, rows

    # --- output
    def capture(self):
        return parse_capture(self._tmux("capture-pane", "-p", "-e", "-N", "-t", "p"), self.cols, self.rows)

    def display(self, fmt):
        """A tmux format of the pane, such as "#{mouse_any_flag}"."""
        return self._tmux("display", "-p", "-t", "p", fmt).strip()

    def cursor(self):
        """(col, row, visible), 1-based."""
        x, y, f = self._tmux("display", "-p", "-t", "p", "#{cursor_x} #{cursor_y} #{cursor_flag}").split()
        return int(x) + 1, int(y) + 1, f == "1"

    def wrap_flag(self):
        """Whether the pane wraps at the right margin (autowrap, DECAWM)."""
        return self._tmux("display", "-p", "-t", "p", "#{wrap_flag}").strip() == "1"

    def ended(self):
        """True once the command has ended and tmux has shown all it sent."""
        return self.exited() and self.display("#{pane_title}") == ENDED_TITLE

    def wait_for(self, predicate, timeout=10.0):
        """Captures until predicate(screen) is true; returns the screen. Fails
        at once (CommandEnded) when the command has ended without it."""
        end = time.monotonic() + timeout * self.slow
        while True:
            ended = self.ended()
            s = self.capture()
            if predicate(s):
                return s
            if ended:
                raise CommandEnded("the command ended (status %s), its last screen never matched:\n%s"
                                   % (self._status_text(), s))
            if time.monotonic() > end:
                raise TimeoutError("screen never matched:\n%s" % s)
            time.sleep(0.02)

    def _status_text(self):
        """The command's status, and under memcheck its logs."""
        try:
            with open(self.status_file) as f:
                text = f.read().strip()
        except OSError:
            text = "unknown"
        for path in memcheck.logs(self.log_dir) if self.log_dir else []:
            with open(path, errors="replace") as f:
                text += "\n" + f.read()
        return text

    def wait_for_text(self, text, timeout=10.0):
        return self.wait_for(lambda s: s.find(text) is not None, timeout)

    # --- the process
    def pid(self, timeout=5.0):
        """The command's pid, once the wrapper has started it."""
        shell = int(self._tmux("display", "-p", "-t", "p", "#{pane_pid}"))
        end = time.monotonic() + timeout * self.slow
        while time.monotonic() < end:
            try:
                with open("/proc/%d/task/%d/children" % (shell, shell)) as f:
                    kids = [int(k) for k in f.read().split()]
            except OSError:
                kids = []
            for k in kids:
                try:
                    with open("/proc/%d/cmdline" % k, "rb") as f:
                        if not f.read().startswith(b"stty"):
                            return k
                except OSError:
                    pass
            if self.exited():
                raise CommandEnded("the command ended (status %s) before its pid was asked for:\n%s"
                                   % (self._status_text(), self.capture()))
            time.sleep(0.01)
        raise TimeoutError("the command did not start")

    def kill(self, sig=signal.SIGTERM):
        os.kill(self.pid(), sig)

    def exited(self):
        return os.path.exists(self.status_file)

    def wait_exit(self, timeout=10.0):
        """Exit status as the shell reports it: 0-255, 128+N after signal N.
        Under memcheck its log is checked first."""
        end = time.monotonic() + timeout * self.slow
        while not self.exited():
            if time.monotonic() > end:
                raise TimeoutError("the command did not exit:\n%s" % self.capture())
            time.sleep(0.01)
        with open(self.status_file) as f:
            status = int(f.read().strip())
        if self.valgrind:
            memcheck.check_dir(self.dir, status)
        return status

    def stty_before(self):
        with open(os.path.join(self.dir, "stty.before")) as f:
            return f.read()

    def stty_after(self):
        with open(os.path.join(self.dir, "stty.after")) as f:
            return f.read()
