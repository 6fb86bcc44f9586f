"""Counts that do not depend on the machine's load: the instructions from exec
to the end of the write that completes the first frame (callgrind, all
threads) and the system calls made before that write (strace -f).

Each program runs on its 80x25 pty as in the timed series, once under each
tool. The frame is complete with the write that brings the bytes written to
the terminal up to the frame's size measured in the timed series. strace
names that write and the calls before it; callgrind dumps its counts after
every return from write or writev, so the instructions to the end of that
write are the sum of the dumps up to the same write's number."""

import glob
import os
import re
import shutil
import signal
import tempfile
import time

from harness import Child

TOOL_WAIT_S = 60.0               # a program under valgrind starts a second or more late
# One line of `strace -f`: the thread, then a call, the end of one cut in two, a signal or an exit.
CALL = re.compile(r'^(\d+)\s+([a-z_0-9]+)\((.*)$')
RESUMED = re.compile(r'^(\d+)\s+<\.\.\. ([a-z_0-9]+) resumed>(.*)$')
RETURN = re.compile(r'.*\)\s+=\s+(-?\d+)')
FIRST_ARG = re.compile(r'\s*(-?\d+)')
WRITES = ('write', 'writev')
TERMINAL_PATH = re.compile(r'"/dev/(tty|pts/\d+)"')


def have_tools():
    return {t: shutil.which(t) is not None for t in ('valgrind', 'strace')}


def run_until_frame(argv, cwd, env, frame_bytes):
    """The program on its pty until frame_bytes have come (or the time is
    up); then it is ended. Returns the bytes seen."""
    child = Child(argv, cwd, env)
    seen = 0
    deadline = time.monotonic() + TOOL_WAIT_S
    try:
        while seen < frame_bytes and time.monotonic() < deadline and not child.eof:
            got = child.read_once(max(0.0, deadline - time.monotonic()))
            if got is not None:
                seen += len(got[1])
        # Under strace the program itself first, so that the tracer sees it
        # end and ends too; valgrind runs in the program's own process.
        for pid in descendants(child.pid) or [child.pid]:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        child.reap(10.0)
    finally:
        child.end()
    return seen


def descendants(pid):
    found = []
    try:
        for tid in os.listdir('/proc/%d/task' % pid):
            with open('/proc/%d/task/%s/children' % (pid, tid)) as f:
                for c in f.read().split():
                    found.append(int(c))
                    found += descendants(int(c))
    except OSError:
        pass
    return found


def first_arg(rest):
    m = FIRST_ARG.match(rest)
    return int(m.group(1)) if m else None


def frame_write(trace_path, frame_bytes):
    """From a trace of `strace -f`: (number of the write or writev that
    completes the frame, counting from 1 in the order they returned; the
    system calls started before it, execve included), or None."""
    term_fds = {0, 1, 2}
    started = 0
    pending = {}                 # thread -> (call, its first part, calls started before it)
    written = 0
    writes_done = 0
    with open(trace_path, errors='replace') as f:
        for line in f:
            m = CALL.match(line)
            if m:
                tid, name, rest = m.groups()
                before = started
                started += 1
                if '<unfinished ...>' in rest:
                    pending[tid] = (name, rest, before)
                    continue
            else:
                m = RESUMED.match(line)
                if not m or m.group(1) not in pending:
                    continue
                tid, name, tail = m.groups()
                name, rest, before = pending.pop(tid)
                rest = rest.replace('<unfinished ...>', '') + tail
            r = RETURN.search(rest)
            ret = int(r.group(1)) if r else -1
            if name in ('open', 'openat') and ret >= 0 and TERMINAL_PATH.search(rest):
                term_fds.add(ret)
            elif name in ('dup', 'dup2', 'dup3') and ret >= 0:
                if first_arg(rest) in term_fds:
                    term_fds.add(ret)
                else:
                    term_fds.discard(ret)
            elif name == 'close' and ret == 0:
                term_fds.discard(first_arg(rest))
            elif name in WRITES:
                writes_done += 1
                if ret > 0 and first_arg(rest) in term_fds:
                    written += ret
                    if written >= frame_bytes:
                        return writes_done, before
    return None


def count_once(argv, cwd, env, frame_bytes, tools):
    """{'frame_syscalls': n, 'frame_minstr': millions} as far as the tools allow."""
    r = {}
    d = tempfile.mkdtemp(prefix='menu-bench-counts-')
    try:
        found = None
        if tools.get('strace'):
            trace = os.path.join(d, 'trace')
            run_until_frame([shutil.which('strace'), '-f', '-qq', '-o', trace, '--'] + argv, cwd, env, frame_bytes)
            found = frame_write(trace, frame_bytes)
            if found is not None:
                r['frame_syscalls'] = found[1]
        if tools.get('valgrind') and found is not None:
            out = os.path.join(d, 'cg')
            run_until_frame([shutil.which('valgrind'), '--tool=callgrind', '--log-file=' + os.path.join(d, 'log'),
                             '--callgrind-out-file=' + out + '.%p', '--dump-after=write', '--dump-after=writev']
                            + argv, cwd, env, frame_bytes)
            dumps = {}
            for path in glob.glob(out + '.*.*'):
                with open(path, errors='replace') as f:
                    for line in f:
                        if line.startswith('summary:'):
                            dumps[int(path.rsplit('.', 1)[1])] = int(line.split()[1])
                            break
            if all(k in dumps for k in range(1, found[0] + 1)):
                r['frame_minstr'] = sum(dumps[k] for k in range(1, found[0] + 1)) / 1e6
    finally:
        shutil.rmtree(d, ignore_errors=True)
    return r


def counts_run(progs, names, frame_bytes, runs):
    """{name: [counts of each run]} for the programs whose frame size is known."""
    tools = have_tools()
    out = {}
    for n in names:
        if frame_bytes.get(n) is None:
            continue
        p = progs[n]
        out[n] = [count_once(p['argv'], p['cwd'], p.get('env', {}), frame_bytes[n], tools) for _ in range(runs)]
    return out
