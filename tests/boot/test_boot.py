"""The menu where boot scripts run it: Debian's kernel booted in QEMU (TCG, so
no KVM is needed) with a busybox initramfs whose /init starts the built menu,
on the serial console and on the VGA text console.

Each case is one guest. The menu's console is the first serial port (the host
end is a socket this script reads, its bytes rebuilt by the shared terminal
model) or the VGA text console (its cells and attributes read inside the
guest from /dev/vcsu1 and /dev/vcsa1 and shipped as hex). The second serial
port carries only the guest's reports: when the menu waits for keys, the VGA
screen, the exit code. Keys go in through the serial line's host end or the
PC keyboard (QEMU's monitor, sendkey). The screens are compared cell by cell
with tests/boot/screen_*.txt (glyphs, PC colours; the countdown and the clock,
marked #, are not compared), once while the menu shows and once after it has
ended.

  python3 tests/boot/test_boot.py             every case, several guests at a time
  python3 tests/boot/test_boot.py CASE...     those cases (--list names them)

MENU_BIN is the menu to boot with (default build/menu), MENU_BOOT_KERNEL the
kernel (default the newest readable /boot/vmlinuz-*), MENU_BOOT_WORK the
directory for the initramfs and the logs (default a temporary one),
MENU_BOOT_JOBS how many guests run at once when several cases are given,
MENU_BOOT_DEBUG=1 traces /init onto the report port (kept in serial1.txt).
"""

import concurrent.futures
import glob
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from pylib import tmuxlib, vt  # noqa: E402
from pylib.program import MENU_BIN  # noqa: E402

QEMU = "qemu-system-x86_64"
# Generous: TCG on two loaded cores. Only a failure ever waits this long.
BOOT_S = 180          # QEMU started to /init's first report
SHOW_S = 120          # /init started to the menu waiting for keys
END_S = 120           # keys sent (or the menu waiting) to the menu's exit code
POWEROFF_S = 60       # exit code reported to QEMU gone

# name: console, how the menu is started, its environment, the line's size
# (None: the 0x0 a serial line reports), keys sent once it shows, the exit
# code, the screen it ends with, its countdown.
#   rc:   as /init or an rc script runs it: stdin, stdout and stderr the
#         console, no controlling terminal (a session of its own without one)
#   ctty: as a getty runs it: a session whose controlling terminal is the line
#   example: examples/rc-menu.sh, started as /init starts an rc script (as rc
#         does), runs the menu; its code is the script's, and what the choice
#         made it run is reported (EXAMPLE_RAN)
KEYS_DOWN_ENTER = "down enter"
EXAMPLE_ENV = {"TERM": "linux"}
CASES = {
    "serial_rc":          ("serial", "rc",   {"TERM": "linux"}, None, KEYS_DOWN_ENTER, 3, "memtest", 59),
    "serial_vt220_0x0":   ("serial", "ctty", {"TERM": "vt220"}, None, None, 2, "rescue", 1),
    "serial_vt220_24x80": ("serial", "ctty", {"TERM": "vt220"}, (24, 80), KEYS_DOWN_ENTER, 3, "memtest", 59),
    "serial_linux_0x0":   ("serial", "ctty", {"TERM": "linux"}, None, KEYS_DOWN_ENTER, 3, "memtest", 59),
    "serial_linux_24x80": ("serial", "ctty", {"TERM": "linux"}, (24, 80), KEYS_DOWN_ENTER, 3, "memtest", 59),
    "vga_rc":             ("vga", "rc",   {"TERM": "linux"}, None, KEYS_DOWN_ENTER, 3, "memtest", 59),
    "vga":                ("vga", "ctty", {"TERM": "linux"}, None, KEYS_DOWN_ENTER, 3, "memtest", 59),
    "vga_utf8":           ("vga", "ctty", {"TERM": "linux", "LANG": "C.UTF-8"}, None, KEYS_DOWN_ENTER, 3,
                           "memtest", 59),
    "vga_example_rc":     ("vga", "example", EXAMPLE_ENV, None, KEYS_DOWN_ENTER, 0, "memtest", 59),
    "serial_example_rc":  ("serial", "example", EXAMPLE_ENV, None, KEYS_DOWN_ENTER, 0, "memtest", 59),
    "vga_output_8bit":    ("vga", "ctty", {"TERM": "linux"}, None, KEYS_DOWN_ENTER, 3, "memtest", 59),
    "vga_keyboard_xlate": ("vga", "ctty", {"TERM": "linux"}, None, KEYS_DOWN_ENTER, 3, "memtest", 59),
    "vga_8bit":           ("vga", "ctty", {"TERM": "linux", "LANG": "C"}, None, KEYS_DOWN_ENTER, 3, "memtest", 59),
}

# The VGA console's modes before the menu starts (its output mode, which no
# ioctl reads, and its keyboard mode, which may disagree with it), and the
# output mode the menu must give back: the one it found. The other VGA cases
# start from the kernel's default, both in UTF-8 mode.
CONSOLE_SETUP = {
    "vga_output_8bit":    ("printf '\\033%%@' >/dev/tty1", "8-bit"),
    "vga_keyboard_xlate": ("kbd_mode -a </dev/tty1", "utf8"),
    "vga_8bit":           ("printf '\\033%%@' >/dev/tty1; kbd_mode -a </dev/tty1", "8-bit"),
}
# The example script's third item powers off: the stub in place of
# /sbin/poweroff reports.
EXAMPLE_SCRIPT = os.path.join(HERE, "..", "..", "examples", "rc-menu.sh")
EXAMPLE_RAN = "/sbin/poweroff -f"
STUB_POWEROFF = "#!/bin/sh\necho \"@@ ran $0 $*\" >/dev/ttyS1\n"

MENU_CFG = """[TITLE]
Boot selection
Started from the kernel's first program
[MENUS]
MENUDEFAULT=2 %d
MENUITEM=Linux Debian_12
MENUITEM=Rescue Single_user_shell
MENUITEM=Memtest Test_the_memory
"""

# The guest's /init. It reports on ttyS1 ("@@ ..." lines), and waits for the
# host's answer there before it resets the machine; the menu's own
# console carries nothing but the menu and, on the serial line, two marks the
# terminal ignores (an OSC): where the menu waited for keys, and the end.
INIT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev 2>/dev/null
dmesg -n 1
stty -F /dev/ttyS1 115200 raw -echo
exec 3<>/dev/ttyS1
exec 2>&3             # the shell's own complaints never reach the menu's console
report() { echo "@@ $*" >&3; }
. /case
report ready
[ -n "$DEBUG" ] && set -x
snap() {
    report vcsa "$1"; xxd -p /dev/vcsa1 >&3
    report vcsu "$1"; xxd -p /dev/vcsu1 2>/dev/null >&3   # nothing outside UTF-8 mode
    report snapped "$1"
}
cd /cfg
[ -n "$SETUP" ] && eval "$SETUP"
# An asynchronous command's stdin would be /dev/null: each gets its line.
if [ "$HOW" = rc ]; then
    line=/dev/console
    setsid env -i $MENU_ENV /bin/menu <$line >$line 2>&1 &
elif [ "$HOW" = example ]; then
    line=/dev/console
    setsid env -i $MENU_ENV sh /bin/rc-menu <$line >$line 2>&1 &
else
    line=$TTY
    [ "$CONSOLE" = serial ] && stty -F $line 115200
    [ -n "$SIZE" ] && stty -F $line $SIZE
    setsid -c env -i $MENU_ENV /bin/menu <$line >$line 2>&1 &
fi
child=$!
pid=$child
# The example's menu is the script's child: its pid once it is there.
if [ "$HOW" = example ]; then
    pid=
    while [ -z "$pid" ] && kill -0 $child 2>/dev/null; do
        pid=$(pidof menu)
        [ -n "$pid" ] || usleep 100000
    done
    [ -n "$pid" ] || pid=$child
fi
# The menu waits for keys once its main thread sleeps in a poll for input
# alone (a poll for room to write means a picture is still going out) and it
# has written nothing since the last look.
waiting_for_keys() {
    { read -r call </proc/$pid/syscall; } 2>/dev/null || return 1
    set -- $call
    case $1 in 7|271) ;; *) return 1 ;; esac
    # struct pollfd: int fd, short events, short revents, as little-endian
    # words; poll passes over an entry whose fd is negative.
    events=$(dd if=/proc/$pid/mem bs=1 skip=$(($2)) count=$(($3 * 8)) 2>/dev/null |
             od -An -v -tx2 | tr -s ' \n' '  ')
    { read -r again </proc/$pid/syscall; } 2>/dev/null
    [ "$again" = "$call" ] && [ -n "$events" ] || return 1
    set -- $events
    while [ $# -ge 4 ]; do
        [ $((0x$2 & 0x8000)) = 0 ] && [ $((0x$3 & 4)) != 0 ] && return 1
        shift 4
    done
}
last=
while kill -0 $pid 2>/dev/null; do
    w=$(grep wchar /proc/$pid/io 2>/dev/null)
    if waiting_for_keys; then
        [ "$w" = "$last" ] && break
        last=$w
    else
        last=
    fi
    usleep 200000
done
if kill -0 $pid 2>/dev/null; then
    [ "$CONSOLE" = vga ] && snap showing
    [ "$CONSOLE" = serial ] && printf '\033]777;boot-showing\007' >$line
    report showing
fi
wait $child
code=$?
[ "$CONSOLE" = vga ] && snap end
# The console's output mode now: a character of two UTF-8 bytes takes one
# cell in UTF-8 mode, two in 8-bit mode.
if [ "$CONSOLE" = vga ]; then printf '\303\251|' >/dev/tty1; snap mode; fi
[ "$CONSOLE" = serial ] && printf '\033]777;boot-end\007' >$line
report exit $code
# What is still in the ports' buffers would be lost at the reset: the host
# answers once it has everything.
read -r ack <&3
reboot -f
"""

MARK_SHOWING = b"\x1b]777;boot-showing\x07"
MARK_END = b"\x1b]777;boot-end\x07"

# Without UTF-8 the frames and shades are the DEC line-drawing set's: double
# lines drawn single, every shade its checkerboard.
DEC_SAME = {"┌": "╔╒╓", "┐": "╗╖╕", "└": "╚╘╙", "┘": "╝╜╛", "│": "║", "─": "═",
            "├": "╠╞╟", "┤": "╣╡╢", "┬": "╦╤╥", "┴": "╩╧╨", "┼": "╬╪╫", "▒": "░▓"}
DEC_GLYPH = {u: single for single, us in DEC_SAME.items() for u in us}


def version_key(path):
    return [int(n) if n.isdigit() else n for n in re.split(r"(\d+)", os.path.basename(path))]


def find_kernel():
    k = os.environ.get("MENU_BOOT_KERNEL")
    if k:
        return k
    found = sorted((p for p in glob.glob("/boot/vmlinuz-*") if os.access(p, os.R_OK)), key=version_key)
    if not found:
        raise SystemExit("boot test: no readable /boot/vmlinuz-* (Debian package linux-image-amd64)")
    return found[-1]


def need_tools():
    for tool, package in ((QEMU, "qemu-system-x86"), ("busybox", "busybox-static"), ("cpio", "cpio")):
        if not shutil.which(tool):
            raise SystemExit("boot test: %s is missing (Debian package %s; tools/deps.sh test)" % (tool, package))
    busybox = shutil.which("busybox")
    if subprocess.run(["ldd", busybox], capture_output=True).returncode == 0:
        raise SystemExit("boot test: %s is not linked statically (Debian package busybox-static)" % busybox)
    return busybox


def shared_libraries(exe):
    """The files the dynamic loader maps for exe, from ldd."""
    out = subprocess.run(["ldd", exe], capture_output=True, text=True).stdout
    libs = []
    for line in out.splitlines():
        m = re.search(r"(?:=>\s*)?(/\S+)\s+\(0x", line)
        if m:
            libs.append(m.group(1))
    return libs


def build_initramfs(work, menu, busybox, name, case):
    console, how, env, size, _keys, _code, _screen, countdown = case
    root = os.path.join(work, "root")
    shutil.rmtree(root, ignore_errors=True)
    for d in ("bin", "cfg", "proc", "sys", "dev", "sbin", "etc/rc-menu"):
        os.makedirs(os.path.join(root, d))
    shutil.copy(busybox, os.path.join(root, "bin", "busybox"))
    shutil.copy(menu, os.path.join(root, "bin", "menu"))
    kbd_mode = os.path.join(os.path.dirname(menu), "tests", "kbd_mode")
    if os.path.exists(kbd_mode):
        shutil.copy(kbd_mode, os.path.join(root, "bin", "kbd_mode"))
    for lib in shared_libraries(menu) + (shared_libraries(kbd_mode) if os.path.exists(kbd_mode) else []):
        dest = os.path.join(root, lib.lstrip("/"))
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        shutil.copy(lib, dest)       # the file a link names
    for d in ("cfg", "etc/rc-menu"):
        with open(os.path.join(root, d, "menu.CFG"), "w") as f:
            f.write(MENU_CFG % countdown)
    shutil.copy(EXAMPLE_SCRIPT, os.path.join(root, "bin", "rc-menu"))
    with open(os.path.join(root, "sbin", "poweroff"), "w") as f:
        f.write(STUB_POWEROFF)
    os.chmod(os.path.join(root, "sbin", "poweroff"), 0o755)
    with open(os.path.join(root, "init"), "w") as f:
        f.write(INIT)
    os.chmod(os.path.join(root, "init"), 0o755)
    menu_env = " ".join("%s=%s" % kv for kv in sorted(env.items()))
    with open(os.path.join(root, "case"), "w") as f:
        f.write("CONSOLE=%s\nHOW=%s\nTTY=%s\nSIZE='%s'\nMENU_ENV='%s'\nDEBUG=%s\nSETUP=\"%s\"\n" % (
            console, how, "/dev/ttyS0" if console == "serial" else "/dev/tty1",
            "rows %d cols %d" % size if size else "", menu_env, os.environ.get("MENU_BOOT_DEBUG", ""),
            CONSOLE_SETUP.get(name, ("", ""))[0]))
    files = subprocess.run(["find", "."], cwd=root, capture_output=True, check=True).stdout
    image = os.path.join(work, "initramfs.cpio")
    with open(image, "wb") as out:
        subprocess.run(["cpio", "-o", "-H", "newc", "--quiet", "-R", "0:0"], cwd=root, input=files,
                       stdout=out, check=True)
    shutil.rmtree(root)
    return image


class Failure(Exception):
    pass


class Channel:
    """The host end of one of the guest's character devices: QEMU connects
    to a socket listening here; every byte it sends is kept."""

    def __init__(self, path, terminal=None):
        self.path = path
        # A terminal on the line that answers the program's questions (the
        # cursor's position, the device attributes) as it reads them.
        self.terminal = terminal
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(1)
        self.conn = None
        self.data = b""
        self.closed = False
        self.cond = threading.Condition()

    def accept(self, timeout_s, qemu):
        """Waits for QEMU to connect; fails at once when it has ended."""
        deadline = time.monotonic() + timeout_s
        self.listener.settimeout(0.5)
        while self.conn is None:
            try:
                self.conn, _ = self.listener.accept()
            except socket.timeout:
                if qemu.poll() is not None:
                    raise Failure("QEMU ended (status %d) before the guest's ports were up" % qemu.returncode)
                if time.monotonic() > deadline:
                    raise Failure("QEMU did not connect %s within %d s" % (os.path.basename(self.path), timeout_s))
        self.listener.close()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            try:
                b = self.conn.recv(65536)
            except OSError:
                b = b""
            if b and self.terminal is not None:
                self.terminal.feed(b)
                if self.terminal.replies:
                    answer, self.terminal.replies = self.terminal.replies, b""
                    try:
                        self.conn.sendall(answer)
                    except OSError:
                        pass
            with self.cond:
                if not b:
                    self.closed = True
                else:
                    self.data += b
                self.cond.notify_all()
            if not b:
                return

    def wait_for(self, predicate, timeout_s):
        """predicate(data) once true, else None when the time is up or the
        guest has gone."""
        deadline = time.monotonic() + timeout_s
        with self.cond:
            while True:
                r = predicate(self.data)
                if r or self.closed:
                    return r
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)

    def send(self, data):
        self.conn.sendall(data)

    def close(self):
        for s in (self.conn, self.listener):
            if s is not None:
                try:
                    s.close()
                except OSError:
                    pass


def expected_screen(name):
    """The rows of tests/boot/screen_NAME.txt: lists of (glyph, attribute or
    None where not compared)."""
    with open(os.path.join(HERE, "screen_%s.txt" % name), encoding="utf-8") as f:
        lines = f.read().split("\n")
    chars, attrs = lines[:25], lines[26:51]
    rows = []
    for r in range(25):
        rows.append([(ch, None if ch == "#" else int(attrs[r][2 * c:2 * c + 2], 16))
                     for c, ch in enumerate(chars[r])])
    return rows


def compare(got, want, dec):
    """got and want: rows of (glyph, PC attribute); want None where anything
    goes. A blank's foreground is not seen, so not compared. dec: the
    picture came in DEC line graphics. Returns the first rows that differ,
    as text: the glyphs, and the attributes where only they differ."""
    bad = []
    for r, (g_row, w_row) in enumerate(zip(got, want)):
        want_glyphs = [DEC_GLYPH.get(w, w) if dec else w for w, _ in w_row]
        glyphs_ok = all(g == w or wa is None for (g, _), w, (_, wa) in zip(g_row, want_glyphs, w_row))
        attrs_ok = all(wa is None or (ga is not None and (ga >> 4) & 7 == wa >> 4
                                      and (w == " " or ga & 15 == wa & 15))
                       for (_, ga), w, (_, wa) in zip(g_row, want_glyphs, w_row))
        if glyphs_ok and attrs_ok:
            continue
        if len(bad) >= 12:
            bad.append("...")
            break
        bad.append("line %2d want %s" % (r + 1, "".join(want_glyphs)))
        bad.append("         got %s" % "".join(g for g, _ in g_row))
        if glyphs_ok:
            bad.append("   attributes want %s" % " ".join("%02X" % a if a is not None else "??" for _, a in w_row))
            bad.append("               got %s" % " ".join("%02X" % a if a is not None else "??" for _, a in g_row))
    return bad


def model_rows(screen):
    """The terminal model's cells as (glyph, PC attribute)."""
    s = tmuxlib.Screen([[tmuxlib.Cell(ch, a[0], a[1], a[2], a[3], a[4]) for ch, a in row]
                        for row in screen.cells])
    rows = []
    for r in range(screen.rows):
        row = []
        for c in range(screen.cols):
            fg, bg = s.pc_colours(r + 1, c + 1)
            row.append((s.cell(r + 1, c + 1).ch,
                        None if fg is None or bg is None else (bg << 4) | fg))
        rows.append(row)
    return rows


# The default VGA font's glyphs: code page 437, its controls' positions as
# the pictures the font has there.
FONT_LOW = " \u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c" \
           "\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc"
FONT = [FONT_LOW[b] if b < 32 else bytes([b]).decode("cp437") for b in range(256)]


def vcs_rows(vcsa, vcsu):
    """/dev/vcsa1 (a header of rows, columns, cursor x and y, then a glyph
    byte and an attribute byte a cell) and /dev/vcsu1 (UTF-32 a cell) as
    rows of (glyph, attribute), and the cursor. Outside UTF-8 mode the
    console has no /dev/vcsu1 to read (vcsu empty): the glyphs are then the
    font's at the positions vcsa gives."""
    n_rows, n_cols, x, y = vcsa[0], vcsa[1], vcsa[2], vcsa[3]
    rows = []
    for r in range(n_rows):
        row = []
        for c in range(n_cols):
            i = r * n_cols + c
            glyph = chr(int.from_bytes(vcsu[4 * i:4 * i + 4], "little")) if vcsu else FONT[vcsa[4 + 2 * i]]
            row.append((glyph, vcsa[4 + 2 * i + 1]))
        rows.append(row)
    return rows, (y, x)


def picture(want, rows, scrolled):
    """The expected 80x25 picture as a terminal of `rows` rows shows it: a
    short one loses rows from the top; after the exit bytes, which end a
    screen on the terminal's last row by scrolling one line, it is one line
    higher with a blank line below (not compared)."""
    shown = want[25 - rows:]
    if scrolled:
        shown = shown[1:] + [[(" ", None)] * 80]
    return shown


def run_case(name, work_root):
    console, how, env, size, keys, code, screen_name, _countdown = case = CASES[name]
    work = os.path.join(work_root, name)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    busybox = need_tools()
    kernel = find_kernel()
    image = build_initramfs(work, MENU_BIN, busybox, name, case)
    # Socket paths are short; the work directory may be deep.
    sock_dir = tempfile.mkdtemp(prefix="boot-")
    # The serial line's terminal is a VT220's kind: it answers, and does not repeat.
    line_terminal = vt.Screen(25, 80)
    line_terminal.repeats, line_terminal.answers = False, True
    s0, s1, mon = (Channel(os.path.join(sock_dir, n), line_terminal if n == "s0" else None)
                   for n in ("s0", "s1", "mon"))
    if console == "serial":
        append = "console=ttyS0,115200n8"
        display = ["-vga", "none"]
    else:
        append = "console=tty0 nomodeset vga=normal"
        display = ["-vga", "std"]
    cmd = [QEMU, "-accel", "tcg", "-m", "256", "-smp", "1", "-nodefaults", "-no-reboot",
           "-display", "none", *display,
           "-kernel", kernel, "-initrd", image,
           "-append", append + " quiet loglevel=1 panic=-1",
           "-chardev", "socket,id=s0,path=" + s0.path, "-serial", "chardev:s0",
           "-chardev", "socket,id=s1,path=" + s1.path, "-serial", "chardev:s1",
           "-chardev", "socket,id=mon,path=" + mon.path, "-mon", "chardev=mon,mode=readline"]
    log = open(os.path.join(work, "qemu.log"), "wb")
    t0 = time.monotonic()
    qemu = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
    times = {}
    report = []

    def reports(data):
        """The lines the guest has reported whole."""
        return data.decode("latin-1").replace("\r", "").split("\n")[:-1]

    def wait_report(word, timeout_s):
        """The guest's report `word`; a menu that ended before is a failure."""
        got = s1.wait_for(lambda d: next((l for l in reports(d) if l.split()[1:2] in ([word], ["exit"])),
                                         None), timeout_s)
        if got is None:
            raise Failure("no '@@ %s' from the guest within %d s" % (word, timeout_s)
                          if not s1.closed else "the guest ended before '@@ %s'" % word)
        if got.split()[1] != word:
            raise Failure("the menu ended (%s) before '@@ %s'" % (got[3:], word))
        times[word] = time.monotonic() - t0
        return got

    def vga_snapshot(tag):
        lines = reports(s1.data)
        try:
            a = lines.index("@@ vcsa " + tag)
            u = lines.index("@@ vcsu " + tag)
            e = lines.index("@@ snapped " + tag)
        except ValueError:
            raise Failure("no screen '%s' from the guest" % tag)
        return vcs_rows(bytes.fromhex("".join(lines[a + 1:u])), bytes.fromhex("".join(lines[u + 1:e])))

    def vga_has_unicode(tag):
        lines = reports(s1.data)
        return lines.index("@@ snapped " + tag) > lines.index("@@ vcsu " + tag) + 1

    def serial_screen(mark, what):
        """The serial line's screen up to the guest's mark, through the
        terminal model (24 rows where the line tells no size), and whether
        the DEC line graphics were used."""
        data = s0.wait_for(lambda d: d if mark in d else None, 10)
        if data is None:
            raise Failure("the serial line's mark of %s is missing" % what)
        before = data[:data.index(mark)]
        term = vt.Screen(size[0] if size else 24, 80)
        term.feed(before)
        return model_rows(term), b"\x1b(0" in before or b"\x1b)0" in before, term

    def send_keys():
        if console == "serial":
            # Down cut after its Esc, as console servers and USB adapters cut
            # sequences: on a serial line it is still Down.
            s0.send(b"\x1b")
            time.sleep(0.05)
            s0.send(b"[B\r")
        else:
            mon.send(b"sendkey down\n")
            mon.send(b"sendkey ret\n")

    problems = []
    try:
        for ch in (s0, s1, mon):
            ch.accept(BOOT_S, qemu)
        wait_report("ready", BOOT_S)
        want_show = expected_screen("rescue")
        want_end = expected_screen(screen_name)
        if keys:
            wait_report("showing", SHOW_S)
            if console == "serial":
                got, dec, _term = serial_screen(MARK_SHOWING, "the menu showing")
            else:
                (got, _cursor), dec = vga_snapshot("showing"), False
                if (len(got), len(got[0])) != (25, 80):
                    raise Failure("the text console is %dx%d, not 80x25" % (len(got[0]), len(got)))
            bad = compare(got, picture(want_show, len(got), False), dec)
            if bad:
                problems.append("the screen while the menu shows:\n" + "\n".join(bad))
            send_keys()
        exit_line = wait_report("exit", SHOW_S + END_S)
        got_code = int(exit_line.split()[2])
        if got_code != code:
            problems.append("exit code %d, not %d" % (got_code, code))
        if how == "example" and "@@ ran " + EXAMPLE_RAN not in reports(s1.data):
            problems.append("the script did not run '%s'" % EXAMPLE_RAN)
        if console == "serial":
            got, dec, term = serial_screen(MARK_END, "the end")
            cursor = (term.y, term.x)
        else:
            (got, cursor), dec = vga_snapshot("end"), False
        bad = compare(got, picture(want_end, len(got), True), dec)
        if bad:
            problems.append("the screen after the menu ended:\n" + "\n".join(bad))
        if cursor != (len(got) - 1, 0):
            problems.append("cursor at line %d column %d after the end, not at the start of the last line"
                            % (cursor[0] + 1, cursor[1] + 1))
        if console == "vga":
            # é then |: in UTF-8 mode é in one cell (and /dev/vcsu1 to
            # read); in 8-bit mode its two bytes in two cells (and none).
            want_mode = CONSOLE_SETUP.get(name, ("", "utf8"))[1]
            (rows, _cursor), utf8 = vga_snapshot("mode"), vga_has_unicode("mode")
            shown = "".join(g for g, _ in rows[-1][:3])
            got_mode = ("utf8" if utf8 and shown.startswith("\u00e9|") else
                        "8-bit" if not utf8 and shown[2] == "|" else "%r (%s)" % (shown, "vcsu" if utf8 else "no vcsu"))
            if got_mode != want_mode:
                problems.append("the console's output mode after the end: %s, not %s (the one found)"
                                % (got_mode, want_mode))
        s1.send(b"done\n")
        try:
            qemu.wait(POWEROFF_S)
        except subprocess.TimeoutExpired:
            problems.append("the guest did not power off")
        times["off"] = time.monotonic() - t0
    except (Failure, socket.timeout, OSError) as e:
        problems.append(str(e) or type(e).__name__)
    finally:
        if qemu.poll() is None:
            qemu.kill()
            qemu.wait()
        log.close()
        for ch in (s0, s1, mon):
            ch.close()
        shutil.rmtree(sock_dir, ignore_errors=True)
        with open(os.path.join(work, "serial0.bin"), "wb") as f:
            f.write(s0.data)
        with open(os.path.join(work, "serial1.txt"), "wb") as f:
            f.write(s1.data)
        report = [l for l in reports(s1.data) if l.startswith("@@ ") and not l.startswith(("@@ vcs", "@@ snap"))]
    summary = "%s: %s; %s" % (name, "ok" if not problems else "FAILED",
                              ", ".join("%s %.1f s" % kv for kv in times.items()))
    if problems:
        with open(os.path.join(work, "qemu.log"), "rb") as f:
            qlog = f.read().decode("utf-8", "replace").strip()
        detail = "\n".join(problems)
        detail += "\nguest reports: %s" % " | ".join(report)
        if console == "serial":
            detail += "\nserial console, last bytes: %r" % s0.data[-300:]
        if qlog:
            detail += "\nqemu: %s" % qlog[-1000:]
        detail += "\n(kept in %s)" % work
        return False, summary + "\n" + detail
    shutil.rmtree(work, ignore_errors=True)
    return True, summary


def main(argv):
    if argv[1:] == ["--list"]:
        print("\n".join(CASES))
        return 0
    names = argv[1:] or list(CASES)
    for n in names:
        if n not in CASES:
            print("unknown case %s (--list names them)" % n, file=sys.stderr)
            return 2
    work = os.environ.get("MENU_BOOT_WORK") or tempfile.mkdtemp(prefix="menu-boot-")
    os.makedirs(work, exist_ok=True)
    jobs = int(os.environ.get("MENU_BOOT_JOBS", str(min(len(names), max(1, (os.cpu_count() or 2))))))
    t0 = time.monotonic()
    ok = True
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for passed, text in pool.map(lambda n: run_case(n, work), names):
            print(text, flush=True)
            ok = ok and passed
    print("%d case(s) in %.1f s: %s" % (len(names), time.monotonic() - t0, "ok" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
