"""A program under test on an 80x25 pty: its output recorded with the times
it came (the terminal model reads it afterwards), its CPU, wake-ups and
memory read from /proc."""

import os
import time

import encoding
from pylib import ptylib, vt

ROWS, COLS = 25, 80
QUIET_NS = 30_000_000            # a burst ends after 30 ms without output
BASE_ENV = {
    'PATH': '/usr/local/bin:/usr/bin:/bin',
    'TERM': 'xterm-256color',
    'LANG': 'C.UTF-8',
}


def now():
    return time.monotonic_ns()


class Child(ptylib.PtyProgram):
    """A program under test. While it runs its output is only recorded, each
    read with its time, so that no read waits for the terminal model; the
    model catches up when the screen is looked at, which the timed parts
    never do between the reads they time."""

    def __init__(self, argv, cwd, env, speed=None):
        full_env = dict(BASE_ENV)
        full_env['HOME'] = cwd
        full_env.update(env)
        self._screen = vt.Screen(ROWS, COLS)
        self.chunks = []                 # (time, bytes) of every read
        self._fed = 0
        self.read_times = []
        super().__init__(argv[0], argv, cwd, env=full_env, rows=ROWS, cols=COLS, speed=speed)

    def on_output(self, t, data):
        self.chunks.append((t, data))
        self.read_times.append(t)

    @property
    def screen(self):
        while self._fed < len(self.chunks):
            self._screen.feed(self.chunks[self._fed][1])
            self._fed += 1
        return self._screen

    def output(self):
        return b''.join(c[1] for c in self.chunks)

    def burst(self, first_timeout_s, max_s=2.0):
        """The next output burst: from its first byte until 30 ms pass without
        output. Returns (t_first, t_last, nbytes) or None if nothing came."""
        deadline = now() + int(first_timeout_s * 1e9)
        got = None
        while got is None:
            left = (deadline - now()) / 1e9
            if left <= 0 or self.eof:
                return None
            got = self.read_once(left)
        t_first = t_last = got[0]
        n = len(got[1])
        limit = t_first + int(max_s * 1e9)
        while now() < limit:
            got = self.read_once((t_last + QUIET_NS - now()) / 1e9)
            if got is None:
                if now() >= t_last + QUIET_NS or self.eof:
                    break
                continue
            t_last = got[0]
            n += len(got[1])
        return t_first, t_last, n

    def collect(self, seconds):
        """Reads for the given time; returns the bursts seen, each with its
        bytes, the cells it changed and the least bytes for that change."""
        end = now() + int(seconds * 1e9)
        bursts = []
        before = self.screen.copy_cells()
        attr = self.screen.attr
        cur = None
        while True:
            t = now()
            if t >= end and cur is None:
                break
            timeout = (end - t) / 1e9
            if cur is not None:
                timeout = min(timeout, (cur['t_last'] + QUIET_NS - t) / 1e9)
            got = self.read_once(max(0.0, timeout))
            if got is not None:
                if cur is None:
                    cur = {'t_first': got[0], 't_last': got[0], 'bytes': 0}
                cur['t_last'] = got[0]
                cur['bytes'] += len(got[1])
                continue
            if cur is not None and (now() >= cur['t_last'] + QUIET_NS or self.eof):
                after = self.screen.copy_cells()
                cur['cells'] = vt.changed_cells(before, after)
                cur['least'] = encoding.least_update(before, after, attr)
                bursts.append(cur)
                before, attr, cur = after, self.screen.attr, None
            if self.eof and cur is None and now() >= end:
                break
        return bursts

    def cpu_ns(self, audio_only=False):
        """CPU time of all the program's threads so far (or of all but the main
        thread: the audio thread), in nanoseconds."""
        total = 0
        try:
            for tid in os.listdir('/proc/%d/task' % self.pid):
                if audio_only and tid == str(self.pid):
                    continue
                try:
                    with open('/proc/%d/task/%s/schedstat' % (self.pid, tid)) as f:
                        total += int(f.read().split()[0])
                except (OSError, ValueError, IndexError):
                    pass
        except OSError:
            return None
        return total

    def wakeups(self):
        """Voluntary context switches of each of the program's threads so far,
        by thread id: every sleep the kernel woke a thread from counts one."""
        per = {}
        try:
            for tid in os.listdir('/proc/%d/task' % self.pid):
                try:
                    with open('/proc/%d/task/%s/status' % (self.pid, tid)) as f:
                        for line in f:
                            if line.startswith('voluntary_ctxt_switches:'):
                                per[tid] = int(line.split()[1])
                except (OSError, ValueError, IndexError):
                    pass
        except OSError:
            return None
        return per

    def vm_hwm_kb(self):
        try:
            with open('/proc/%d/status' % self.pid) as f:
                for line in f:
                    if line.startswith('VmHWM:'):
                        return int(line.split()[1])
        except OSError:
            pass
        return None

    def arrow(self, letter):
        """The arrow key as an xterm sends it: SS3 form once the program has
        switched the cursor keys to application mode, CSI form otherwise."""
        if self.screen.modes.get(1):
            return b'\x1bO' + letter
        return b'\x1b[' + letter


def wakeup_rates(w0, w1, seconds, main_tid):
    """Wake-ups per second of all threads, and of the main thread and the
    others apart, between two readings of Child.wakeups(). A thread that
    started in between counts from 0; one that ended is lost."""
    if w0 is None or w1 is None or seconds <= 0:
        return None, None, None
    d = {t: n - w0.get(t, 0) for t, n in w1.items()}
    main = d.get(main_tid, 0)
    return sum(d.values()) / seconds, main / seconds, (sum(d.values()) - main) / seconds
