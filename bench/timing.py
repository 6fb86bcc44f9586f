"""The interleaved runs (first frame, waiting before and after a key, the Down
key), the first frame in each terminal mode, and the countdown of 60."""

import os
import shutil
import statistics

import encoding
from pylib import pcfacts, vt

from harness import Child, now, wakeup_rates
from peers import IDLE_KEY, menu_cfg
from pylib.program import menu_dir

COUNTDOWN_S = 60 * pcfacts.TICKS_PER_SECOND * pcfacts.TICK_S   # 60 seconds of 18 ticks: 59.3194 s


def wait_and_measure(child, wait_s, r, phase):
    """Reads the program's output for wait_s seconds; puts its bytes per
    second, % CPU and wake-ups per second over that time into r as
    phase_Bps, phase_cpu and phase_wps, and returns the bursts seen."""
    cpu0, w0 = child.cpu_ns(), child.wakeups()
    t_a = now()
    bursts = child.collect(wait_s)
    t_b = now()
    cpu1, w1 = child.cpu_ns(), child.wakeups()
    r[phase + '_wps'] = wakeup_rates(w0, w1, (t_b - t_a) / 1e9, str(child.pid))[0]
    r[phase + '_Bps'] = sum(x['bytes'] for x in bursts) / ((t_b - t_a) / 1e9)
    if cpu0 is not None and cpu1 is not None:
        r[phase + '_cpu'] = 100.0 * (cpu1 - cpu0) / (t_b - t_a)
    return bursts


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
        if prog.get('floor'):
            # A floor does nothing but write: no waits, only its Down update.
            child.collect(0.1)
            return down_key(child, r)

        before = wait_and_measure(child, wait_s, r, 'pre')
        r['late_cells'] = vt.changed_cells(frame, child.screen.copy_cells())

        child.send(IDLE_KEY)
        child.burst(0.3)                         # whatever the key changes on screen

        after = wait_and_measure(child, wait_s, r, 'post')
        r['updates'] = [x for x in before + after]

        if after:
            # A program with a clock: press Down well clear of the next second's update.
            child.burst(1.5)
            child.collect(0.3)
        return down_key(child, r)
    finally:
        child.end()


def down_key(child, r):
    """The Down key: its update's latency, bytes and cells; then peak memory."""
    key = child.arrow(b'B')
    pre = child.screen.copy_cells()            # the model caught up before the key, not after
    attr = child.screen.attr
    t_key = child.send(key)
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
    return r


def countdown_run(menu_bin, base):
    d = menu_dir(menu_cfg('MENUDEFAULT=1 60'), prefix='menu-bench-', binary=menu_bin, base=base)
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


# The terminal modes of the first-frame comparison: what TERM, COLORTERM,
# NO_COLOR and the locale select (the menu reads nothing else).
MODES = [
    ('UTF-8, 256 colours (xterm-256color)', {}),
    ('UTF-8, 16 colours (xterm)', {'TERM': 'xterm'}),
    ('UTF-8, 8 colours (vt220)', {'TERM': 'vt220'}),
    ('UTF-8, NO_COLOR=1', {'NO_COLOR': '1'}),
    ('LANG=C: DEC line graphics', {'LANG': 'C'}),
]


def modes_run(progs, names, runs, floors):
    """First frame only, in each mode, the mode's floor (floors: {mode:
    program}) in the same series: {mode: {name: [results]}}."""
    out = {}
    for label, env in MODES:
        here = names + (['floor'] if label in floors else [])
        out[label] = {n: [] for n in here}
        for _ in range(runs):
            for n in here:
                p = dict(floors[label] if n == 'floor' else progs[n], frame_only=True, dec=env.get('LANG') == 'C')
                p['env'] = dict(p.get('env', {}), **env)
                out[label][n].append(one_run(p, 0))
    return out
