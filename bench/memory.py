"""Peak resident memory at exit, and reading a large configuration."""

import os
import shutil
import signal

from harness import BASE_ENV, Child
from pylib.program import menu_dir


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
    d = menu_dir(prefix='menu-bench-cfg-', binary=menu_bin, base=base)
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
