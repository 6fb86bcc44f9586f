"""The floor: for each terminal mode, a bare C program that writes the menu's
own first frame of that mode with one write, and after the Down key the
menu's own update for it with one more: the least any program can take to
the same bytes. The bench captures the bytes from a run of the menu and
builds the programs with the system's C compiler."""

import os
import shutil
import subprocess

from harness import Child
from peers import IDLE_KEY

SOURCE = r'''#include <termios.h>
#include <unistd.h>

static const unsigned char frame[] = {%(frame)s};
static const unsigned char update[] = {%(update)s};

static void keys_one_at_a_time(void)
{
    struct termios t;
    if (tcgetattr(0, &t) != 0) return;
    cfmakeraw(&t);
    tcsetattr(0, TCSANOW, &t);
}

int main(void)
{
    %(raw_first)s
    if (write(1, frame, sizeof frame) != (ssize_t)sizeof frame) return 1;
    %(raw_after)s
    unsigned char b = 0;
    while (b != 'B')
        if (read(0, &b, 1) != 1) return 1;
    if (write(1, update, sizeof update) != (ssize_t)sizeof update) return 1;
    while (read(0, &b, 1) == 1) {}
    return 0;
}
'''


def have_compiler():
    return shutil.which('cc') is not None


def capture(prog, env):
    """The menu's first burst and its update for the Down key, as bytes."""
    child = Child(prog['argv'], prog['cwd'], dict(prog.get('env', {}), **env))
    try:
        if child.burst(5.0) is None:
            return None, None
        frame = child.output()
        child.send(IDLE_KEY)
        child.burst(0.3)
        # Clear of the clock's next update, as the series presses Down.
        child.burst(1.5)
        child.collect(0.3)
        before = len(child.output())
        child.send(child.arrow(b'B'))
        child.burst(1.0)
        return frame, child.output()[before:]
    finally:
        child.end()


def build(directory, name, frame, update):
    """A floor program writing frame, then update after a Down key; its path."""
    def array(data):
        return ','.join(str(b) for b in data) or '0'
    # A line feed would go out as CR LF in the pty's own modes: then the
    # terminal's modes are set first, as the menu sets them before its frame.
    raw = 'keys_one_at_a_time();'
    src = os.path.join(directory, name + '.c')
    exe = os.path.join(directory, name)
    with open(src, 'w') as f:
        f.write(SOURCE % {'frame': array(frame), 'update': array(update),
                          'raw_first': raw if b'\n' in frame else '', 'raw_after': '' if b'\n' in frame else raw})
    subprocess.run(['cc', '-O2', '-o', exe, src], check=True)
    return exe


def floors(menu_prog, modes, directory):
    """{mode label: floor program} for each (label, env) in modes."""
    out = {}
    for label, env in modes:
        frame, update = capture(menu_prog, env)
        if frame is None:
            continue
        exe = build(directory, 'floor%d' % len(out), frame, update or b'')
        out[label] = {'argv': [exe], 'cwd': directory, 'floor': True, 'env': dict(env)}
    return out
