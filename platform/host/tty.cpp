// The terminal device. The controlling terminal is opened as /dev/tty, so a
// script may redirect stdin, stdout and stderr as it likes; without one (boot
// scripts) the terminal on stdout, stderr or stdin serves.
#include "tty.h"

#include <fcntl.h>
#include <linux/kd.h>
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
// one can be read. Returns false when none of the three is a terminal.
static bool open_given_terminal()
{
    int given = -1;
    for (int fd : {STDOUT_FILENO, STDERR_FILENO, STDIN_FILENO})
        if (isatty(fd)) {
            given = fd;
            break;
        }
    if (given < 0) return false;
    char name[256];
    if (ttyname_r(given, name, sizeof name) == 0) {
        tty.fd = ::open(name, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (tty.fd >= 0 && !same_terminal(tty.fd, given)) {
            ::close(tty.fd);
            tty.fd = -1;
        }
    }
    tty.owned = tty.fd >= 0;
    tty.key_fd = tty.fd;
    if (!tty.owned) {
        tty.fd = given;
        tty.borrowed_flags = fcntl(given, F_GETFL);
        const bool readable = (tty.borrowed_flags & O_ACCMODE) != O_WRONLY;
        tty.key_fd = readable ? given : isatty(STDIN_FILENO) ? STDIN_FILENO : -1;
    }
    return true;
}

std::string tty_open()
{
    tty.fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    tty.owned = tty.fd >= 0;
    tty.key_fd = tty.fd;
    tty.controlling = tty.owned;
    if (!tty.owned) {
        const int open_errno = errno;
        if (!open_given_terminal())
            return std::string("no controlling terminal (/dev/tty: ") + std::strerror(open_errno) +
                   "), and neither standard input, output nor error is a terminal";
    }
    if (tcgetattr(tty.fd, &tty.saved) != 0) return "/dev/tty is not a terminal";
    return "";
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
// stopped program there.
void tty_make_running_modes()
{
    tty.running = tty.saved;
    tty.running.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    if (!tty.controlling) tty.running.c_lflag &= ~static_cast<tcflag_t>(ISIG);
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

void tty_size(int* cols, int* rows)
{
    winsize ws = {};
    if (tty.fd < 0 || ioctl(tty.fd, TIOCGWINSZ, &ws) != 0) ws = winsize{};
    *cols = ws.ws_col;
    *rows = ws.ws_row;
}

// Pseudo-terminals: the UNIX 98 ones (majors 136-143) and the old BSD ones
// (the slaves' major 3).
static constexpr unsigned PTY_MAJOR_FIRST = 136, PTY_MAJOR_LAST = 143, BSD_PTY_SLAVE_MAJOR = 3;
static constexpr speed_t SLOW_LINE_MAX = B19200;

// A serial line: not a pseudo-terminal and not the Linux console (the
// caller knows the console from its keyboard mode). A pseudo-terminal is as
// fast as its reader, unless its output speed was set low, as a relay to a
// slow line sets it; pseudo-terminals start at 38400.
bool tty_slow_line(bool linux_console)
{
    if (linux_console) return false;
    // /dev/tty and /dev/console are no device of their own: the kernel names
    // the one behind them.
    unsigned int dev = 0;
    if (ioctl(tty.fd, TIOCGDEV, &dev) != 0) {
        struct stat st = {};
        if (fstat(tty.fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
        dev = static_cast<unsigned int>(st.st_rdev);
    }
    const unsigned maj = major(dev);
    if ((maj >= PTY_MAJOR_FIRST && maj <= PTY_MAJOR_LAST) || maj == BSD_PTY_SLAVE_MAJOR) {
        const speed_t speed = cfgetospeed(&tty.saved);
        return speed != B0 && speed <= SLOW_LINE_MAX;
    }
    return true;
}

int tty_console_kbmode()
{
    int kbmode = NOT_A_CONSOLE;
    if (ioctl(tty.fd, KDGKBMODE, &kbmode) != 0) kbmode = NOT_A_CONSOLE;
    return kbmode;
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

}  // namespace pc
