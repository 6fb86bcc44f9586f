#!/usr/bin/env python3
"""Side-by-side benchmark of `menu` against `dialog --menu` and `whiptail --menu`.

Every program runs in its own pseudo-terminal of 80x25 (TERM=xterm-256color,
LANG=C.UTF-8) on the same five-item menu; runs are interleaved A B C A B C ...
See bench/README.md for what each figure means and the goals they are held to.

    python3 bench/run.py --menu build-bench/menu            # the whole bench
    python3 bench/run.py --menu build-bench/menu --quick    # 5 runs, 1 s waits
"""

import argparse
import datetime
import fcntl
import os
import platform
import pty
import resource
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

# The pty runner, the terminal model, the WAV reader and the clock facts are
# the end-to-end tests' own.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'tests', 'e2e'))
import encoding  # noqa: E402
import pcfacts  # noqa: E402
import ptylib  # noqa: E402
import vt  # noqa: E402

ROWS, COLS = 25, 80
QUIET_NS = 30_000_000            # a burst ends after 30 ms without output
COUNTDOWN_S = 60 * pcfacts.TICKS_PER_SECOND * pcfacts.TICK_S   # 60 seconds of 18 ticks: 59.3187 s
IDLE_KEY = b'x'                  # no function in any of the three menus (the peers' tags are digits)
ITEMS = [('1', 'One'), ('2', 'Two'), ('3', 'Three'), ('4', 'Four'), ('5', 'Five')]
PROMPT = 'Choose one of five'
BASE_ENV = {
    'PATH': '/usr/local/bin:/usr/bin:/bin',
    'TERM': 'xterm-256color',
    'LANG': 'C.UTF-8',
}


def now():
    return time.monotonic_ns()


# ---------------------------------------------------------------------------
# A program in a pseudo-terminal

class Child(ptylib.PtyProgram):
    """A program under test: its output fed to the terminal model as it comes,
    the times of its reads kept."""

    def __init__(self, argv, cwd, env):
        full_env = dict(BASE_ENV)
        full_env['HOME'] = cwd
        full_env.update(env)
        self.screen = vt.Screen(ROWS, COLS)
        self.total = 0
        self.read_times = []
        super().__init__(argv[0], argv, cwd, env=full_env, rows=ROWS, cols=COLS)

    def on_output(self, t, data):
        self.total += len(data)
        self.screen.feed(data)
        self.read_times.append(t)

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


# ---------------------------------------------------------------------------
# The programs under test

def menu_cfg(default_line='MENUDEFAULT=1 60'):
    lines = ['[TITLE]', 'Bench menu', PROMPT, '[MENUS]', default_line]
    lines += ['MENUITEM=%s Item_%s' % (text, tag) for tag, text in ITEMS]
    return ''.join(line + '\n' for line in lines)


def make_menu_dir(menu_bin, cfg_text, base):
    d = tempfile.mkdtemp(prefix='menu-bench-', dir=base)
    shutil.copy(menu_bin, os.path.join(d, 'menu'))
    with open(os.path.join(d, 'menu.CFG'), 'w') as f:
        f.write(cfg_text)
    return d


def peer_argv(prog):
    argv = [shutil.which(prog) or '/usr/bin/' + prog, '--menu', PROMPT, '20', '60', '5']
    for tag, text in ITEMS:
        argv += [tag, text]
    return argv


def wakeup_rates(w0, w1, seconds, main_tid):
    """Wake-ups per second of all threads, and of the main thread and the
    others apart, between two readings of Child.wakeups(). A thread that
    started in between counts from 0; one that ended is lost."""
    if w0 is None or w1 is None or seconds <= 0:
        return None, None, None
    d = {t: n - w0.get(t, 0) for t, n in w1.items()}
    main = d.get(main_tid, 0)
    return sum(d.values()) / seconds, main / seconds, (sum(d.values()) - main) / seconds


# ---------------------------------------------------------------------------
# One run of the interleaved series

def one_run(prog, wait_s):
    child = Child(prog['argv'], prog['cwd'], prog.get('env', {}))
    r = {}
    try:
        b = child.burst(5.0)
        if b is None:
            r['error'] = 'no output (exit %s)' % child.exit_code()
            return r
        r['frame_ms'] = (b[1] - child.t0) / 1e6
        r['frame_bytes'] = b[2]
        frame = child.screen.copy_cells()
        r['frame_least'] = encoding.least_frame(frame, prog.get('dec', False)) + child.screen.mode_bytes
        if prog.get('frame_only'):
            return r

        cpu0, w0 = child.cpu_ns(), child.wakeups()
        t_a = now()
        before = child.collect(wait_s)
        t_b = now()
        cpu1, w1 = child.cpu_ns(), child.wakeups()
        r['pre_wps'] = wakeup_rates(w0, w1, (t_b - t_a) / 1e9, str(child.pid))[0]
        r['late_cells'] = vt.changed_cells(frame, child.screen.copy_cells())
        r['pre_Bps'] = sum(x['bytes'] for x in before) / ((t_b - t_a) / 1e9)
        if cpu0 is not None and cpu1 is not None:
            r['pre_cpu'] = 100.0 * (cpu1 - cpu0) / (t_b - t_a)

        child.send(IDLE_KEY)
        child.burst(0.3)                         # whatever the key changes on screen

        cpu0, w0 = child.cpu_ns(), child.wakeups()
        t_a = now()
        after = child.collect(wait_s)
        t_b = now()
        cpu1, w1 = child.cpu_ns(), child.wakeups()
        r['post_wps'] = wakeup_rates(w0, w1, (t_b - t_a) / 1e9, str(child.pid))[0]
        r['post_Bps'] = sum(x['bytes'] for x in after) / ((t_b - t_a) / 1e9)
        if cpu0 is not None and cpu1 is not None:
            r['post_cpu'] = 100.0 * (cpu1 - cpu0) / (t_b - t_a)
        r['updates'] = [x for x in before + after]

        if after:
            # A program with a clock: press Down well clear of the next second's update.
            child.burst(1.5)
            child.collect(0.3)
        t_key = child.send(child.arrow(b'B'))
        pre = child.screen.copy_cells()
        attr = child.screen.attr
        b = child.burst(1.0)
        if b is not None:
            r['down_ms'] = (b[1] - t_key) / 1e6
            r['down_bytes'] = b[2]
            post = child.screen.copy_cells()
            r['down_cells'] = vt.changed_cells(pre, post)
            r['down_least'] = encoding.least_update(pre, post, attr)
        child.collect(0.1)
        hwm = child.vm_hwm_kb()
        if hwm is not None:
            r['hwm_kb'] = hwm
    finally:
        child.end()
    return r


# ---------------------------------------------------------------------------
# Figures of menu alone

def countdown_run(menu_bin, base):
    d = make_menu_dir(menu_bin, menu_cfg('MENUDEFAULT=1 60'), base)
    child = Child([os.path.join(d, 'menu')], d, {})
    try:
        child.reap(80.0)
    finally:
        child.end()
        shutil.rmtree(d, ignore_errors=True)
    reads = child.read_times
    res = {'exit': child.exit_code()}
    if child.t_exit is not None:
        res['length_s'] = (child.t_exit - child.t0) / 1e9
    # the per-second updates: reads more than 0.5 s after the one before
    times = [(t - child.t0) / 1e9 for i, t in enumerate(reads) if i == 0 or t - reads[i - 1] > 5e8]
    if len(times) > 3:
        steps = [y - x for x, y in zip(times[1:], times[2:])]
        res['second_s'] = statistics.median(steps)
        res['last_update_s'] = times[-1]
    return res


def alsa_capture_env(tmp, wav_path):
    conf = os.path.join(tmp, 'asound-bench.conf')
    with open(conf, 'w') as f:
        f.write('</usr/share/alsa/alsa.conf>\n'
                'pcm.!default {\n'
                '    type file\n'
                '    slave.pcm "null"\n'
                '    file "%s"\n'
                '    format "wav"\n'
                '}\n' % wav_path)
    return {'ALSA_CONFIG_PATH': conf}


def read_wav(path):
    """Returns (rate, samples of the first channel) of a PCM WAV file; the data
    size in the header is ignored, since a capture cut short leaves it unset."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        raise ValueError('not a WAV file')
    pos = 12
    fmt = None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        body = pos + 8
        if cid == b'fmt ':
            fmt = struct.unpack('<HHIIHH', data[body:body + 16])
        elif cid == b'data':
            pcm = data[body:]
            break
        pos = body + size + (size & 1)
    else:
        raise ValueError('no data chunk')
    tag, channels, rate, _, align, bits = fmt
    width = bits // 8
    frames = len(pcm) // align
    if width == 2:
        allv = struct.unpack('<%dh' % (frames * channels), pcm[:frames * align])
    elif width == 1:
        allv = [b - 128 for b in pcm[:frames * align]]
    elif width == 4 and tag == 3:
        allv = struct.unpack('<%df' % (frames * channels), pcm[:frames * align])
    elif width == 4:
        allv = struct.unpack('<%di' % (frames * channels), pcm[:frames * align])
    else:
        raise ValueError('unsupported sample width %d' % width)
    return rate, allv[::channels]


def last_sound(samples):
    """(first, end) sample numbers of the last stretch of sound, after the
    last silence (samples of 0) of 20 ms or more."""
    n = len(samples)
    end = n
    while end > 0 and samples[end - 1] == 0:
        end -= 1
    if end == 0:
        return None
    gap = 0
    i = end - 1
    first = i
    while i >= 0:
        if samples[i] == 0:
            gap += 1
            if gap >= 960:
                break
        else:
            gap = 0
            first = i
        i -= 1
    return first, end


def sweep_steps(samples, rate, rate_hz=200):
    """Splits the last sound into tones of constant period; returns
    [(freq_hz, start_s, length_s)] relative to the sound's start.

    The speaker going on and off shows as sound after silence (samples of 0).
    In between, each tone is a regular train of edges (where the band-limited
    wave crosses zero, placed between two samples by linear interpolation),
    one every half period of its timer divisor. A train is followed until an edge strays from it by more than 1.5
    samples; the change of tone is put at the edge that best splits the two
    trains, and placed inside that half period by the rule the program's
    renderer follows: a new divisor keeps the wave's position within its
    period, so the half period that holds the change lasts
    I = h_new + x (1 - h_new / h_old), x being the time from its start to the change."""
    span = last_sound(samples)
    if span is None:
        return []
    first, end = span
    # The speaker's steps on and off ring a little around silence: the
    # sound is taken from where it first reaches half its level to where it
    # last does.
    half_level = max(abs(v) for v in samples[first:end]) / 2
    while first < end and abs(samples[first]) < half_level:
        first += 1
    while end > first and abs(samples[end - 1]) < half_level:
        end -= 1
    e = []
    for i in range(first + 1, end):
        a, b = samples[i - 1], samples[i]
        if (a > 0) != (b > 0):
            e.append(i - 1 + a / (a - b))
    if len(e) < 4:
        return []
    tones = []
    f = pcfacts.SWEEP_LOW_HZ
    while f < pcfacts.SWEEP_HIGH_HZ:
        tones.append(f)
        f += rate_hz
    tones.append(f)
    half = {t: 0.5 * rate / (pcfacts.PIT_HZ / (pcfacts.TONE_CLOCK_HZ // t)) for t in tones}   # in samples
    thr = 1.5
    look = 8

    def tone_at(i):
        seg = [b - a for a, b in zip(e[i:i + look + 1], e[i + 1:i + look + 1])]
        if not seg:
            return None
        h = sum(seg) / len(seg)
        return min(tones, key=lambda t: abs(half[t] - h))

    def fit(lo, hi, h):
        """Offset c of the train c + j h that fits edges lo..hi-1 best, and its squared residuals."""
        if hi - lo < 1:
            return None, 0.0
        offs = [e[j] - j * h for j in range(lo, hi)]
        c = sum(offs) / len(offs)
        return c, sum((o - c) ** 2 for o in offs)

    # First pass: follow each train until an edge strays; the split lies a few
    # edges before.
    tone = tone_at(0)
    s = 0
    seq = [tone]
    rough = []                      # first edge of every tone after the first
    while tone is not None:
        h = half[tone]
        d = None
        for n in range(s + 1, len(e)):
            if abs(e[n] - e[s] - (n - s) * h) > thr:
                d = n
                break
        if d is None:
            break
        nxt = tone_at(d + 1)
        if nxt is None:
            break
        if nxt == tone:
            s = d                   # a stray edge: follow the train on from it
            continue
        best = None
        for p in range(max(s + 1, d - 12), d):
            _, ea = fit(max(s, p - 24), p + 1, h)
            _, eb = fit(p + 1, min(len(e), d + 1 + look), half[nxt])
            if best is None or ea + eb < best[0]:
                best = (ea + eb, p)
        rough.append(best[1] + 1)
        seq.append(nxt)
        s, tone = best[1] + 1, nxt
    # Second pass: fit each tone's train over the whole tone, and place every
    # change inside its half period from the two trains.
    starts = [0] + rough + [len(e)]
    changes = []
    for k in range(1, len(seq)):
        h, hn = half[seq[k - 1]], half[seq[k]]
        r = hn / h
        lo, hi = starts[k - 1] + 2, starts[k + 1] - 2
        cands = []
        for q in range(max(lo + 2, starts[k] - 3), min(hi - 2, starts[k] + 4)):
            ca, ea = fit(lo, q, h)
            cb, eb = fit(q, hi, hn)
            x = ((cb + q * hn) - (ca + (q - 1) * h) - hn) / (1 - r)
            cands.append((ea + eb, q, ca, x))
        cands.sort()
        # The best split whose change falls inside the half period it splits;
        # the neighbours of the true split fit almost as well but put it outside.
        inside = [c for c in cands if -0.5 <= c[3] <= h + 0.5]
        _, q, ca, x = (inside or cands)[0]
        changes.append(ca + (q - 1) * h + max(0.0, min(h, x)))
    spans = [(c, c) for c in changes]
    lo = [first] + [a for a, b in spans] + [end]
    hi = [first] + [b for a, b in spans] + [end]
    mid = [(a + b) / 2 for a, b in zip(lo, hi)]
    return [(seq[k], (mid[k] - first) / rate, (mid[k + 1] - mid[k]) / rate, False,
             (lo[k + 1] - hi[k]) / rate, (hi[k + 1] - lo[k]) / rate)
            for k in range(len(seq))]


def sweep_run(menu_bin, base, wait_s):
    d = make_menu_dir(menu_bin, menu_cfg('MENUDEFAULT=1 60'), base)
    wav = os.path.join(d, 'capture.wav')
    child = Child([os.path.join(d, 'menu')], d, alsa_capture_env(d, wav))
    res = {}
    try:
        child.burst(5.0)
        child.collect(0.2)
        # CPU while a sound device takes samples: random tones, then silence
        for phase in ('pre_cpu', 'post_cpu'):
            if phase == 'post_cpu':
                child.send(IDLE_KEY)         # the random tones stop
                child.collect(0.3)
            cpu0, audio0, w0, t_a = child.cpu_ns(), child.cpu_ns(audio_only=True), child.wakeups(), now()
            child.collect(wait_s)
            cpu1, audio1, w1, t_b = child.cpu_ns(), child.cpu_ns(audio_only=True), child.wakeups(), now()
            if cpu0 is not None and cpu1 is not None:
                res[phase] = 100.0 * (cpu1 - cpu0) / (t_b - t_a)
                res[phase + '_audio'] = 100.0 * (audio1 - audio0) / (t_b - t_a)
            res[phase + '_wps'] = wakeup_rates(w0, w1, (t_b - t_a) / 1e9, str(child.pid))
        res['threads'] = len(os.listdir('/proc/%d/task' % child.pid))
        child.send(b'\r')
        child.reap(5.0)
        res['exit'] = child.exit_code()
    finally:
        child.end()
    try:
        rate, samples = read_wav(wav)
        res['rate'] = rate
        res['wav_s'] = len(samples) / rate
        res['steps'] = sweep_steps(samples, rate)
    except (OSError, ValueError) as err:
        res['error'] = str(err)
    shutil.rmtree(d, ignore_errors=True)
    return res


def hwm_at_exit_kb(argv, cwd):
    """Peak resident memory of a short run, read from /proc at the moment the
    program exits (ptrace stops it there). The rusage of a spawned child is no
    use for this: it keeps the peak of the process before exec."""
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
    PTRACE_TRACEME, PTRACE_CONT, PTRACE_SETOPTIONS = 0, 7, 0x4200
    PTRACE_O_TRACEEXIT, PTRACE_EVENT_EXIT = 0x40, 6
    env = dict(BASE_ENV)
    env['HOME'] = cwd
    pid = os.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            fd = os.open(os.devnull, os.O_RDWR)
            for n in (0, 1, 2):
                os.dup2(fd, n)
            libc.ptrace(PTRACE_TRACEME, 0, None, None)
            os.execve(argv[0], argv, env)
        finally:
            os._exit(127)
    hwm = None
    _, status = os.waitpid(pid, 0)             # stopped at the exec
    libc.ptrace(PTRACE_SETOPTIONS, pid, None, ctypes.c_void_p(PTRACE_O_TRACEEXIT))
    libc.ptrace(PTRACE_CONT, pid, None, None)
    code = None
    while True:
        _, status = os.waitpid(pid, 0)
        if os.WIFEXITED(status):
            code = os.WEXITSTATUS(status)
            break
        if os.WIFSIGNALED(status):
            code = -os.WTERMSIG(status)
            break
        if os.WIFSTOPPED(status):
            sig = os.WSTOPSIG(status)
            if (status >> 16) == PTRACE_EVENT_EXIT:
                with open('/proc/%d/status' % pid) as f:
                    for line in f:
                        if line.startswith('VmHWM:'):
                            hwm = int(line.split()[1])
                sig = 0
            elif sig == signal.SIGTRAP:
                sig = 0
            libc.ptrace(PTRACE_CONT, pid, None, ctypes.c_void_p(sig))
    return hwm, code


def cfg_read_run(menu_bin, base, size_bytes, runs):
    d = tempfile.mkdtemp(prefix='menu-bench-cfg-', dir=base)
    shutil.copy(menu_bin, os.path.join(d, 'menu'))
    line = b'# comment\n'
    block = line * (1 << 16)
    res = {}
    for label, size in (('tiny', len(line)), ('big', size_bytes)):
        with open(os.path.join(d, 'menu.CFG'), 'wb') as f:
            left = size
            while left > 0:
                chunk = block[:min(left, len(block))]
                f.write(chunk)
                left -= len(chunk)
        times, rss, codes = [], [], []
        for _ in range(runs):
            child = Child([os.path.join(d, 'menu')], d, {})
            child.reap(30.0)
            child.end()
            times.append((child.t_exit - child.t0) / 1e9)
            codes.append(child.exit_code())
            rss.append(hwm_at_exit_kb([os.path.join(d, 'menu')], d)[0])
        res[label] = {'s': times, 'rss_kb': rss, 'exit': codes}
    shutil.rmtree(d, ignore_errors=True)
    return res


# ---------------------------------------------------------------------------
# Report

def fmt_stat(values, f='%.2f'):
    values = [v for v in values if v is not None]
    if not values:
        return '-'
    return (f + ' [' + f + '..' + f + ']') % (statistics.median(values), min(values), max(values))


def med(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def ratio(a, b):
    if a is None or b is None:
        return '-'
    if b == 0:
        return '0/0' if a == 0 else 'inf'
    return '%.2f' % (a / b)


def machine_line():
    model = platform.processor() or platform.machine()
    try:
        with open('/proc/cpuinfo') as f:
            for line in f:
                if line.startswith('model name'):
                    model = line.split(':', 1)[1].strip()
                    break
    except OSError:
        pass
    try:
        with open('/proc/loadavg') as f:
            load = ' '.join(f.read().split()[:3])
    except OSError:
        load = '?'
    return '%s, %d CPUs, Linux %s, Python %s; load average %s' % (
        model, os.cpu_count() or 0, platform.release(), platform.python_version(), load)


def version_of(pkg):
    try:
        out = subprocess.run(['dpkg-query', '-W', '-f=${Version}', pkg],
                             capture_output=True, text=True, timeout=10)
        return out.stdout.strip() or '?'
    except (OSError, subprocess.SubprocessError):
        return '?'


def git_commit(path):
    try:
        out = subprocess.run(['git', '-C', path, 'log', '-1', '--format=%h %cs'],
                             capture_output=True, text=True, timeout=10)
        return out.stdout.strip() or '?'
    except (OSError, subprocess.SubprocessError):
        return '?'


METRICS = [
    ('first frame, ms (exec to last byte)', 'frame_ms', '%.2f'),
    ('first frame, bytes', 'frame_bytes', '%.0f'),
    ('  least encoding of that screen, bytes', 'frame_least', '%.0f'),
    ('waiting before a key, B/s', 'pre_Bps', '%.1f'),
    ('waiting before a key, % CPU', 'pre_cpu', '%.3f'),
    ('waiting before a key, wake-ups/s', 'pre_wps', '%.2f'),
    ('waiting after a key, B/s', 'post_Bps', '%.1f'),
    ('waiting after a key, % CPU', 'post_cpu', '%.4f'),
    ('waiting after a key, wake-ups/s', 'post_wps', '%.2f'),
    ('Down key to end of update, ms', 'down_ms', '%.3f'),
    ('Down key update, bytes', 'down_bytes', '%.0f'),
    ('  cells it changed', 'down_cells', '%.0f'),
    ('  least encoding of it, bytes', 'down_least', '%.0f'),
    ('peak resident memory (VmHWM), KB', 'hwm_kb', '%.0f'),
]


# The terminal modes of the first-frame comparison: what TERM, COLORTERM,
# NO_COLOR and the locale select (the menu reads nothing else).
MODES = [
    ('UTF-8, 256 colours (xterm-256color)', {}),
    ('UTF-8, 16 colours (xterm)', {'TERM': 'xterm'}),
    ('UTF-8, 8 colours (vt220)', {'TERM': 'vt220'}),
    ('UTF-8, NO_COLOR=1', {'NO_COLOR': '1'}),
    ('LANG=C: DEC line graphics', {'LANG': 'C'}),
]


def modes_run(progs, names, runs):
    """First frame only, in each mode: {mode: {name: [results]}}."""
    out = {}
    for label, env in MODES:
        out[label] = {n: [] for n in names}
        for _ in range(runs):
            for n in names:
                p = dict(progs[n], frame_only=True, dec=env.get('LANG') == 'C')
                p['env'] = dict(p.get('env', {}), **env)
                out[label][n].append(one_run(p, 0))
    return out


def modes_report(modes, names):
    lines = ['', 'first frame in each terminal mode: median ms / bytes / least encoding of that screen '
             '(goal: menu within 10% of the least; last column bytes / least)']
    w = max(len(m[0]) for m in MODES) + 2
    lines.append(''.join(['mode'.ljust(w)] + [n.ljust(26) for n in names] + ['menu bytes/least']))
    for label, _ in MODES:
        row = label.ljust(w)
        for n in names:
            rs = [r for r in modes[label][n] if 'frame_ms' in r]
            row += ('%.2f / %.0f / %.0f' % (med([r['frame_ms'] for r in rs]), med([r['frame_bytes'] for r in rs]),
                                              med([r['frame_least'] for r in rs])) if rs else '-').ljust(26)
        rs = [r for r in modes[label].get('menu', []) if 'frame_ms' in r]
        if rs:
            row += '%.3f' % (med([r['frame_bytes'] for r in rs]) / med([r['frame_least'] for r in rs]))
        lines.append(row)
    return lines


def report(results, names, extra, args):
    lines = []
    out = lines.append
    out('menu bench, %s' % datetime.datetime.now().strftime('%Y-%m-%d %H:%M'))
    out('machine: %s' % machine_line())
    out('menu %s (git %s); dialog %s; whiptail %s' % (
        args.menu, git_commit(os.path.dirname(os.path.abspath(__file__))),
        version_of('dialog'), version_of('whiptail')))
    out('pty 80x25, TERM=xterm-256color, LANG=C.UTF-8; %d interleaved runs; waits of %g s; '
        'idle key %r; Down sent as the program\'s cursor-key mode asks' % (
            args.runs, args.wait, IDLE_KEY.decode()))
    out('')
    w0 = max(len(m[0]) for m in METRICS) + 2
    cols = [max(26, len(n) + 2) for n in names]
    peers = [n for n in names if n not in ('menu', 'floor')]
    head = ''.join(n.ljust(c) for n, c in zip(names, cols))
    out('median [min..max]'.ljust(w0) + head + ''.join(('menu/' + p).ljust(15) for p in peers))
    for label, key, f in METRICS:
        if all(r.get(key) is None for n in names for r in results[n]):
            continue
        row = label.ljust(w0)
        for n, c in zip(names, cols):
            row += fmt_stat([r.get(key) for r in results[n]], f).ljust(c)
        if 'menu' in names:
            m = med([r.get(key) for r in results['menu']])
            for p in peers:
                row += ratio(m, med([r.get(key) for r in results[p]])).ljust(15)
        out(row)
    for n in names:
        errs = [r['error'] for r in results[n] if 'error' in r]
        if errs:
            out('%s: %d runs failed: %s' % (n, len(errs), errs[0]))
        late = [r.get('late_cells', 0) for r in results[n] if 'late_cells' in r]
        if n != 'menu' and late and max(late) > 0:
            out('note: %s changed up to %d cells after its first burst' % (n, max(late)))

    if 'menu' in results:
        ups = [u for r in results['menu'] for u in r.get('updates', [])]
        if ups:
            out('')
            out('menu, per-second updates while waiting (clock and countdown): %d updates' % len(ups))
            out('  bytes %s, cells changed %s, least encoding %s bytes' % (
                fmt_stat([u['bytes'] for u in ups], '%.0f'),
                fmt_stat([u['cells'] for u in ups], '%.0f'),
                fmt_stat([u['least'] for u in ups], '%.0f')))
            one = [u['bytes'] for u in ups if u['cells'] == 1]
            if one:
                out('  updates of one changed cell: bytes %s' % fmt_stat(one, '%.0f'))
        fb = [r['frame_bytes'] for r in results['menu'] if 'frame_bytes' in r]
        if fb:
            out('  full frame %s bytes (goal: under 16 KB); least encoding %s' % (
                fmt_stat(fb, '%.0f'),
                fmt_stat([r['frame_least'] for r in results['menu'] if 'frame_least' in r], '%.0f')))

    if 'countdown' in extra:
        c = extra['countdown']
        out('')
        if 'length_s' in c:
            out('countdown of 60 (no key): exec to exit %.4f s, expected %.4f s (60 x %d ticks): '
                '%+.1f ms; exit code %s' % (c['length_s'], COUNTDOWN_S, pcfacts.TICKS_PER_SECOND,
                                            (c['length_s'] - COUNTDOWN_S) * 1e3, c['exit']))
        else:
            out('countdown of 60: did not end (exit %s)' % c.get('exit'))
        if 'second_s' in c:
            out('  median interval of the per-second updates %.4f s (%d ticks = %.4f s); '
                'last update at %.4f s' % (c['second_s'], pcfacts.TICKS_PER_SECOND,
                                           pcfacts.TICKS_PER_SECOND * pcfacts.TICK_S, c['last_update_s']))

    if 'sweep' in extra:
        s = extra['sweep']
        out('')
        if 'error' in s or not s.get('steps'):
            out('Enter sweep capture: %s (exit %s)' % (s.get('error', 'no tones found'), s.get('exit')))
        else:
            if 'pre_cpu' in s:
                out('menu with a sound device (ALSA file capture, %d threads): %% CPU while waiting '
                    'before a key (random tones) %.3f, after it (silence) %.4f' % (
                        s['threads'], s['pre_cpu'], s['post_cpu']))
                out('  of which the audio thread: %.3f with the random tones, %.4f in silence' % (
                    s['pre_cpu_audio'], s['post_cpu_audio']))
            for phase, what in (('pre_cpu_wps', 'before a key'), ('post_cpu_wps', 'after it')):
                if s.get(phase) and s[phase][0] is not None:
                    out('  wake-ups/s %s: %.2f, main thread %.2f, other threads (audio) %.2f' % (
                        (what,) + tuple(s[phase])))
            steps = s['steps']
            devs = [(st[2] - 0.030) * 1e3 for st in steps]
            # a step is within 0.1 ms when some change samples the capture allows put it there
            near = [max(st[4] - 0.030, min(0.0, st[5] - 0.030)) * 1e3 if st[4] > 0.030 else
                    (min(st[5] - 0.030, 0.0) if st[5] < 0.030 else 0.0) * 1e3 for st in steps]
            out('Enter sweep (ALSA file capture, %d Hz, %.2f s captured, exit %s): %d steps, expected 20 x 30 ms' % (
                s['rate'], s['wav_s'], s['exit'], len(steps)))
            for k in range(0, len(steps), 10):
                part = steps[k:k + 10]
                out('  Hz  ' + ''.join('%8d' % st[0] for st in part))
                out('  ms  ' + ''.join('%8.3f' % (st[2] * 1e3) for st in part))
                out('  +-  ' + ''.join('%8.3f' % ((st[5] - st[4]) / 2 * 1e3) for st in part))
            out('  tone changes placed from the two trains of edges around each')
            out('  whole sweep %.3f ms (expected %.3f); step minus 30 ms: median %+.3f ms, worst %+.3f ms; '
                'within 0.1 ms (allowing the +-): %d of %d' % (
                    sum(st[2] for st in steps) * 1e3, 30.0 * len(steps), statistics.median(devs),
                    max(devs, key=abs), sum(1 for d in near if abs(d) <= 0.1), len(steps)))

    if 'modes' in extra:
        lines += modes_report(extra['modes'], names)

    if 'cfg' in extra:
        c = extra['cfg']
        out('')
        big_mb = args.cfg_mb
        out('reading the configuration (%d runs each, exit codes %s / %s):' % (
            len(c['tiny']['s']), sorted(set(c['tiny']['exit'])), sorted(set(c['big']['exit']))))
        out('  one comment line: exec to exit %s ms, peak memory %s KB' % (
            fmt_stat([x * 1e3 for x in c['tiny']['s']]), fmt_stat(c['tiny']['rss_kb'], '%.0f')))
        out('  %d MB of "# comment" lines: exec to exit %s s, peak memory %s KB (%+d KB)' % (
            big_mb, fmt_stat(c['big']['s'], '%.3f'), fmt_stat(c['big']['rss_kb'], '%.0f'),
            med(c['big']['rss_kb']) - med(c['tiny']['rss_kb'])))
    return '\n'.join(lines) + '\n'


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--menu', default=os.path.join(os.path.dirname(here), 'build-bench', 'menu'),
                    help='the menu binary (default: build-bench/menu)')
    ap.add_argument('--runs', type=int, default=15, help='interleaved runs per program (default 15)')
    ap.add_argument('--wait', type=float, default=10.0,
                    help='seconds of waiting measured before and after the first key (default 10)')
    ap.add_argument('--quick', action='store_true', help='5 runs, waits of 1 s, a 10 MB configuration')
    ap.add_argument('--countdown', action='store_true', help='also time a countdown of 60 (takes a minute)')
    ap.add_argument('--no-sweep', action='store_true', help='skip the Enter sweep capture')
    ap.add_argument('--no-cfg', action='store_true', help='skip the large configuration file')
    ap.add_argument('--cfg-mb', type=int, default=100, help='size of the large configuration in MB (default 100)')
    ap.add_argument('--peers-only', action='store_true', help='run dialog and whiptail only')
    ap.add_argument('--frame-only', action='store_true', help='measure the first frame only')
    ap.add_argument('--modes', action='store_true',
                    help='also the first frame in each terminal mode (TERM, NO_COLOR, LANG=C), next to the peers')
    ap.add_argument('--floor', action='store_true',
                    help='add "head -c 6144 /dev/zero" as the floor of exec-to-frame: a C program writing 6 KB')
    ap.add_argument('--out', default=os.path.join(here, 'results', 'latest.txt'),
                    help='where to write the report too (default bench/results/latest.txt)')
    args = ap.parse_args()
    if args.quick:
        args.runs, args.wait, args.cfg_mb = 5, 1.0, 10

    base = tempfile.mkdtemp(prefix='menu-bench-')
    progs = {}
    names = []
    if not args.peers_only:
        if not os.access(args.menu, os.X_OK):
            sys.exit('no menu binary at %s (build it: cmake -S . -B build-bench '
                     '-DCMAKE_BUILD_TYPE=Release -DMENU_TESTS=OFF && cmake --build build-bench)' % args.menu)
        args.menu = os.path.abspath(args.menu)
        d = make_menu_dir(args.menu, menu_cfg(), base)
        progs['menu'] = {'argv': [os.path.join(d, 'menu')], 'cwd': d}
        names.append('menu')
    for p in ('dialog', 'whiptail'):
        if shutil.which(p):
            progs[p] = {'argv': peer_argv(p), 'cwd': base}
            names.append(p)
        else:
            print('%s is not installed (apt-get install %s): left out' % (p, p), file=sys.stderr)

    if args.floor:
        progs['floor'] = {'argv': [shutil.which('head') or '/usr/bin/head', '-c', '6144', '/dev/zero'],
                          'cwd': base, 'frame_only': True}
        names.append('floor')
    if args.frame_only:
        for n in names:
            progs[n]['frame_only'] = True
        args.no_sweep = args.no_cfg = True
        args.countdown = False
    results = {n: [] for n in names}
    try:
        for i in range(args.runs):
            for n in names:
                results[n].append(one_run(progs[n], args.wait))
            print('run %d of %d done' % (i + 1, args.runs), file=sys.stderr)
        extra = {}
        if args.modes:
            print('first frames in each terminal mode ...', file=sys.stderr)
            extra['modes'] = modes_run(progs, [n for n in names if n != 'floor'], args.runs)
        if 'menu' in names:
            if not args.no_sweep:
                extra['sweep'] = sweep_run(args.menu, base, args.wait)
            if not args.no_cfg:
                extra['cfg'] = cfg_read_run(args.menu, base, args.cfg_mb * 1000 * 1000, 5)
            if args.countdown:
                print('countdown of 60 s ...', file=sys.stderr)
                extra['countdown'] = countdown_run(args.menu, base)
    finally:
        shutil.rmtree(base, ignore_errors=True)
    text = report(results, names, extra, args)
    sys.stdout.write(text)
    os.makedirs(os.path.dirname(args.out), exist_ok=True)
    with open(args.out, 'w') as f:
        f.write(text)


if __name__ == '__main__':
    resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))
    main()
