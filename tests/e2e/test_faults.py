#!/usr/bin/env python3
"""Faults end to end, with the real menu in tmux at 80x25: signals at each
moment of a run (the frame being drawn, a sound playing, the menu waiting),
every signal that ends a process, bursts of one signal sent in a tight loop
until the process is gone, the terminal closed under the program, a storm of
resizes, and runs under valgrind's memcheck.

MENU_VALGRIND=1 runs every case here under memcheck and checks its log too;
the bursts are then repeated fewer times, the real-time signals sampled and
the signals of processor faults left out (see TERMINATING)."""
import ctypes
import os
import select
import shlex
import shutil
import signal
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from pylib import memcheck, wavlib  # noqa: E402
from pylib.program import menu_dir  # noqa: E402
from pylib.tmuxlib import Pane  # noqa: E402

UNDER_VALGRIND = memcheck.ENABLED
# How long the program may take to be gone after a fault. Memcheck runs the
# program many times slower and checks the heap on the way out.
GONE_WITHIN_S = 1.0 * memcheck.SLOW

UTF8 = {"LANG": "C.UTF-8", "LC_ALL": None}

# DELAY=65000 stretches every sound: a random tone lasts 325 ms and the sweep
# after Enter or Esc 20 steps of 65 ms, 1.3 s in all.
CONFIG = """\
[TITLE]
{title0}
{title1}
[SOUND]
DELAY={delay}
RATE=200
[MENUS]
MENUDEFAULT=2 {seconds}
{items}"""

BROWN = 3          # the highlight bar's background as tmux reports it
CLOCK_ROW = 24     # the clock (columns 54-77) and the countdown (40-41) change by themselves


def config(delay=1000, items=3, seconds=30, title0="Main menu", title1="Choose"):
    lines = "".join("MENUITEM=Item_%d Comment_of_item_%d\n" % (i + 1, i + 1) for i in range(items))
    return CONFIG.format(title0=title0, title1=title1, delay=delay, seconds=seconds, items=lines)


def processes_of(d):
    """Pids of every live process running the copy of the menu in d (directly
    or under valgrind), found by its argument vector."""
    exe = os.path.join(d, "menu").encode()
    pids = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % name, "rb") as f:
                argv = f.read().split(b"\0")
            with open("/proc/%s/stat" % name) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if exe in argv and state != "Z":
            pids.append(int(name))
    return pids


def kill_processes_of(d):
    """A copy that outlived a failed case is ended, so it cannot spoil the next one."""
    for pid in processes_of(d):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


class Run:
    """The menu copied into a directory of its own as `menu`, beside its
    menu.CFG, started in a tmux pane by its absolute path, so that its
    processes are told from any other test's."""

    def __init__(self, test, cfg, valgrind=UNDER_VALGRIND, wrap=None, **pane_args):
        """wrap(command, dir): the pane's command line around the menu's
        (a shell word list, quoted), given the directory quoted too."""
        self.test = test
        self.dir = menu_dir(cfg, test, prefix="menufault_")
        self.exe = os.path.join(self.dir, "menu")
        self.valgrind = valgrind
        command = (memcheck.shell_prefix(self.dir) if valgrind else "") + shlex.quote(self.exe)
        if wrap:
            command = wrap(command, shlex.quote(self.dir))
        self.pane = Pane(command, cwd=self.dir, env=UTF8, slow=memcheck.FACTOR if valgrind else 1,
                         log_dir=self.dir if valgrind else None, **pane_args)
        test.addCleanup(kill_processes_of, self.dir)
        test.addCleanup(self.pane.close)

    def pid(self, timeout=10.0):
        """The menu's pid once it runs the program (after the exec)."""
        end = time.monotonic() + timeout * self.pane.slow
        while time.monotonic() < end:
            pids = processes_of(self.dir)
            if pids:
                return pids[0]
            time.sleep(0.005)
        raise TimeoutError("the menu did not start")

    def assert_gone(self, what):
        """No process of this copy is left within the time allowed."""
        end = time.monotonic() + GONE_WITHIN_S
        while processes_of(self.dir):
            if time.monotonic() > end:
                self.test.fail("%s: the menu still runs %.1f s later" % (what, GONE_WITHIN_S))
            time.sleep(0.01)

    def wait_drawn(self):
        """The frame with the box and the bar on item 2 is on the screen."""
        return self.pane.wait_for(lambda s: s.cell(9, 29).ch == "╔" and s.cell(11, 30).bg == BROWN)

    def wait_exit(self, timeout=10.0):
        """The exit status as the pane's shell saw it; under memcheck its log
        is checked first, so that memcheck's error exit shows the log."""
        status = self.pane.wait_exit(timeout)
        if self.valgrind:
            memcheck.check_dir(self.dir, status)
        return status

    def assert_valgrind_clean(self):
        if self.valgrind:
            self.test.assertEqual(memcheck.check_dir(self.dir), 1, memcheck.logs(self.dir))


# Every signal a program can catch whose default action ends it: the
# terminal must be restored first, then the process ends by that signal.
TERMINATING = [signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGILL, signal.SIGTRAP, signal.SIGABRT,
               signal.SIGBUS, signal.SIGFPE, signal.SIGUSR1, signal.SIGSEGV, signal.SIGUSR2, signal.SIGPIPE,
               signal.SIGALRM, signal.SIGTERM, signal.SIGSTKFLT, signal.SIGIO, signal.SIGXCPU, signal.SIGXFSZ,
               signal.SIGVTALRM, signal.SIGPROF, signal.SIGPWR, signal.SIGSYS]
REALTIME = list(range(signal.SIGRTMIN, signal.SIGRTMAX + 1))
if UNDER_VALGRIND:
    # Memcheck takes the signals of processor faults and of a bad system
    # call, even sent by kill(), as the program's own: a flood of the first,
    # or one SIGSYS, breaks it. The plain builds test them.
    FAULTS = (signal.SIGILL, signal.SIGTRAP, signal.SIGBUS, signal.SIGFPE, signal.SIGSEGV, signal.SIGSYS)
    TERMINATING = [s for s in TERMINATING if s not in FAULTS]
    REALTIME = [signal.SIGRTMIN, signal.SIGRTMIN + 1, signal.SIGRTMAX - 1]
# Bursts of one signal, and of two kinds taken in turn.
BURSTS = [(signal.SIGTERM,), (signal.SIGINT,), (signal.SIGHUP,), (signal.SIGQUIT,), (signal.SIGPIPE,),
          (signal.SIGUSR1,), (signal.SIGTERM, signal.SIGINT)]
BURST_REPEATS = 4 if UNDER_VALGRIND else 40
# A burst ends when the process is gone; one still there after this long is a fault.
BURST_LIMIT_S = 5.0 * memcheck.SLOW


def signal_burst(pid, sigs):
    """Sends the signals in turn, as fast as they go, until the process has
    ended; returns how many were sent. A pidfd names the process, so that no
    signal can reach another one that got its pid."""
    try:
        fd = os.pidfd_open(pid)
    except ProcessLookupError:
        return 0
    sent = 0
    end = time.monotonic() + BURST_LIMIT_S
    try:
        while True:
            try:
                signal.pidfd_send_signal(fd, sigs[sent % len(sigs)])
            except ProcessLookupError:
                break
            sent += 1
            if sent % 16 == 0:
                if select.select([fd], [], [], 0)[0]:      # readable once the process has ended
                    break
                if time.monotonic() > end:
                    raise AssertionError("still running after %d signals in %.0f s" % (sent, BURST_LIMIT_S))
    finally:
        os.close(fd)
    return sent


class Series:
    """One pane whose shell runs the menu `count` times in a row, each run
    between two `stty -a` and the modes put back after it: many runs for the
    cost of one tmux server. Run i is taken to have started once its process
    exists and the terminal has left canonical mode: from then on the program
    holds every signal until its handlers are in (right after the first
    frame), so each one must give the terminal back. Under memcheck the
    shell moves run i's log into logs.i before it records the status, so
    that run i is judged by its own log alone: the next run, started at
    once, is writing its own by then."""

    def __init__(self, test, cfg, count):
        self.test = test
        self.dir = menu_dir(cfg, test, prefix="menuseries_")
        self.exe = os.path.join(self.dir, "menu")
        self.valgrind = UNDER_VALGRIND
        command = (memcheck.shell_prefix(self.dir) if self.valgrind else "") + shlex.quote(self.exe)
        d = self.dir
        # After each run the modes go back to those the series started with,
        # so that a run that left them wrong cannot hide in the next one.
        # The stty runs ignore SIGINT: a Ctrl-C of a paste that the terminal
        # delivers after the menu has gone must not kill the stty that reads
        # the modes. Around the menu the pane's own trap is back, so the menu
        # gets the default action and the shell lives on.
        keep_log = "mkdir {d}/logs.$i; mv {d}/valgrind.*.log {d}/logs.$i/; " if self.valgrind else ""
        loop = ("g=$(stty -g); i=0; while [ $i -lt {n} ]; do trap '' INT; stty -a > {d}/before.$i 2>&1; "
                "trap : INT; {cmd}; echo $? > {d}/status.tmp; trap '' INT; stty -a > {d}/after.$i 2>&1; "
                "stty \"$g\"; " + keep_log + "mv {d}/status.tmp {d}/status.$i; trap : INT; i=$((i+1)); done")
        self.pane = Pane(loop.format(n=count, d=shlex.quote(d), cmd=command), cwd=d, env=UTF8,
                         slow=memcheck.FACTOR if self.valgrind else 1, log_dir=d if self.valgrind else None)
        test.addCleanup(kill_processes_of, self.dir)
        test.addCleanup(self.pane.close)
        tty = self.pane._tmux("display", "-p", "-t", "p", "#{pane_tty}").strip()
        self.tty = os.open(tty, os.O_RDONLY | os.O_NOCTTY)
        test.addCleanup(os.close, self.tty)

    def started(self, i):
        """The pid of run i once it has taken the terminal over."""
        end = time.monotonic() + 10 * self.pane.slow
        while time.monotonic() < end:
            pids = processes_of(self.dir)
            if pids and not termios.tcgetattr(self.tty)[3] & termios.ICANON:
                return pids[0]
            time.sleep(0.002)
        raise TimeoutError("run %d did not take the terminal over" % i)

    def ended(self, i):
        """Exit status, `stty -a` before and after run i."""
        path = os.path.join(self.dir, "status.%d" % i)
        end = time.monotonic() + GONE_WITHIN_S + 10 * self.pane.slow
        while not os.path.exists(path):
            if time.monotonic() > end:
                raise TimeoutError("run %d never ended" % i)
            time.sleep(0.002)
        with open(path) as f:
            status = int(f.read().strip())
        if self.valgrind:
            logs = os.path.join(self.dir, "logs.%d" % i)
            self.test.assertEqual(memcheck.check_dir(logs, status), 1, memcheck.logs(logs))
        files = []
        for name in ("before", "after"):
            with open(os.path.join(self.dir, "%s.%d" % (name, i))) as f:
                files.append(f.read())
        return status, files[0], files[1]


def during_draw(run):
    run.pid()
    if run.valgrind:
        # Memcheck takes a while to start the program; a signal before that
        # would only test memcheck. The first glyph on the screen tells.
        run.pane.wait_for(lambda s: str(s).strip() != "")


def during_tones(run):
    # Before the first key the menu plays random tones of 325 ms each.
    run.wait_drawn()


def bytes_read(pid):
    """What the process has read so far (rchar): the menu reads nothing but
    its terminal once it runs."""
    with open("/proc/%d/io" % pid) as f:
        return int(next(line for line in f if line.startswith("rchar:")).split()[1])


def during_sweep(run):
    run.wait_drawn()
    pid = run.pid()
    before = bytes_read(pid)
    run.pane.send_keys("Enter")
    # The menu takes the key in as it comes, even while a tone plays; the
    # 1.3 s sweep begins once the random tone under way ends, at most one
    # tone (325 ms) after that, so a signal sent one tone after the key was
    # read comes in the sweep, whatever the machine's load before.
    end = time.monotonic() + 10 * run.pane.slow
    while bytes_read(pid) == before:
        if time.monotonic() > end:
            raise TimeoutError("the menu never read the Enter key")
        time.sleep(0.002)
    time.sleep(0.33)


def while_waiting(run):
    run.wait_drawn()
    run.pane.send_keys("Down")
    run.pane.wait_for(lambda s: s.cell(12, 30).bg == BROWN)


def by_kill(sig):
    return lambda run: os.kill(run.pid(), sig)


def ctrl_c(run):
    run.pane.send_keys("C-c")


SIGNALS = [
    ("SIGTERM", by_kill(signal.SIGTERM), 128 + signal.SIGTERM),
    ("SIGHUP", by_kill(signal.SIGHUP), 128 + signal.SIGHUP),
    ("SIGQUIT", by_kill(signal.SIGQUIT), 128 + signal.SIGQUIT),
    ("Ctrl-C", ctrl_c, 128 + signal.SIGINT),
]

# moment: (how to reach it, configuration)
MOMENTS = [
    ("frame drawn", during_draw,
     config(items=10, title0="T" * 79, title1="t" * 79)),
    ("random tones", during_tones, config(delay=65000)),
    ("Enter sweep", during_sweep, config(delay=65000)),
    ("waiting", while_waiting, config()),
]

def inner_shell(hup_trap):
    """The menu's command line run by an inner shell with `hup_trap` as its
    action for SIGHUP, which writes the menu's status; the whole script one
    quoted word, whatever quoting the command line has itself."""
    return lambda cmd, d: "sh -c " + shlex.quote("trap %s HUP; %s; echo $? > %s/status" % (hup_trap, cmd, d))


# The inner shell outlives the hang-up and writes the menu's status.
HANG_UP_SHELLS = [
    # The menu gets SIGHUP from the kernel when the pane's shell, the
    # terminal's controlling process, dies of the hang-up.
    ("SIGHUP", inner_shell(":")),
    # The menu starts with SIGHUP ignored: only its reads see the hang-up.
    ("nohup", inner_shell("''")),
]
CLOSES = [("kill-session", ("kill-session", "-t", "p")), ("kill-server", ("kill-server",))]


class Faults(unittest.TestCase):
    def test_signal_at_each_moment(self):
        """Each signal at each moment: gone within a second, the signal's
        status for the shell, the terminal modes exactly as before, nothing
        left running."""
        for moment, reach, cfg in MOMENTS:
            for name, send, status in SIGNALS:
                with self.subTest(signal=name, moment=moment):
                    run = Run(self, cfg)
                    reach(run)
                    send(run)
                    run.assert_gone("%s while %s" % (name, moment))
                    self.assertEqual(run.wait_exit(), status)
                    self.assertEqual(run.pane.stty_after(), run.pane.stty_before())
                    run.assert_valgrind_clean()

    def test_every_terminating_signal(self):
        """Each catchable signal whose default action ends a process, sent
        once and then in a burst until the process is gone: the signal's
        status for the shell, the terminal modes exactly as before."""
        sigs = TERMINATING + REALTIME
        series = Series(self, config(), 2 * len(sigs))
        for k, sig in enumerate(sigs):
            for burst, i in ((False, 2 * k), (True, 2 * k + 1)):
                with self.subTest(signal=signal.Signals(sig).name if sig in TERMINATING else sig, burst=burst):
                    pid = series.started(i)
                    if burst:
                        signal_burst(pid, (sig,))
                    else:
                        os.kill(pid, sig)
                    status, before, after = series.ended(i)
                    self.assertEqual(status, 128 + sig)
                    self.assertEqual(after, before)

    def test_signal_bursts(self):
        """A signal sent in a tight loop until the process is gone, each case
        many times: a second signal while the first one's handler restores the
        terminal must wait for it. With two kinds in turn the process ends by
        one of them."""
        for sigs in BURSTS:
            name = "+".join(signal.Signals(x).name for x in sigs)
            series = Series(self, config(), BURST_REPEATS)
            for i in range(BURST_REPEATS):
                with self.subTest(signals=name, run=i):
                    sent = signal_burst(series.started(i), sigs)
                    status, before, after = series.ended(i)
                    self.assertIn(status, [128 + x for x in sigs], "after %d signals" % sent)
                    self.assertEqual(after, before, "after %d signals" % sent)

    def test_ctrl_c_ending_a_paste(self):
        """A paste of 100 KB whose last bytes are several Ctrl-C: the
        terminal sends SIGINT for each, in one burst, while the menu is
        still reading the paste."""
        series = Series(self, config(), BURST_REPEATS)
        paste = os.path.join(series.dir, "paste")
        with open(paste, "wb") as f:
            f.write(b"x" * 100000 + b"\x03" * 5)
        series.pane._tmux("load-buffer", "-b", "paste", paste)
        for i in range(BURST_REPEATS):
            with self.subTest(run=i):
                series.started(i)
                series.pane._tmux("paste-buffer", "-b", "paste", "-t", "p")
                status, before, after = series.ended(i)
                self.assertEqual(status, 128 + signal.SIGINT)
                self.assertEqual(after, before)

    def close_terminal(self, moment, reach, cfg, shell, wrap, close, tmux_args):
        run = Run(self, cfg, wrap=wrap)
        reach(run)
        run.pane._tmux(*tmux_args, check=False)
        run.assert_gone("%s, %s, %s" % (moment, shell, close))
        # The shell's builtin echo writes the status in one piece, but the file
        # is there, empty, a moment before: it is read until its line is whole.
        # (A rename into place would need a program, which the hang-up of the
        # pane's shell may kill before it runs.)
        status_file = os.path.join(run.dir, "status")
        status = ""
        end = time.monotonic() + 5
        while not status.endswith("\n") and time.monotonic() < end:
            try:
                with open(status_file) as f:
                    status = f.read()
            except FileNotFoundError:
                pass
            time.sleep(0.01)
        self.assertEqual(status.strip(), str(128 + signal.SIGHUP))
        run.assert_valgrind_clean()

    def test_terminal_closed_under_the_program(self):
        """The pty goes away under the menu (tmux session or server killed):
        the pane's shell dies and the menu is gone within a second, by
        SIGHUP: never with an item's code from a countdown run out with
        nobody there. An inner shell that outlives the hang-up records the
        status."""
        for moment, reach, cfg in MOMENTS[1:]:
            for shell, wrap in HANG_UP_SHELLS:
                for close, tmux_args in CLOSES:
                    with self.subTest(moment=moment, shell=shell, close=close):
                        self.close_terminal(moment, reach, cfg, shell, wrap, close, tmux_args)

    def test_resize_storm(self):
        """50 resizes in a row: the menu survives, and once back at 80x25 the
        screen equals the one before, cell for cell and colour for colour."""
        run = Run(self, config(seconds=59))
        run.wait_drawn()
        run.pane.send_keys("Down")
        # The whole update: the new bar, the old one plain, and the comment row, which comes last.
        before = run.pane.wait_for(lambda s: s.cell(12, 30).bg == BROWN and s.cell(11, 30).bg != BROWN
                                   and s.find("Comment_of_item_3") is not None)
        sizes = [(80, 24), (100, 30), (70, 20), (81, 26), (40, 10), (120, 40)]
        for i in range(50):
            cols, rows = sizes[i % len(sizes)]
            run.pane._tmux("resize-window", "-t", "p", "-x", str(cols), "-y", str(rows))
        run.pane.resize(80, 25)
        self.assertTrue(processes_of(run.dir), "the menu ended in the storm")

        def cells(s):
            # A blank shows no foreground, so a redraw may send it with another one.
            return [(r, c, s.cell(r, c)._replace(fg=None) if s.cell(r, c).ch == " " else s.cell(r, c))
                    for r in range(1, 26) for c in range(1, 81)
                    if not (r == CLOCK_ROW and (40 <= c <= 41 or 54 <= c <= 77))]
        want = cells(before)
        try:
            run.pane.wait_for(lambda s: cells(s) == want, timeout=5)
        except TimeoutError:
            after = run.pane.capture()
            diff = [(r, c, a, b) for (r, c, a), (_, _, b) in zip(want, cells(after)) if a != b]
            self.fail("screen after the storm differs in %d cells, first %s\n%s"
                      % (len(diff), diff[:3], after))
        run.pane.send_keys("Enter")
        self.assertEqual(run.wait_exit(timeout=30), 3)
        self.assertEqual(run.pane.stty_after(), run.pane.stty_before())
        run.assert_valgrind_clean()


# The faults of running code: the kernel raises them in the thread that ran
# into them.
FAULTS_OF_CODE = [signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGABRT, signal.SIGSYS,
                  signal.SIGTRAP]
AUDIO_THREAD = "menu-audio"
# The shell prints this behind the program's last byte: its cells show the
# colours the program left.
AFTER = "after-run"
_libc = ctypes.CDLL(None, use_errno=True)


def audio_thread(pid, timeout=5.0):
    """The thread id of the menu's audio thread (its only thread besides the
    main one; the name tells it from any a sound plugin might start), once it runs."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            tids = [int(t) for t in os.listdir("/proc/%d/task" % pid) if int(t) != pid]
            for tid in tids:
                with open("/proc/%d/task/%d/comm" % (pid, tid)) as f:
                    if f.read().strip() == AUDIO_THREAD or len(tids) == 1:
                        return tid
        except OSError:
            pass
        time.sleep(0.01)
    raise TimeoutError("no audio thread")


def tgkill(pid, tid, sig):
    """sig to the one thread tid of process pid, as a fault of its own code would come."""
    if _libc.tgkill(pid, tid, sig) != 0:
        raise OSError(ctypes.get_errno(), "tgkill")


@unittest.skipIf(UNDER_VALGRIND, "memcheck takes the faults of processor and stack for its own")
class Crashes(unittest.TestCase):
    """A crash in any thread, the audio thread (the sound library and its
    plugins run there) included, and one with no stack left: the shell sees
    the signal's status, and the terminal is as before: modes, cursor shown,
    autowrap on, colours back."""

    def run_menu(self, shell=""):
        d = tempfile.mkdtemp(prefix="menucrash_")
        self.addCleanup(shutil.rmtree, d, True)
        # A sound device (ALSA's file plugin), so the audio thread plays and lives.
        capture = wavlib.alsa_capture_env(d, os.path.join(d, "out.wav"))["ALSA_CONFIG_PATH"]
        run = Run(self, config(), wrap=lambda cmd, _: "%sALSA_CONFIG_PATH=%s %s; s=$?; printf %s; (exit $s)"
                  % (shell, shlex.quote(capture), cmd, AFTER))
        run.wait_drawn()
        return run

    def assert_restored(self, run):
        self.assertEqual(run.pane.stty_after(), run.pane.stty_before())
        s = run.pane.wait_for(lambda s: s.find(AFTER) is not None)
        row, col = s.find(AFTER)
        self.assertEqual(s.cell(row, col)[1:], (None, None, False, False, False), "colours back")
        self.assertTrue(run.pane.cursor()[2], "cursor shown")
        self.assertTrue(run.pane.wrap_flag(), "autowrap back on")

    def test_fault_in_the_audio_thread(self):
        for sig in FAULTS_OF_CODE:
            with self.subTest(signal=signal.Signals(sig).name):
                run = self.run_menu()
                pid = run.pid()
                tgkill(pid, audio_thread(pid), sig)
                run.assert_gone("%s in the audio thread" % signal.Signals(sig).name)
                self.assertEqual(run.wait_exit(), 128 + sig)
                self.assert_restored(run)

    def test_small_stack_limit(self):
        """The audio thread has a stack of its own size: with "ulimit -s 20"
        the menu plays and Enter takes the item."""
        run = self.run_menu("ulimit -s 20; ")
        audio_thread(run.pid())
        run.pane.send_keys("Enter")
        self.assertEqual(run.wait_exit(), 2)
        self.assert_restored(run)


@unittest.skipUnless(memcheck.USABLE, memcheck.WHY_UNUSABLE or "")
class Memcheck(unittest.TestCase):
    """Under memcheck: no invalid access and no definite leak, in a full
    selection and in a run without a file."""

    def test_full_selection(self):
        run = Run(self, config(), valgrind=True)
        run.wait_drawn()
        run.pane.send_keys("Down")
        run.pane.wait_for(lambda s: s.cell(12, 30).bg == BROWN)
        run.pane.send_keys("Enter")
        self.assertEqual(run.wait_exit(), 3)
        self.assertEqual(run.pane.stty_after(), run.pane.stty_before())
        run.assert_valgrind_clean()

    def test_no_file(self):
        run = Run(self, None, valgrind=True)
        self.assertEqual(run.wait_exit(), 255)
        self.assertEqual(run.pane.stty_after(), run.pane.stty_before())
        run.assert_valgrind_clean()


if __name__ == "__main__":
    unittest.main(verbosity=2)
