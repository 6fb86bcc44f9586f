"""Running the program on a fresh 80x25 pseudo-terminal that is its
controlling terminal, so that every byte it sends to its screen is seen.
With MENU_VALGRIND=1 the program runs under memcheck (see memcheck.py)."""
import ctypes
import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import tempfile
import termios
import time

import memcheck

_libc = ctypes.CDLL(None, use_errno=True)


def _execv_raw(path, argv):
    """execv without Python's checks, so that argv[0] may be empty or missing."""
    arr = (ctypes.c_char_p * (len(argv) + 1))(*[a.encode() for a in argv], None)
    _libc.execv(path.encode(), arr)
    os._exit(127)


def under_memcheck(exe, argv, log_dir):
    """exe and argv that run exe with argv under memcheck, its log in
    log_dir. valgrind gives the program its own program argument as argv[0]:
    that is exe itself when argv[0] names it, otherwise a link in log_dir
    with argv[0]'s base name, so that the program sees the name it reads its
    configuration by."""
    if not argv or not argv[0]:
        raise ValueError("memcheck cannot start a program with an empty or missing argv[0]")
    program = argv[0]
    if program != exe:
        program = os.path.join(log_dir, os.path.basename(argv[0]))
        os.symlink(os.path.abspath(exe), program)
    args = memcheck.prefix(log_dir) + [program] + list(argv[1:])
    return shutil.which("valgrind"), args


def run_on_pty(exe, argv, cwd, keys=None, user=None, timeout_s=20.0):
    """Runs exe with the given argv on a fresh 80x25 pseudo-terminal in cwd,
    as the uid and gid user when it is given. keys: bytes sent once the
    program has drawn and gone quiet (again every few seconds until it ends).
    Returns (exit code or -signal, every byte it sent to the terminal).
    Under memcheck, its log is checked once the program has ended, and the
    time allowed is memcheck.SLOW times longer."""
    if not memcheck.ENABLED:
        return _run_on_pty(exe, argv, cwd, keys, user, timeout_s)
    log_dir = tempfile.mkdtemp(prefix="memcheck-")
    try:
        os.chmod(log_dir, 0o777)               # the program may run as another user
        vg_exe, vg_argv = under_memcheck(exe, argv, log_dir)
        code, out = _run_on_pty(vg_exe, vg_argv, cwd, keys, user, timeout_s * memcheck.SLOW)
        memcheck.check_dir(log_dir, code)
        return code, out
    finally:
        shutil.rmtree(log_dir, ignore_errors=True)


def _run_on_pty(exe, argv, cwd, keys, user, timeout_s):
    pid, fd = pty.fork()
    if pid == 0:
        try:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.environ["TERM"] = "xterm-256color"
            os.chdir(cwd)
            if user is not None:
                os.setgroups([])
                os.setgid(user)
                os.setuid(user)
            _execv_raw(exe, argv)
        finally:
            os._exit(127)
    out = b""
    deadline = time.monotonic() + timeout_s
    last_output = None
    last_keys = None
    status = None
    eof = False                                # the terminal's slave side is closed
    while True:
        if time.monotonic() > deadline:
            if status is None:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            os.close(fd)
            raise AssertionError(f"{argv!r} in {cwd}: no end within {timeout_s} s; output {out[-200:]!r}")
        ready = False
        if not eof:
            ready = bool(select.select([fd], [], [], 0.1)[0])
            if ready:
                try:
                    chunk = os.read(fd, 65536)
                except OSError:                # EIO: the program and its terminal are gone
                    chunk = b""
                if chunk:
                    out += chunk
                    last_output = time.monotonic()
                    continue
                eof = True
        else:
            time.sleep(0.05)
        if status is None:
            done, st = os.waitpid(pid, os.WNOHANG)
            if done:
                status = st
        if status is not None and (eof or not ready):
            break
        if (keys and status is None and last_output is not None
                and time.monotonic() - last_output > 0.3
                and (last_keys is None or time.monotonic() - last_keys > 3.0)):
            os.write(fd, keys)
            last_keys = time.monotonic()
    os.close(fd)
    return os.waitstatus_to_exitcode(status), out
