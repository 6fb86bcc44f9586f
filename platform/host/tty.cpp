// The terminal device. The controlling terminal is opened as /dev/tty, so a
// script may redirect stdin, stdout and stderr as it likes; without one (boot
// scripts) the terminal on stdout, stderr or stdin serves.
#include "tty.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pc {

tty_state tty;

static bool same_terminal(int a, int b)
{
    struct stat sa = {}, sb = {};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) && sa.st_rdev == sb.st_rdev;
}

// Without a controlling terminal (an rc or initramfs script on the console,
// a program started by setsid) the terminal is the one the program was
// given: standard output's, else standard error's, else standard input's.
// It is opened again by its name, so that the descriptor, and its
// non-blocking flag, are ours; where that fails, the given one is used as it
// is. Keys come from the same terminal; from standard input when only that
// one can be read. A terminal no key can be read from is no menu's: the
// question would go unanswered and not even Ctrl-C could end the program.
// Returns what is wrong, "" when nothing is; found: one of the three is a
// terminal.
static std::string open_given_terminal(bool* found)
{
    int given = -1;
    for (int fd : {STDOUT_FILENO, STDERR_FILENO, STDIN_FILENO})
        if (isatty(fd)) {
            given = fd;
            break;
        }
    *found = given >= 0;
    if (given < 0) return "";
    char name[256];
    int reopen_errno = 0;
    if (ttyname_r(given, name, sizeof name) == 0) {
        tty.fd = ::open(name, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (tty.fd < 0) reopen_errno = errno;
        if (tty.fd >= 0 && !same_terminal(tty.fd, given)) {
            ::close(tty.fd);
            tty.fd = -1;
        }
    } else {
        reopen_errno = errno;
        std::strcpy(name, "(no name)");
    }
    tty.owned = tty.fd >= 0;
    tty.key_fd = tty.fd;
    if (!tty.owned) {
        tty.fd = given;
        tty.borrowed_flags = fcntl(given, F_GETFL);
        const bool readable = (tty.borrowed_flags & O_ACCMODE) != O_WRONLY;
        tty.key_fd = readable ? given : isatty(STDIN_FILENO) ? STDIN_FILENO : -1;
    }
    if (tty.key_fd >= 0) return "";
    return std::string("the terminal of standard ") + (given == STDOUT_FILENO ? "output" : "error") + ", " + name +
           ", is open for writing only and cannot be opened again to read keys (" +
           (reopen_errno ? std::strerror(reopen_errno) : "another terminal") + "), and standard input is no terminal";
}

std::string tty_open()
{
    tty.fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    tty.owned = tty.fd >= 0;
    tty.key_fd = tty.fd;
    tty.controlling = tty.owned;
    if (!tty.owned) {
        const int open_errno = errno;
        bool found = false;
        const std::string problem = open_given_terminal(&found);
        if (!found)
            return std::string("no controlling terminal (/dev/tty: ") + std::strerror(open_errno) +
                   "), and neither standard input, output nor error is a terminal";
        if (!problem.empty()) return problem;
    }
    if (!tty_read_modes()) return "/dev/tty is not a terminal";
    return "";
}

bool tty_read_modes()
{
    return tcgetattr(tty.fd, &tty.saved) == 0;
}

// The answers to a question come back on the screen's terminal: they can be
// read only when the keys come from that one too.
bool tty_reads_replies()
{
    return tty.key_fd >= 0 && (tty.key_fd == tty.fd || same_terminal(tty.key_fd, tty.fd));
}

void tty_close()
{
    if (tty.fd >= 0 && tty.owned) ::close(tty.fd);
    tty.fd = -1;
    tty.key_fd = -1;
    tty.owned = false;
}

// Keys one at a time without echo; Ctrl-C, Ctrl-\ and Ctrl-Z keep their
// signals. CR stays CR and Ctrl-S, Ctrl-Q and Ctrl-V come through as keys.
// A terminal that is not our controlling one sends no signal to us: its
// Ctrl-C and Ctrl-\ come as bytes, which end the program as the signals
// would (see input.cpp), and Ctrl-Z is a key, as nothing could resume a
// stopped program there. In a process group whose stop nothing could
// resume (see job.cpp) Ctrl-Z is a key as well.
void tty_make_running_modes(bool can_stop)
{
    tty.running = tty.saved;
    tty.running.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    if (!tty.controlling) tty.running.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    if (!can_stop) tty.running.c_cc[VSUSP] = _POSIX_VDISABLE;
    tty.running.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    // The scan-out's own CR LF row moves go out as they are, not as CR CR LF.
    tty.running.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    tty.running.c_cc[VMIN] = 0;
    tty.running.c_cc[VTIME] = 0;
}

void tty_set_running()
{
    tcsetattr(tty.fd, TCSANOW, &tty.running);
}

void tty_set_saved()
{
    if (tty.fd >= 0) tcsetattr(tty.fd, TCSANOW, &tty.saved);
}

bool tty_modes_changed()
{
    termios now = {};
    if (tty.fd < 0 || tcgetattr(tty.fd, &now) != 0) return false;
    const termios& r = tty.running;
    return now.c_iflag != r.c_iflag || now.c_oflag != r.c_oflag || now.c_cflag != r.c_cflag ||
           now.c_lflag != r.c_lflag || std::memcmp(now.c_cc, r.c_cc, sizeof now.c_cc) != 0;
}

// A read that gives nothing is the end of the line only when the line says
// so; in the terminal's line mode it is also a key byte that ends a line
// (NUL, where the end-of-line character is unset).
bool tty_keys_hung_up()
{
    pollfd p = {tty.key_fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

void tty_size(int* cols, int* rows)
{
    winsize ws = {};
    if (tty.fd < 0 || ioctl(tty.fd, TIOCGWINSZ, &ws) != 0) ws = winsize{};
    *cols = ws.ws_col;
    *rows = ws.ws_row;
}

int tty_console_kbmode()
{
    int kbmode = NOT_A_CONSOLE;
    if (ioctl(tty.fd, KDGKBMODE, &kbmode) != 0) kbmode = NOT_A_CONSOLE;
    return kbmode;
}

// The output speed as a number of bits a second; 0 for none known.
static int line_baud(speed_t speed)
{
    static const struct { speed_t code; int baud; } speeds[] = {
        {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
        {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
        {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
        {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
    };
    for (const auto& s : speeds)
        if (s.code == speed) return s.baud;
    return speed > B921600 ? 1000000 : 0;
}

// Pseudo-terminals' slaves: the Unix 98 ones (majors 136-143) and the old
// BSD ones (major 3).
static bool pty_device(dev_t dev)
{
    return (major(dev) >= 136 && major(dev) <= 143) || major(dev) == 3;
}

// A serial line, and the console servers, serial-over-LAN and USB adapters
// on its way, cut a key's sequence into pieces tens of milliseconds apart;
// a pseudo-terminal and the Linux console do not. A pseudo-terminal whose
// output speed is set as low as a serial line's stands for one (they say
// 38400 unless told otherwise). On a slow line the rest of a sequence is
// waited for through several character times and that jitter.
static constexpr int SLOW_PTY_BAUD = 19200;
static constexpr int LINE_JITTER_MS = 200;
static constexpr int WAIT_CHARS = 8, BITS_PER_CHAR = 10;

int line_wait_ms(int baud, bool pty, bool console)
{
    if (console || (pty && (baud == 0 || baud > SLOW_PTY_BAUD))) return 0;
    const int chars_ms = baud > 0 ? WAIT_CHARS * BITS_PER_CHAR * 1000 / baud : 0;
    return LINE_JITTER_MS + chars_ms;
}

// The device behind the descriptor, also through /dev/tty and /dev/console.
int tty_line_wait_ms(bool console)
{
    unsigned int dev = 0;
    struct stat st = {};
    const bool known = ioctl(tty.fd, TIOCGDEV, &dev) == 0;
    if (!known && fstat(tty.fd, &st) == 0) dev = static_cast<unsigned int>(st.st_rdev);
    return line_wait_ms(line_baud(cfgetospeed(&tty.saved)), pty_device(dev), console);
}

// A descriptor of our own is non-blocking for good; one the caller gave
// shares its flags with the caller's shell, so it is non-blocking only for
// the write.
ssize_t tty_write_now(const char* p, size_t n)
{
    if (tty.owned) return ::write(tty.fd, p, n);
    fcntl(tty.fd, F_SETFL, tty.borrowed_flags | O_NONBLOCK);
    const ssize_t w = ::write(tty.fd, p, n);
    const int saved_errno = errno;
    fcntl(tty.fd, F_SETFL, tty.borrowed_flags);
    errno = saved_errno;
    return w;
}

void tty_drop_output()
{
    if (tty.fd >= 0) tcflush(tty.fd, TCOFLUSH);
}

}  // namespace pc
