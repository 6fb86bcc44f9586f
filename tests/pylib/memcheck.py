"""Running our programs under valgrind's memcheck, for every end-to-end test.

MENU_VALGRIND=1 runs each program the tests start (the menu, the demo
programs beside it) under memcheck; each run writes a log of its own, which
check() reads: an invalid access, a definite leak or any other error fails
the test, with the whole log in the message.

    prefix(log_dir)        valgrind's argv to put in front of the program's
    shell_prefix(log_dir)  the same as text for a shell command line
    check_dir(log_dir)     every log in log_dir checked; their number
    SLOW                   factor for the tests' waits (1 in normal runs)

A sanitizer build cannot run under memcheck (AddressSanitizer's shadow memory
and memcheck's exclude each other): with MENU_BIN from such a build, the
wrapping is off and USABLE is false.
"""
import glob
import os
import re
import shlex
import shutil

from .program import MENU_BIN, ROOT

SUPPRESSIONS = os.path.join(ROOT, "tests", "valgrind.supp")

# The exit status of a run in which memcheck found an error.
ERROR_EXIT = 99
# Under memcheck a program starts about a second later and runs 10-50 times
# slower, and checks the heap on its way out.
FACTOR = 10


def sanitizer_build(path):
    """True for a binary built with AddressSanitizer, or one whose build
    directory was configured with the sanitizers."""
    try:
        with open(path, "rb") as f:
            if b"__asan_init" in f.read():
                return True
    except OSError:
        return False
    cache = os.path.join(os.path.dirname(os.path.abspath(path)), "CMakeCache.txt")
    try:
        with open(cache) as f:
            return "MENU_SANITIZE:BOOL=ON" in f.read()
    except OSError:
        return False


def _why_unusable():
    if shutil.which("valgrind") is None:
        return "valgrind is not installed (Debian package valgrind)"
    if sanitizer_build(MENU_BIN):
        return "%s is a sanitizer build, which memcheck cannot run" % MENU_BIN
    return None


WHY_UNUSABLE = _why_unusable()
USABLE = WHY_UNUSABLE is None
ENABLED = os.environ.get("MENU_VALGRIND") == "1" and USABLE
SLOW = FACTOR if ENABLED else 1


def prefix(log_dir):
    """valgrind's argv for one program; its log goes to log_dir as
    valgrind.PID.log. valgrind hands its program argv[0] as given here, so a
    program that reads its own name sees the same base name."""
    args = ["valgrind", "--error-exitcode=%d" % ERROR_EXIT, "--leak-check=full",
            "--errors-for-leak-kinds=definite", "--track-fds=no",
            "--log-file=%s/valgrind.%%p.log" % os.path.abspath(log_dir)]
    if os.path.exists(SUPPRESSIONS):
        args.append("--suppressions=" + SUPPRESSIONS)
    return args


def shell_prefix(log_dir):
    return " ".join(shlex.quote(a) for a in prefix(log_dir)) + " "


def logs(log_dir):
    return sorted(glob.glob(os.path.join(log_dir, "valgrind.*.log")))


def problems(log):
    """What is wrong in one log: empty when the run was clean."""
    found = []
    if re.search(r"^==\d+== Invalid ", log, re.M):
        found.append("an invalid access")
    m = re.search(r"definitely lost: ([\d,]+) bytes", log)
    if m and m.group(1) != "0":
        found.append("%s bytes definitely lost" % m.group(1))
    m = re.search(r"ERROR SUMMARY: ([\d,]+) errors", log)
    if m is None:
        found.append("no ERROR SUMMARY (memcheck did not finish)")
    elif m.group(1) != "0":
        found.append("%s errors" % m.group(1))
    return found


def check(log_path):
    """Fails (AssertionError) on any error in one memcheck log."""
    with open(log_path, errors="replace") as f:
        log = f.read()
    found = problems(log)
    if found:
        raise AssertionError("memcheck: %s in %s\n%s" % (", ".join(found), log_path, log))


def check_dir(log_dir, status=None):
    """Checks every memcheck log in log_dir; returns their number. status,
    the run's exit status when known, tells memcheck's error exit from the
    program's own. A run that left no log at all did not run under memcheck:
    that fails too."""
    paths = logs(log_dir)
    if not paths:
        raise AssertionError("no memcheck log in %s: the program did not run under memcheck" % log_dir)
    for path in paths:
        check(path)
    if status == ERROR_EXIT:
        text = "".join(open(p, errors="replace").read() for p in paths)
        raise AssertionError("exit status %d, memcheck's error exit, in %s\n%s"
                             % (ERROR_EXIT, log_dir, text))
    return len(paths)
