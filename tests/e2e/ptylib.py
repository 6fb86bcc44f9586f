"""Running the program on a fresh 80x25 pseudo-terminal that is its
controlling terminal, so that every byte it sends to its screen is seen."""
import ctypes
import fcntl
import os
import pty
import select
import signal
import struct
import termios
import time

_libc = ctypes.CDLL(None, use_errno=True)


def _execv_raw(path, argv):
    """execv without Python's checks, so that argv[0] may be empty or missing."""
    arr = (ctypes.c_char_p * (len(argv) + 1))(*[a.encode() for a in argv], None)
    _libc.execv(path.encode(), arr)
    os._exit(127)


def run_on_pty(exe, argv, cwd, keys=None, user=None, timeout_s=20.0):
    """Runs exe with the given argv on a fresh 80x25 pseudo-terminal in cwd,
    as the uid and gid user when it is given. keys: bytes sent once the
    program has drawn and gone quiet (again every few seconds until it ends).
    Returns (exit code or -signal, every byte it sent to the terminal)."""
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
