"""The report: the table of medians and the notes below it."""

import datetime
import os
import platform
import statistics
import subprocess

from pylib import pcfacts

from peers import IDLE_KEY, version_of
from slowline import slow_report
from timing import COUNTDOWN_S, MODES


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


def git_commit(path):
    try:
        out = subprocess.run(['git', '-C', path, 'log', '-1', '--format=%h %cs'],
                             capture_output=True, text=True, timeout=10)
        return out.stdout.strip() or '?'
    except (OSError, subprocess.SubprocessError):
        return '?'


METRICS = [
    ('first frame, ms (exec to last byte)', 'frame_ms', '%.2f'),
    ('first frame inside the program, ms (exec to its write)', 'inside_ms', '%.3f'),
    ('first frame, M instructions (callgrind)', 'frame_minstr', '%.3f'),
    ('first frame, system calls before it', 'frame_syscalls', '%.0f'),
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
    ('first second, ms of CPU (all threads)', 'cpu1_ms', '%.2f'),
    ('peak resident memory (VmHWM), KB', 'hwm_kb', '%.0f'),
]


def modes_report(modes, names):
    lines = ['', 'first frame in each terminal mode: median ms / bytes / least encoding of that screen '
             '(goals: menu bytes within 10% of the least, ms within 10% of the floor\'s: the menu\'s own '
             'bytes of that mode in one write)']
    names = [n for n in names if n != 'floor'] + ['floor']
    w = max(len(m[0]) for m in MODES) + 2
    lines.append(''.join(['mode'.ljust(w)] + [n.ljust(26) for n in names] + ['menu bytes/least  menu ms/floor ms']))
    for label, _ in MODES:
        row = label.ljust(w)
        for n in names:
            rs = [r for r in modes[label].get(n, []) if 'frame_ms' in r]
            row += ('%.2f / %.0f / %.0f' % (med([r['frame_ms'] for r in rs]), med([r['frame_bytes'] for r in rs]),
                                              med([r['frame_least'] for r in rs])) if rs else '-').ljust(26)
        rs = [r for r in modes[label].get('menu', []) if 'frame_ms' in r]
        fl = [r for r in modes[label].get('floor', []) if 'frame_ms' in r]
        if rs:
            row += ('%.3f' % (med([r['frame_bytes'] for r in rs]) / med([r['frame_least'] for r in rs]))).ljust(18)
        if rs and fl:
            row += '%.2f' % (med([r['frame_ms'] for r in rs]) / med([r['frame_ms'] for r in fl]))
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
    # The floor's column is the ratio to one bare write of a frame, run in the same series.
    peers = [n for n in names if n != 'menu']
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

    if 'slow' in extra:
        lines += slow_report(extra['slow'], [n for n in names if n != 'floor'])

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
