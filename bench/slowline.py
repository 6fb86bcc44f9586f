"""The first frame over a slow line: the pty's speed set to 9600 baud (as a
relay to a serial line sets it, so that a program can tell) and its output
relayed to the terminal model at 960 bytes a second, the model's answers
sent back at the same rate. One model repeats the last glyph on REP and
answers the cursor position and the device attributes; the other answers
the same but ignores REP, as the Linux console and the VT100 and VT220 do.
The frame is complete when the model shows the picture the program draws on
a fast line (the digits of a clock aside); its time is from the start to
the relay's delivery of the byte that completed it."""

import os
import select
import termios
import time

from pylib import vt

from harness import Child, ROWS, COLS, now

LINE_BPS = 960                   # 9600 baud, 10 bits a byte
CHUNK = 16                       # bytes relayed at a time: 17 ms of the line
GIVE_UP_S = 30.0


def picture(prog, env):
    """The program's first frame on a fast line, as the model's cells."""
    child = Child(prog['argv'], prog['cwd'], dict(prog.get('env', {}), **env))
    try:
        if child.burst(5.0) is None:
            return None
        return child.screen.copy_cells()
    finally:
        child.end()


def same_picture(cells, ref):
    for row, want in zip(cells, ref):
        for a, b in zip(row, want):
            if a != b and not (a[0].isdigit() and b[0].isdigit()):
                return False
    return True


def relay_run(prog, env, repeats, ref):
    """{'slow_s': seconds to the complete frame, 'slow_bytes': bytes relayed by then}."""
    child = Child(prog['argv'], prog['cwd'], dict(prog.get('env', {}), **env), speed=termios.B9600)
    model = vt.Screen(ROWS, COLS)
    model.repeats, model.answers = repeats, True
    line_free = child.t0
    replies = []                 # (due, bytes) on the way back
    relayed = 0
    try:
        while now() < child.t0 + GIVE_UP_S * 1e9 and not child.eof:
            wait = 0.05 if not replies else max(0.0, (replies[0][0] - now()) / 1e9)
            r, _, _ = select.select([child.fd], [], [], wait)
            while replies and replies[0][0] <= now():
                os.write(child.fd, replies.pop(0)[1])
            if not r:
                continue
            try:
                data = os.read(child.fd, CHUNK)
            except OSError:
                break
            if not data:
                break
            line_free = max(now(), line_free) + len(data) * 1e9 / LINE_BPS
            pause = (line_free - now()) / 1e9
            if pause > 0:
                time.sleep(pause)
            model.feed(data)
            relayed += len(data)
            if model.replies:
                replies.append((now() + len(model.replies) * 1e9 / LINE_BPS, model.replies))
                model.replies = b''
            if same_picture(model.cells, ref):
                return {'slow_s': (line_free - child.t0) / 1e9, 'slow_bytes': relayed}
        return {'error': 'picture not complete after %d bytes' % relayed}
    finally:
        child.end()


# The modes of the slow-line figures.
SLOW_MODES = [
    ('UTF-8, 256 colours', {}),
    ('LANG=C: DEC line graphics', {'LANG': 'C'}),
]


def slow_run(progs, names, runs):
    """{(mode, repeats): {name: [results]}}, interleaved."""
    refs = {(label, n): picture(progs[n], env) for label, env in SLOW_MODES for n in names}
    out = {}
    for label, env in SLOW_MODES:
        for repeats in (True, False):
            res = out[(label, repeats)] = {n: [] for n in names}
            for _ in range(runs):
                for n in names:
                    ref = refs[(label, n)]
                    res[n].append(relay_run(progs[n], env, repeats, ref) if ref else {'error': 'no picture'})
    return out


def slow_report(slow, names):
    lines = ['', 'first frame at 9600 baud (pty speed 9600, relayed at %d B/s): median s / bytes to the complete '
             'picture; a terminal that repeats (REP) and one that does not' % LINE_BPS]
    lines.append(''.join(['mode'.ljust(44)] + [n.ljust(22) for n in names]))
    for (label, repeats), res in slow.items():
        row = ('%s, %s' % (label, 'repeats' if repeats else 'no REP')).ljust(44)
        for n in names:
            ok = [r for r in res[n] if 'slow_s' in r]
            if ok:
                ss = sorted(r['slow_s'] for r in ok)
                bs = sorted(r['slow_bytes'] for r in ok)
                cell = '%.2f / %d' % (ss[len(ss) // 2], bs[len(bs) // 2])
            else:
                errs = [r.get('error', '?') for r in res[n]]
                cell = 'wrong picture' if errs and errs[0].startswith('picture') else '-'
            row += cell.ljust(22)
        lines.append(row)
    return lines
