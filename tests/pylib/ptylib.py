"""Running a program on a fresh pseudo-terminal (80x25 unless told) that is its
controlling terminal, so that every byte it sends to its screen is seen, with
the time it arrived. The end-to-end tests use run_on_pty, and
run_answering where the terminal has to answer the program's questions; the
bench builds its measuring harness on PtyProgram. With MENU_VALGRIND=1 both
run the program under memcheck (see memcheck.py)."""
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

from . import memcheck

_libc = ctypes.CDLL(None, use_errno=True)
# Every signal whose action a program can be given.
DEFAULT_SIGNALS = tuple(sorted(set(signal.valid_signals()) - {signal.SIGKILL, signal.SIGSTOP}))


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


class PtyProgram:
    """exe with argv on a new rows x cols pty in cwd, in a session of its own
    with the pty as its controlling terminal, standard input, output and error.
    env: the whole environment (None: ours, with TERM=xterm-256color). user: a
    uid (and gid) to run as. controlling=False: the session has no controlling
    terminal (as an rc script on the console): its standard input, output and
    error are copies of a descriptor of ours, opened O_NOCTTY, which stays open
    as self.given, so the test sees what the program leaves on descriptors it
    shares with its caller.
    speed: the pty's line speed (termios.B9600 ...), as a relay to a serial
    line sets it; None leaves the pty's own 38400.
    keep_slave: the test keeps the pty's slave side open as well, so that
    what the program left unread in the terminal's input can be read once it
    has ended (unread_input); the master then sees no end of file.
    Every signal starts with its default action, even where the test itself
    runs with some ignored (the keyboard's in a background job of a shell,
    SIGHUP under nohup or a CI runner): a test that sends one sees what the
    program does with it, not what the caller left.
    speed: a termios speed (termios.B9600 ...) for the pty's input and output,
    as a serial line has; None leaves the pty's own (38400).
    t0 is taken just before the program starts."""

    def __init__(self, exe, argv, cwd, env=None, rows=25, cols=80, user=None, controlling=True, keep_slave=False,
                 speed=None):
        if env is None:
            env = dict(os.environ, TERM="xterm-256color")
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        if speed is not None:
            modes = termios.tcgetattr(slave)
            modes[4] = modes[5] = speed
            termios.tcsetattr(slave, termios.TCSANOW, modes)
        self.slave_name = os.ttyname(slave)
        self.modes_before = termios.tcgetattr(slave)   # the pty's modes before the program could touch them
        self.given = slave if not controlling else None   # openpty opens it O_NOCTTY
        if user is None and argv and argv[0]:
            # posix_spawn costs the parent almost nothing, so t0 is close to the exec.
            # The child opens the slave after setsid(), so it becomes its controlling
            # terminal (/dev/tty) as well as stdin, stdout and stderr.
            if controlling:
                actions = [(os.POSIX_SPAWN_OPEN, 0, os.ttyname(slave), os.O_RDWR, 0),
                           (os.POSIX_SPAWN_DUP2, 0, 1),
                           (os.POSIX_SPAWN_DUP2, 0, 2)]
            else:
                actions = [(os.POSIX_SPAWN_DUP2, slave, n) for n in (0, 1, 2)]
            saved = os.getcwd()
            os.chdir(cwd)
            try:
                self.t0 = time.monotonic_ns()
                self.pid = os.posix_spawn(exe, argv, env, file_actions=actions, setsid=True,
                                          setsigdef=DEFAULT_SIGNALS)
            finally:
                os.chdir(saved)
        else:
            # An empty or missing argv[0], or another user: posix_spawn refuses
            # the first and cannot do the second, so fork and exec by hand.
            self.t0 = time.monotonic_ns()
            self.pid = os.fork()
            if self.pid == 0:
                try:
                    os.close(master)
                    for sig in DEFAULT_SIGNALS:
                        try:
                            signal.signal(sig, signal.SIG_DFL)
                        except (OSError, ValueError):
                            pass
                    os.setsid()
                    fd = os.open(os.ttyname(slave), os.O_RDWR) if controlling else slave
                    for n in (0, 1, 2):
                        os.dup2(fd, n)
                    os.chdir(cwd)
                    if user is not None:
                        os.setgroups([])
                        os.setgid(user)
                        os.setuid(user)
                    os.environ.clear()
                    os.environ.update(env)
                    _execv_raw(exe, argv)
                finally:
                    os._exit(127)
        self.slave = slave if keep_slave else None
        if controlling and not keep_slave:
            os.close(slave)
        self.fd = master
        self.eof = False                       # the pty's slave side is closed
        self.status = None
        self.rusage = None
        self.t_exit = None
        self.pidfd = os.pidfd_open(self.pid)

    def on_output(self, t, data):
        """Called with every piece of output and the time it was read;
        subclasses feed their screen here."""

    def read_once(self, timeout_s):
        """Waits up to timeout_s for output; returns (time, bytes) or None."""
        if self.eof:
            if timeout_s > 0:
                time.sleep(timeout_s)
            return None
        r, _, _ = select.select([self.fd], [], [], max(0.0, timeout_s))
        if not r:
            return None
        try:
            data = os.read(self.fd, 65536)
        except OSError:                        # EIO: the program and its terminal are gone
            data = b""
        t = time.monotonic_ns()
        if not data:
            self.eof = True
            return None
        self.on_output(t, data)
        return t, data

    def resize(self, rows, cols):
        """A new size, as a terminal window gives it: the program gets SIGWINCH."""
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

    def send(self, data):
        t = time.monotonic_ns()
        os.write(self.fd, data)
        return t

    def poll_exit(self):
        """True once the program has ended (its status, time and rusage kept)."""
        if self.status is None:
            pid, status, ru = os.wait4(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.t_exit, self.status, self.rusage = time.monotonic_ns(), status, ru
        return self.status is not None

    def reap(self, timeout_s):
        """Drains the terminal until the program ends or the time is up."""
        deadline = time.monotonic_ns() + int(timeout_s * 1e9)
        while self.status is None:
            left = max(0.0, (deadline - time.monotonic_ns()) / 1e9)
            fds = [self.pidfd] + ([] if self.eof else [self.fd])
            r, _, _ = select.select(fds, [], [], left)
            t = time.monotonic_ns()
            if self.fd in r:
                self.read_once(0)
            if self.pidfd in r:
                pid, status, ru = os.wait4(self.pid, os.WNOHANG)
                if pid == self.pid:
                    self.t_exit, self.status, self.rusage = t, status, ru
                    break
            if not r and time.monotonic_ns() >= deadline:
                return False
        return True

    def end(self):
        """SIGTERM, then SIGKILL, if the program still runs; the descriptors closed."""
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            if not self.reap(2.0):
                os.kill(self.pid, signal.SIGKILL)
                self.reap(5.0)
        os.close(self.fd)
        os.close(self.pidfd)
        if self.given is not None:
            os.close(self.given)
        if self.slave is not None and self.slave != self.given:
            os.close(self.slave)
        self.given = self.slave = None

    def unread_input(self):
        """With keep_slave: the bytes waiting in the terminal's input that
        nobody has read, as the shell after the program would read them
        (read without the line discipline's wait for a whole line)."""
        attrs = termios.tcgetattr(self.slave)
        raw = list(attrs)
        raw[3] &= ~(termios.ICANON | termios.ECHO)
        raw[6] = list(raw[6])
        raw[6][termios.VMIN], raw[6][termios.VTIME] = 0, 0
        termios.tcsetattr(self.slave, termios.TCSANOW, raw)
        left = b""
        try:
            while chunk := os.read(self.slave, 4096):
                left += chunk
        finally:
            termios.tcsetattr(self.slave, termios.TCSANOW, attrs)
        return left

    def exit_code(self):
        """The exit status, or minus the signal that ended it; None while it runs."""
        if self.status is None:
            return None
        return os.waitstatus_to_exitcode(self.status)


def run_on_pty(exe, argv, cwd, keys=None, user=None, timeout_s=20.0, modes=None, env=None):
    """Runs exe with the given argv on a fresh 80x25 pseudo-terminal in cwd,
    as the uid and gid user when it is given, in env (None: this process's
    environment with TERM=xterm-256color). keys: bytes sent once the
    program has drawn and gone quiet (again every few seconds until it ends).
    Returns (exit code or -signal, every byte it sent to the terminal).
    modes: a list that gets the terminal's modes (termios.tcgetattr) before
    the start and after the end, as a pair.
    Under memcheck, its log is checked once the program has ended, and the
    time allowed is memcheck.SLOW times longer."""
    if not memcheck.ENABLED:
        return _run_on_pty(exe, argv, cwd, keys, user, timeout_s, modes, env)
    log_dir = tempfile.mkdtemp(prefix="memcheck-")
    try:
        os.chmod(log_dir, 0o777)               # the program may run as another user
        vg_exe, vg_argv = under_memcheck(exe, argv, log_dir)
        code, out = _run_on_pty(vg_exe, vg_argv, cwd, keys, user, timeout_s * memcheck.SLOW, modes, env)
        memcheck.check_dir(log_dir, code)
        return code, out
    finally:
        shutil.rmtree(log_dir, ignore_errors=True)


def _run_on_pty(exe, argv, cwd, keys, user, timeout_s, modes=None, env=None):
    prog = PtyProgram(exe, argv, cwd, env=env, user=user)
    out = b""
    deadline = time.monotonic() + timeout_s
    last_output = None
    last_keys = None
    try:
        while True:
            if time.monotonic() > deadline:
                raise AssertionError(f"{argv!r} in {cwd}: no end within {timeout_s} s; output {out[-200:]!r}")
            got = prog.read_once(0.1 if not prog.eof else 0.05)
            if got is not None:
                out += got[1]
                last_output = time.monotonic()
                continue
            if prog.poll_exit():
                break
            if (keys and last_output is not None
                    and time.monotonic() - last_output > 0.3
                    and (last_keys is None or time.monotonic() - last_keys > 3.0)):
                prog.send(keys)
                last_keys = time.monotonic()
        # What the program wrote just before it ended.
        while not prog.eof and (got := prog.read_once(0)) is not None:
            out += got[1]
        if modes is not None:
            modes.append((prog.modes_before, termios.tcgetattr(prog.fd)))
    finally:
        if prog.status is None:
            os.kill(prog.pid, signal.SIGKILL)
        prog.end()
    return prog.exit_code(), out


class Answered:
    """What run_answering saw: the exit code (or -signal), every byte the
    program sent and the times (monotonic ns) at which each piece arrived,
    where in that output the question was (asked_at, or None: never asked),
    when it was seen (t_asked), when the program started and ended, and what
    it left unread in the terminal's input."""

    def __init__(self):
        self.code = None
        self.out = b""
        self.pieces = []                       # (time, offset in out) of every piece read
        self.asked_at = None
        self.t_asked = None
        self.t0 = self.t_exit = None
        self.left = b""


def run_answering(exe, argv, cwd, env, question, answers, timeout_s=20.0):
    """Runs exe on a fresh 80x25 pseudo-terminal, which answers the way a
    terminal would: once the bytes of question have appeared in the
    program's output, each (delay_s, data) of answers is written to the
    program's input delay_s after that moment, in order (several pieces make
    a reply that reaches the program in separate reads). env: the whole
    environment. Returns an Answered. Under memcheck, as run_on_pty."""
    if not memcheck.ENABLED:
        return _run_answering(exe, argv, cwd, env, question, answers, timeout_s)
    log_dir = tempfile.mkdtemp(prefix="memcheck-")
    try:
        vg_exe, vg_argv = under_memcheck(exe, argv, log_dir)
        got = _run_answering(vg_exe, vg_argv, cwd, env, question, answers, timeout_s * memcheck.SLOW)
        memcheck.check_dir(log_dir, got.code)
        return got
    finally:
        shutil.rmtree(log_dir, ignore_errors=True)


def _run_answering(exe, argv, cwd, env, question, answers, timeout_s):
    prog = PtyProgram(exe, argv, cwd, env=env, keep_slave=True)
    got = Answered()
    got.t0 = prog.t0
    due = []                                   # (time, data) still to send
    deadline = time.monotonic_ns() + int(timeout_s * 1e9)
    try:
        while not prog.poll_exit():
            now = time.monotonic_ns()
            if now > deadline:
                raise AssertionError(f"{argv!r}: no end within {timeout_s} s; output {got.out[-200:]!r}")
            while due and due[0][0] <= now:
                prog.send(due.pop(0)[1])
            wait_ns = min([deadline - now, 50_000_000] + [t - now for t, _ in due[:1]])
            piece = prog.read_once(max(0, wait_ns) / 1e9)
            if piece is None:
                continue
            t, data = piece
            got.pieces.append((t, len(got.out)))
            got.out += data
            if got.asked_at is None and question in got.out:
                got.asked_at = got.out.index(question)
                got.t_asked = t
                due = [(t + int(delay_s * 1e9), answer) for delay_s, answer in answers]
        while (piece := prog.read_once(0)) is not None:
            got.pieces.append((piece[0], len(got.out)))
            got.out += piece[1]
        got.left = prog.unread_input()
    finally:
        if prog.status is None:
            os.kill(prog.pid, signal.SIGKILL)
        prog.end()
    got.code = prog.exit_code()
    got.t_exit = prog.t_exit
    return got
