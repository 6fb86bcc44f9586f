// The terminal as the PC's screen and keyboard. The controlling terminal is
// opened as /dev/tty, so a script may redirect stdin, stdout and stderr as it
// likes; without one (boot scripts) the terminal on stdout, stderr or stdin
// serves. It is taken over on the first draw or key read, and put back on
// every way out: normal exit, pc::exit, every signal that ends the process
// (the keyboard's, SIGTERM, SIGHUP, SIGPIPE, a crash ...), and hang-up.
#include "term.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "console.h"
#include "dos.h"
#include "keys.h"
#include "pctimer.h"
#include "seam.h"
#include "testing.h"

namespace pc {

int present_count = 0;
bool display_enabled = true;
int cursor_mode = CURSOR_MODE_UNDERLINE;

static constexpr int MAX_BELLS = 4;            // more in one update only make one long noise
static constexpr size_t WHOLE_FRAME_BYTES = 8192;  // room for a whole frame in every mode
static constexpr int VT100_ROWS = 24;          // a terminal that tells no size: the VT100 family's height
static constexpr int SIZE_MAX_CELLS = 9999;    // LINES or COLUMNS beyond this are no size
static constexpr int EXIT_STALL_MS = 200;      // what the last picture and the exit bytes wait for a line that takes nothing
static constexpr int EXIT_FLUSH_MAX_MS = 5000; // and in all for a slow line that keeps taking them
static constexpr char CANCEL = 0x18;           // CAN: ends an escape sequence cut short
static constexpr int NOT_A_CONSOLE = -1;       // keyboard mode of a terminal that is no Linux console
static constexpr int KEYS_PER_BYTE = 8;        // keys one byte or a silence can give: a broken character's bytes and an Esc

static int tty_fd = -1;                        // screen, and keys unless key_fd says otherwise
static int key_fd = -1;                        // where keys are read; -1 none
static bool tty_owned = false;                 // opened here: closed here, its O_NONBLOCK ours alone
static int borrowed_flags = 0;                 // a descriptor the caller gave: its flags, put back after each write
static bool controlling = true;                // the terminal is our controlling one: Ctrl-C is a signal
static bool taken_over = false;
static bool exit_hook_set = false;
static termios saved_modes = {};
static termios running_modes = {};
static term_caps caps = {true, COLORS_16, false, SCREEN_COLS, SCREEN_ROWS};
static scan_state screen_state = {};
static shown_marks marks = {0, 0, 0, CURSOR_MODE_UNKNOWN, 0, 0};
static key_decoder decoder = {};
static int64_t last_input_ns = 0;

// The palette question. Many terminals that have the 256-colour palette do
// not say so in TERM (xterm's own default TERM=xterm among them), and their
// 16 ANSI colours are a theme's, nothing like the PC's. So such a terminal is
// asked, once the first frame is out: the colour of index 255 (a terminal
// answers only for an entry it has), then the primary device attributes,
// which every terminal answers, as the fence: a colour before that answer
// means the palette is there, and the screen is repainted with it. BEL ends
// the question, as more terminals read that than ST. Nothing waits for the
// answers, which the key decoder takes out of the input.
static constexpr int QUERY_NONE = 0;           // nothing to ask: the environment decided
static constexpr int QUERY_WANTED = 1;         // asked after the first frame
static constexpr int QUERY_OUTSTANDING = 2;    // asked; the device attributes have not come
static constexpr int QUERY_DONE = 3;
static constexpr char PALETTE_QUERY[] = "\x1b]4;255;?\a\x1b[c";
static constexpr int REPLY_PATIENCE_MS = 1000; // after this no answer is waited for (a late one still counts)
static constexpr int REPLY_GAP_MS = 200;       // the silence that makes an Esc a key while answers may come
static constexpr int EXIT_REPLY_WAIT_MS = 100; // longest wait for the answers on the way out
static int palette_query = QUERY_NONE;
static int64_t query_sent_ns = 0;

static volatile sig_atomic_t resized = 0;
static volatile sig_atomic_t resumed = 0;
static bool tty_gone = false;                  // hung up: nothing more can be sent
static int64_t found_nothing_ns = INT64_MIN / 2;  // when a wait for input last ended without any
static constexpr int64_t RECHECK_NS = NS_PER_MS;

// The bytes that give the terminal back, prepared outside the signal handlers
// so that they only write them. Two buffers: a resize prepares the other one
// and then switches, so a handler never sees half a string.
static char reset_text[2][96] = {};
static int reset_len[2] = {0, 0};
static volatile sig_atomic_t reset_index = 0;

// Every catchable signal whose default action ends the process. The
// real-time signals end it too; they are added when the handlers go in, as
// their numbers are known only at run time.
static const int fatal_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                                    SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM, SIGSTKFLT, SIGIO,
                                    SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPWR,  SIGSYS};
static constexpr int N_FIXED = sizeof fatal_signals / sizeof fatal_signals[0];
static constexpr int N_FATAL_MAX = N_FIXED + 64;
static int fatal_list[N_FATAL_MAX] = {};
static int n_fatal = 0;
static struct sigaction old_fatal[N_FATAL_MAX] = {};
static struct sigaction old_tstp = {}, old_cont = {}, old_winch = {};
static bool fatal_installed[N_FATAL_MAX] = {};
static bool tstp_installed = false;
static bool cont_installed = false;
static bool winch_installed = false;
// The faults of the running code: raised in the thread that caused them, and
// never blocked there (a fault whose signal is blocked kills the process at
// once, past the handler).
static const int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
// From the takeover until the handlers are in, right after the first frame,
// every other signal waits (it is delivered as the handlers go in).
static bool handlers_pending = false;
static sigset_t mask_before = {};
// The restoring handler runs on a stack of its own, so a crash on a full stack
// (deep recursion, a small RLIMIT_STACK) still gives the terminal back. Never
// touched unless a signal comes, so it costs no memory.
alignas(16) static char signal_stack[SIGNAL_STACK_BYTES];
static stack_t old_signal_stack = {};
static bool signal_stack_set = false;

// Output never blocks: a line that stops taking bytes (flow control, a pty
// nobody reads) must not stop the countdown or the signals. What the
// terminal has not taken yet waits here, and no new picture is made until it
// has gone: the next one is then the difference to the newest screen, so
// pictures that could not go out merge into one.
static std::string out_queue;
static size_t out_sent = 0;
static volatile sig_atomic_t output_cut = 0;   // bytes wait: the terminal may be inside a sequence

// One write that never waits. A descriptor of our own is non-blocking for
// good; one the caller gave shares its flags with the caller's shell, so it
// is non-blocking only for the write (and the signal handlers put the flags
// back the same way).
static ssize_t write_now(const char* p, size_t n)
{
    if (tty_owned) return ::write(tty_fd, p, n);
    fcntl(tty_fd, F_SETFL, borrowed_flags | O_NONBLOCK);
    const ssize_t w = ::write(tty_fd, p, n);
    const int saved_errno = errno;
    fcntl(tty_fd, F_SETFL, borrowed_flags);
    errno = saved_errno;
    return w;
}

static bool output_waits()
{
    return out_sent < out_queue.size();
}

// Sends what the terminal takes now; true when nothing is left.
static bool flush_output()
{
    while (output_waits() && tty_fd >= 0) {
        const ssize_t w = write_now(out_queue.data() + out_sent, out_queue.size() - out_sent);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;
            out_sent = out_queue.size();  // the terminal is gone; the next read reports the hang-up
            break;
        }
        out_sent += static_cast<size_t>(w);
    }
    if (!output_waits()) {
        out_queue.clear();
        out_sent = 0;
    }
    output_cut = output_waits();
    return !output_waits();
}

static void write_all(const char* p, size_t n)
{
    if (tty_fd < 0) return;
    out_queue.append(p, n);
    flush_output();
}

// At the end: what waits goes out as long as the line keeps taking it (a
// slow serial line takes a frame in seconds), but a line that takes nothing
// for EXIT_STALL_MS holds the exit up no longer, nor any line past give_up_ns.
static void drain_output(int64_t give_up_ns)
{
    int64_t stall_ends = monotonic_ns() + EXIT_STALL_MS * NS_PER_MS;
    for (;;) {
        const size_t left = out_queue.size() - out_sent;
        if (flush_output()) return;
        const int64_t now = monotonic_ns();
        if (out_queue.size() - out_sent < left) stall_ends = now + EXIT_STALL_MS * NS_PER_MS;
        const int64_t until = std::min(stall_ends, give_up_ns);
        if (until <= now) return;
        pollfd p = {tty_fd, POLLOUT, 0};
        const int ms = static_cast<int>((until - now + NS_PER_MS - 1) / NS_PER_MS);
        if (poll(&p, 1, ms) < 0 && errno != EINTR) return;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return;
    }
}

static void send_takeover_bytes()
{
    char bytes[32];
    write_all(bytes, static_cast<size_t>(takeover_bytes(bytes, sizeof bytes)));
}

// From the signal handlers: tried once, without waiting. A picture cut
// short may have left the terminal inside a sequence, which CAN ends.
static void put_reset_text()
{
    const int i = reset_index;
    if (tty_fd < 0 || reset_len[i] <= 0) return;
    if (!tty_owned) fcntl(tty_fd, F_SETFL, borrowed_flags | O_NONBLOCK);
    ssize_t w = 0;
    if (output_cut) w = ::write(tty_fd, &CANCEL, 1);
    w = ::write(tty_fd, reset_text[i], static_cast<size_t>(reset_len[i]));
    (void)w;
    if (!tty_owned) fcntl(tty_fd, F_SETFL, borrowed_flags);
}

// Prepared for the normal exit and the signal handlers alike (exit_bytes).
static void prepare_reset_text()
{
    const int next = 1 - reset_index;
    int n = exit_bytes(caps, screen_state.shape_set, reset_text[next], static_cast<int>(sizeof reset_text[next]));
    reset_len[next] = n > 0 && n < static_cast<int>(sizeof reset_text[next]) ? n : 0;
    reset_index = next;
}

// LINES or COLUMNS as a size, or fallback when unset or no number.
static int size_from_env(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    if (!v || *v < '1' || *v > '9') return fallback;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    return *end == '\0' && n <= SIZE_MAX_CELLS ? static_cast<int>(n) : fallback;
}

// Serial lines and gettys report a size of 0x0: the size is then what LINES
// and COLUMNS say, else 80x24, the VT100 family's; on a terminal of 25 rows
// or more that only costs the first row, which holds nothing but shade.
static void read_size()
{
    winsize ws = {};
    if (tty_fd < 0 || ioctl(tty_fd, TIOCGWINSZ, &ws) != 0) ws = winsize{};
    caps.cols = ws.ws_col > 0 ? ws.ws_col : size_from_env("COLUMNS", SCREEN_COLS);
    caps.rows = ws.ws_row > 0 ? ws.ws_row : size_from_env("LINES", VT100_ROWS);
}

static bool starts_with(const char* s, const char* prefix)
{
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// The locale's character set as the environment names it (LC_ALL, then
// LC_CTYPE, then LANG): asking the C library instead loads locale files, a
// tenth of a millisecond on the way to the first frame.
static bool locale_is_utf8()
{
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* name : names) {
        const char* v = std::getenv(name);
        if (v == nullptr || *v == '\0') continue;
        return strcasestr(v, "UTF-8") != nullptr || strcasestr(v, "utf8") != nullptr;
    }
    return false;
}

// Terminals whose TERM says they report the mouse as xterm does. DEC's own
// terminals (vt100, vt220 ...) and the rest get no request they might take
// for something else. The Linux console reports presses when gpm runs and
// ignores the request when it does not.
static bool mouse_understood(const char* term)
{
    static const char* const families[] = {"xterm", "screen", "tmux", "rxvt", "linux", "putty", "alacritty", "foot",
                                           "kitty", "konsole", "gnome", "vte", "wezterm", "mintty", "iterm", "contour",
                                           "st-", "ms-terminal"};
    for (const char* f : families)
        if (starts_with(term, f)) return true;
    return std::strcmp(term, "st") == 0;
}

// The Linux console draws UTF-8 or 8-bit bytes as its own mode says, not as
// the locale does: at boot nothing sets a locale, yet the console starts in
// UTF-8 mode, where the DEC line graphics are not drawn. Its keyboard mode
// tells which (the console's tools switch both together).
bool utf8_output(bool locale_utf8, int console_kbmode)
{
    if (console_kbmode == NOT_A_CONSOLE || console_kbmode == K_OFF) return locale_utf8;
    return console_kbmode == K_UNICODE;
}

// What the terminal gets, from the environment and the console's own mode:
// nothing waits for an answer that a serial line or a multiplexer may never
// give (the palette question is asked after the first frame, and only of
// terminals that understand it).
static void read_caps(const char* term)
{
    int kbmode = NOT_A_CONSOLE;
    if (ioctl(tty_fd, KDGKBMODE, &kbmode) != 0) kbmode = NOT_A_CONSOLE;
    caps.utf8 = utf8_output(locale_is_utf8(), kbmode);
    caps.linux_console = starts_with(term, "linux") || kbmode != NOT_A_CONSOLE;
    const char* colorterm = std::getenv("COLORTERM");
    const char* no_color = std::getenv("NO_COLOR");
    if (no_color && *no_color)
        caps.colors = COLORS_NONE;
    else if (std::strstr(term, "256col") || (colorterm && (std::strstr(colorterm, "truecolor") || std::strstr(colorterm, "24bit"))))
        caps.colors = COLORS_256;
    else if (starts_with(term, "vt") || std::strcmp(term, "ansi") == 0 || starts_with(term, "cons"))
        caps.colors = COLORS_8;  // old terminals: bright foregrounds only as bold
    else
        caps.colors = COLORS_16;
    // A kiosk that wants the mouse for the terminal itself turns reporting off.
    const char* no_mouse = std::getenv("MENU_NOMOUSE");
    caps.mouse = mouse_understood(term) && !(no_mouse && *no_mouse);
    // The Linux console's 16 colours are the VGA's already.
    palette_query = caps.colors == COLORS_16 && !caps.linux_console ? QUERY_WANTED : QUERY_NONE;
    read_size();
}

// What the terminal is set to while the program runs, at take-over and
// again after a stop: the modes that decide where text lands reset, autowrap
// off (takeover_bytes), and the mouse reported.
static void send_running_modes()
{
    send_takeover_bytes();
    if (caps.mouse) write_all(MOUSE_ON_BYTES, sizeof MOUSE_ON_BYTES - 1);
}

// The handlers below only call tcsetattr, write, sigaction, sigprocmask and
// raise, all async-signal-safe.
//
// While it runs every fatal signal is blocked (its sa_mask), so a second one,
// of the same kind or another, waits until the terminal is back. Then the
// default action is put back and the signal raised again: still blocked, it
// is delivered as the handler unblocks it, and ends the process as the shell
// expects (status 128 + n).
static void on_fatal_signal(int sig)
{
    if (tty_fd >= 0) {
        tcsetattr(tty_fd, TCSANOW, &saved_modes);
        put_reset_text();
    }
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    // Never reached: the default action of each of these ends the process.
    _exit(128 + sig);
}

static void on_stop(int)
{
    const int saved_errno = errno;
    if (tty_fd >= 0) {
        tcsetattr(tty_fd, TCSANOW, &saved_modes);
        put_reset_text();
    }
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    struct sigaction mine = {};
    sigaction(SIGTSTP, &dfl, &mine);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    tick_stopping();
    raise(SIGTSTP);  // stops here until SIGCONT
    tick_continued();
    sigaction(SIGTSTP, &mine, nullptr);
    resumed = 1;
    errno = saved_errno;
}

static void on_cont(int)
{
    resumed = 1;
    tick_resumed = 1;
}

static void on_winch(int)
{
    resized = 1;
}

// One call a signal: the handler goes in and the old action comes back. A
// signal the caller chose to ignore (a background job, nohup) is put back to
// ignored at once; meanwhile it is blocked, and setting it to ignored again
// drops it. One that cannot be had (taken by a debugger or valgrind) is left
// alone. Returns whether the handler stays. SIGCONT and SIGWINCH end no
// process: the program needs them whatever the caller chose (keep_ignored false).
static bool install(int sig, void (*handler)(int), int flags, struct sigaction* old, const sigset_t* mask = nullptr,
                    bool keep_ignored = true)
{
    struct sigaction sa = {};
    sa.sa_handler = handler;
    if (mask)
        sa.sa_mask = *mask;
    else
        sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;  // no SA_RESTART: a signal ends the wait for input
    if (sigaction(sig, &sa, old) != 0) return false;
    if (old->sa_handler != SIG_IGN || !keep_ignored) return true;
    sigaction(sig, old, nullptr);
    return false;
}

void term_thread_mask(sigset_t* mask)
{
    sigfillset(mask);
    for (int sig : fault_signals) sigdelset(mask, sig);
}

static bool is_fault(int sig)
{
    for (int f : fault_signals)
        if (f == sig) return true;
    return false;
}

// At the takeover: the faults get their handler at once (they cannot wait,
// and a crash while the first frame is drawn restores too); every other
// signal waits until the rest go in, right after the first frame, so the
// frame goes out without the cost of installing them.
static sigset_t fatal_mask = {};

static void hold_signals()
{
    n_fatal = 0;
    for (int sig : fatal_signals) fatal_list[n_fatal++] = sig;
    for (int sig = SIGRTMIN; sig <= SIGRTMAX && n_fatal < N_FATAL_MAX; sig++) fatal_list[n_fatal++] = sig;
    sigemptyset(&fatal_mask);
    for (int i = 0; i < n_fatal; i++) sigaddset(&fatal_mask, fatal_list[i]);
    sigaddset(&fatal_mask, SIGTSTP);
    sigset_t all;
    term_thread_mask(&all);
    sigprocmask(SIG_BLOCK, &all, &mask_before);
    handlers_pending = true;
    // A stack set up before (by a sanitizer's run-time) serves as well, and
    // stays its owner's.
    const stack_t own = {signal_stack, 0, sizeof signal_stack};
    signal_stack_set = sigaltstack(nullptr, &old_signal_stack) == 0 && (old_signal_stack.ss_flags & SS_DISABLE) &&
                       sigaltstack(&own, nullptr) == 0;
    for (int i = 0; i < n_fatal; i++)
        if (is_fault(fatal_list[i]))
            fatal_installed[i] = install(fatal_list[i], on_fatal_signal, SA_ONSTACK, &old_fatal[i], &fatal_mask);
}

static void install_handlers()
{
    if (!handlers_pending) return;
    for (int i = 0; i < n_fatal; i++)
        if (!is_fault(fatal_list[i]))
            fatal_installed[i] = install(fatal_list[i], on_fatal_signal, SA_ONSTACK, &old_fatal[i], &fatal_mask);
    tstp_installed = install(SIGTSTP, on_stop, 0, &old_tstp);
    cont_installed = install(SIGCONT, on_cont, 0, &old_cont, nullptr, false);
    winch_installed = install(SIGWINCH, on_winch, 0, &old_winch, nullptr, false);
    handlers_pending = false;
    sigprocmask(SIG_SETMASK, &mask_before, nullptr);
}

// Also before the rest went in: then what waited is delivered with the
// caller's own actions.
static void remove_handlers()
{
    for (int i = 0; i < n_fatal; i++)
        if (fatal_installed[i]) sigaction(fatal_list[i], &old_fatal[i], nullptr);
    if (tstp_installed) sigaction(SIGTSTP, &old_tstp, nullptr);
    if (cont_installed) sigaction(SIGCONT, &old_cont, nullptr);
    if (winch_installed) sigaction(SIGWINCH, &old_winch, nullptr);
    if (signal_stack_set) sigaltstack(&old_signal_stack, nullptr);
    for (bool& b : fatal_installed) b = false;
    tstp_installed = cont_installed = winch_installed = signal_stack_set = false;
    if (handlers_pending) {
        handlers_pending = false;
        sigprocmask(SIG_SETMASK, &mask_before, nullptr);
    }
}

// Only a descriptor opened here is closed here.
static void let_go()
{
    if (tty_fd >= 0 && tty_owned) ::close(tty_fd);
    tty_fd = -1;
    key_fd = -1;
    tty_owned = false;
    out_queue.clear();
    out_sent = 0;
    output_cut = 0;
}

[[noreturn]] static void no_terminal(const char* problem)
{
    std::fprintf(stderr, "%s: no usable terminal: %s\n", program_name(), problem);
    let_go();
    pc::exit(EXIT_NO_MENU);
}

static bool nothing_drawn();
static void take_late_replies();

// Taken over on the way out only to show the last screen: without a terminal
// there is nowhere to show it, and the run's own exit code stands.
static bool showing_at_exit = false;
static bool ever_restored = false;

static void refuse(const char* problem)
{
    if (!showing_at_exit) no_terminal(problem);
    let_go();
}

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
        tty_fd = ::open(name, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (tty_fd >= 0 && !same_terminal(tty_fd, given)) {
            ::close(tty_fd);
            tty_fd = -1;
        }
    }
    tty_owned = tty_fd >= 0;
    key_fd = tty_fd;
    if (!tty_owned) {
        tty_fd = given;
        borrowed_flags = fcntl(given, F_GETFL);
        const bool readable = (borrowed_flags & O_ACCMODE) != O_WRONLY;
        key_fd = readable ? given : isatty(STDIN_FILENO) ? STDIN_FILENO : -1;
    }
    return true;
}

void tty_takeover()
{
    if (taken_over) return;
    const char* term = std::getenv("TERM");
    if (!term || !*term) return refuse("TERM is not set");
    if (std::strcmp(term, "dumb") == 0) return refuse("TERM is \"dumb\"");
    tty_fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    tty_owned = tty_fd >= 0;
    key_fd = tty_fd;
    controlling = tty_owned;
    if (!tty_owned) {
        const int open_errno = errno;
        if (!open_given_terminal()) {
            std::string why = std::string("no controlling terminal (/dev/tty: ") + std::strerror(open_errno) +
                              "), and neither standard input, output nor error is a terminal";
            return refuse(why.c_str());
        }
    }
    if (tcgetattr(tty_fd, &saved_modes) != 0) return refuse("/dev/tty is not a terminal");
    read_caps(term);

    // Keys one at a time without echo; Ctrl-C, Ctrl-\ and Ctrl-Z keep their
    // signals. CR stays CR and Ctrl-S, Ctrl-Q and Ctrl-V come through as keys.
    // A terminal that is not our controlling one sends no signal to us: its
    // Ctrl-C and Ctrl-\ come as bytes, which end the program as the signals
    // would (read_keys), and Ctrl-Z is a key, as nothing could resume a stopped
    // program there.
    running_modes = saved_modes;
    running_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    if (!controlling) running_modes.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    running_modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    // The scan-out's own CR LF row moves go out as they are, not as CR CR LF.
    running_modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    running_modes.c_cc[VMIN] = 0;
    running_modes.c_cc[VTIME] = 0;

    prepare_reset_text();
    hold_signals();
    tcsetattr(tty_fd, TCSANOW, &running_modes);
    taken_over = true;
    if (!exit_hook_set) {
        std::atexit(platform_shutdown);
        exit_hook_set = true;
    }
    send_running_modes();
    scan_state_reset(&screen_state);
    key_decoder_init(&decoder);
}

// The modes and signals as they were before the take-over, the terminal let go.
static void give_back();

void tty_restore()
{
    if (!taken_over && !ever_restored && !tty_gone && !nothing_drawn()) {
        // A run that ends before its first wait (a countdown out at once)
        // has drawn its screen all the same: the terminal is taken over now
        // to show it. (Once given back, it stays given back.)
        showing_at_exit = true;
        tty_takeover();
        showing_at_exit = false;
    }
    if (!taken_over) return;
    if (palette_query == QUERY_WANTED) palette_query = QUERY_NONE;  // no question on the way out
    // The last screen stays on the terminal, so what was drawn since the
    // last wait goes out first (unless the terminal is gone), then the exit
    // bytes; a line that takes nothing holds the exit up only briefly.
    if (!tty_gone) {
        const int64_t deadline = monotonic_ns() + EXIT_FLUSH_MAX_MS * NS_PER_MS;
        drain_output(deadline);
        if (!output_waits()) {
            tty_present();
            drain_output(deadline);
        }
        take_late_replies();
        if (output_waits()) {
            put_reset_text();
        } else {
            write_all(reset_text[reset_index], static_cast<size_t>(reset_len[reset_index]));
            drain_output(deadline);
        }
    }
    give_back();
    marks = shown_marks{0, 0, 0, CURSOR_MODE_UNKNOWN, 0, 0};
}

void term_abandon()
{
    if (!taken_over) return;
    put_reset_text();
    give_back();
}

static void give_back()
{
    taken_over = false;
    ever_restored = true;
    tcsetattr(tty_fd, TCSANOW, &saved_modes);
    remove_handlers();
    let_go();
}

// The terminal went away: end like the hang-up signal it stands for.
[[noreturn]] static void hang_up()
{
    tty_gone = true;
    platform_shutdown();
    std::signal(SIGHUP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGHUP);
    _exit(128 + SIGHUP);
}

// The terminal's contents are unknown; the cursor shape it was given it keeps.
static void forget_screen()
{
    const bool shape_set = screen_state.shape_set;
    scan_state_reset(&screen_state);
    screen_state.shape_set = shape_set;
}

// Signals noticed since the last update: back from a stop, or a new size.
static void follow_signals()
{
    if (resumed) {
        resumed = 0;
        if (taken_over) {
            tcsetattr(tty_fd, TCSANOW, &running_modes);
            // The rest of a picture cut short is of no use: the screen is
            // sent whole again, after CAN has ended the sequence it cut.
            if (output_waits()) {
                out_queue.assign(1, CANCEL);
                out_sent = 0;
            }
            send_running_modes();  // the shell may have changed them meanwhile
            scan_state_reset(&screen_state);
            prepare_reset_text();
        }
    }
    if (resized) {
        resized = 0;
        if (taken_over) {
            read_size();
            forget_screen();
            prepare_reset_text();
        }
    }
}

// The power-on screen with the cursor home: nothing drawn yet, so no reason
// to touch the terminal.
static bool nothing_drawn()
{
    if (cur_x != 1 || cur_y != 1 || bell_pending > 0) return false;
    for (const auto& row : video)
        for (const cell& c : row)
            if (c.ch != ' ' || c.attr != STARTUP_ATTR) return false;
    return true;
}

static void ask_palette()
{
    write_all(PALETTE_QUERY, sizeof PALETTE_QUERY - 1);
    palette_query = QUERY_OUTSTANDING;
    query_sent_ns = now_ns();
    decoder.colour_reply = false;
    decoder.device_reply = false;
}

bool screen_moved(const scan_state& st, const shown_marks& m)
{
    return !st.valid || m.generation != video_generation || m.x != cur_x || m.y != cur_y || m.mode != cursor_mode ||
           m.reader_x != reader_x || m.reader_y != reader_y;
}

// The picture, then the hidden cursor where a screen reader should look.
void show_screen(scan_state* st, shown_marks* m, const term_caps& c, std::string& out)
{
    // A whole frame (some 6 KB) is built in one block, not grown from nothing.
    if (!st->valid) out.reserve(WHOLE_FRAME_BYTES);
    scanout(st, video, cur_x, cur_y, cursor_mode, c, out);
    if (reader_x > 0) scan_park(st, reader_x, reader_y, c, out);
    *m = shown_marks{video_generation, cur_x, cur_y, cursor_mode, reader_x, reader_y};
}

void tty_present()
{
    follow_signals();
    if (!taken_over) {
        if (nothing_drawn()) return;
        tty_takeover();
    }
    // The terminal has not taken all of an earlier picture yet: the new one
    // waits, merged with any that follow, until it has (wait_for_input).
    if (!flush_output()) {
        install_handlers();  // the first frame went out in part: signals are held no longer
        return;
    }
    std::string out;
    if (display_enabled && screen_moved(screen_state, marks)) {
        const bool shape_set = screen_state.shape_set;
        show_screen(&screen_state, &marks, caps, out);
        if (screen_state.shape_set != shape_set) prepare_reset_text();  // the exit now gives the shape back
    }
    // Bells go out after the picture, never inside an escape sequence.
    for (int i = 0; i < bell_pending && i < MAX_BELLS; i++) out += '\a';
    bell_pending = 0;
    if (!out.empty()) {
        write_all(out.data(), out.size());
        present_count++;
    }
    // Asked only once a whole frame is out, so the first one never waits.
    if (palette_query == QUERY_WANTED && screen_state.valid) ask_palette();
    install_handlers();
}

// What the answers to the palette question said, as they come in.
static void follow_replies()
{
    if (palette_query != QUERY_OUTSTANDING) return;
    if (decoder.colour_reply && caps.colors == COLORS_16) {
        caps.colors = COLORS_256;
        prepare_reset_text();
        scan_state_reset(&screen_state);
        tty_present();
    }
    if (decoder.device_reply) palette_query = QUERY_DONE;
}

// How long an Esc waits for what may follow it before it is a key: longer
// while answers may still come, so that a reply cut after its ESC by a slow
// line is not taken for the Esc key.
static int64_t esc_wait_ns()
{
    if (palette_query == QUERY_OUTSTANDING && now_ns() < query_sent_ns + REPLY_PATIENCE_MS * NS_PER_MS)
        return REPLY_GAP_MS * NS_PER_MS;
    return KEY_ESC_WAIT_MS * NS_PER_MS;
}

// A run that ends while the answers are on their way reads them, rather than
// leave them to the shell as typed text: byte by byte up to the device
// attributes (the last answer), so that whatever comes after them stays for
// the shell; keys typed before them are the program's and go with it. Past
// the patience only what has come already is read.
static void take_late_replies()
{
    if (palette_query != QUERY_OUTSTANDING || tty_gone) return;
    palette_query = QUERY_DONE;
    const bool patient = now_ns() < query_sent_ns + REPLY_PATIENCE_MS * NS_PER_MS;
    const int64_t until = now_ns() + (patient ? EXIT_REPLY_WAIT_MS * NS_PER_MS : 0);
    while (!decoder.device_reply) {
        int64_t wait = until - now_ns();
        if (wait < 0) wait = 0;
        timespec ts = {static_cast<time_t>(wait / NS_PER_S), static_cast<long>(wait % NS_PER_S)};
        pollfd p = {tty_fd, POLLIN, 0};
        const int r = ppoll(&p, 1, &ts, nullptr);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || !(p.revents & POLLIN)) return;
        uint8_t b = 0;
        if (::read(tty_fd, &b, 1) != 1) return;
        bios_key keys[KEYS_PER_BYTE];
        key_feed(&decoder, &b, 1, keys, KEYS_PER_BYTE);
    }
}

// Puts decoded keys into the keyboard buffer. Keys that find the buffer full
// are dropped, as on the PC. A mouse press goes in with the screen cell under
// the terminal cell it names.
static void queue_keys(bios_key* keys, int n)
{
    for (int i = 0; i < n; i++) {
        bios_key& k = keys[i];
        if (k.ch == KEY_EXTENDED && k.scan == SCAN_MOUSE) {
            int x = 0, y = 0;
            if (!screen_cell_at(caps, k.mouse.x, k.mouse.y, &x, &y)) x = y = 0;
            k.mouse.x = static_cast<int16_t>(x);
            k.mouse.y = static_cast<int16_t>(y);
        }
        key_queue_push(k);
    }
}

// Keys one read can give: one per byte read at most, and the few bytes of a
// broken character left from the read before.
static constexpr int READ_SIZE = 256;
static constexpr int KEYS_PER_READ = READ_SIZE + 8;

// On a terminal that is not the controlling one the keyboard's signal keys
// arrive as bytes: Ctrl-C ends the program as SIGINT does, Ctrl-\ as SIGQUIT
// (with the terminal's own choice of keys, when it had them on).
static void raise_keyboard_signals(const uint8_t* in, ssize_t n)
{
    if (!(saved_modes.c_lflag & ISIG)) return;
    for (ssize_t i = 0; i < n; i++) {
        if (in[i] == _POSIX_VDISABLE) continue;
        if (in[i] == saved_modes.c_cc[VINTR]) raise(SIGINT);
        if (in[i] == saved_modes.c_cc[VQUIT]) raise(SIGQUIT);
    }
}

// One read of at most max_bytes of what the terminal sent, decoded into the
// keyboard buffer; returns the number of keys decoded. A terminal that
// hung up ends the program.
static int read_keys(int max_bytes)
{
    uint8_t in[READ_SIZE];
    const ssize_t got = ::read(key_fd, in, static_cast<size_t>(max_bytes < READ_SIZE ? max_bytes : READ_SIZE));
    if (got == 0) hang_up();
    if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) return 0;
        hang_up();  // EIO: the terminal was hung up
    }
    if (!controlling) raise_keyboard_signals(in, got);
    last_input_ns = now_ns();
    bios_key keys[KEYS_PER_READ];
    const int n = key_feed(&decoder, in, static_cast<int>(got), keys, KEYS_PER_READ);
    queue_keys(keys, n);
    follow_replies();
    return n;
}

// After a silence a lone Esc is a key; returns the number of keys it gave.
static int flush_lone_esc()
{
    if (!key_pending(&decoder) || now_ns() < last_input_ns + esc_wait_ns()) return 0;
    bios_key keys[KEYS_PER_BYTE];
    const int n = key_timeout(&decoder, keys, KEYS_PER_BYTE);
    queue_keys(keys, n);
    return n;
}

// Waits on the terminal until deadline_ns, or less while a lone Esc waits
// for its silence. Output that waits goes on as the terminal takes it, and
// once it is all out the newest picture follows. Returns 1 when keys can be
// read, 0 when none came, -1 when a signal came; a hang-up ends the program.
static int wait_for_input(int64_t deadline_ns)
{
    const int64_t now = now_ns();
    int64_t until = deadline_ns;
    const int64_t esc_due = last_input_ns + esc_wait_ns();
    if (key_pending(&decoder) && esc_due < until) until = esc_due;
    const int64_t wait = until > now ? until - now : 0;
    timespec ts = {static_cast<time_t>(wait / NS_PER_S), static_cast<long>(wait % NS_PER_S)};
    pollfd p[2] = {{key_fd, POLLIN, 0}, {output_waits() ? tty_fd : -1, POLLOUT, 0}};
    const int r = ppoll(p, 2, &ts, nullptr);
    if (r <= 0) return r < 0 ? -1 : 0;
    if (p[0].revents & POLLIN) return 1;
    if (p[1].revents & POLLOUT) {
        if (flush_output()) tty_present();
        return 0;
    }
    hang_up();  // POLLHUP or POLLERR alone
}

void tty_poll_input(int64_t deadline_ns)
{
    tty_takeover();
    install_handlers();
    follow_signals();
    // A look for input right after a wait that found none (the menu's key test
    // after its idle wait) would only cost a system call at every tick: input
    // that came since is seen by the next wait, which returns on it at once.
    if (deadline_ns <= now_ns() && !key_pending(&decoder) && now_ns() - found_nothing_ns < RECHECK_NS) return;
    for (;;) {
        const int r = wait_for_input(deadline_ns);
        if (r < 0) return;  // a signal: the caller's loop updates the screen and comes back
        if (r == 0) {
            if (flush_lone_esc() > 0) return;
            if (now_ns() >= deadline_ns) {
                found_nothing_ns = now_ns();
                return;
            }
            continue;
        }
        // The program waits for keys and takes them as fast as they come: of
        // a paste only what the buffer has room for is read (every key is a
        // byte or more), and the rest waits in the terminal until there is
        // room, so that nothing of it is lost.
        const int room = key_queue_room();
        if (room == 0) return;
        if (read_keys(room) > 0 || now_ns() >= deadline_ns) return;
    }
}

void term_sleep_until(int64_t deadline_ns)
{
    const int64_t now = now_ns();
    if (deadline_ns <= now) return;
    if (!taken_over) {
        const int64_t wait = deadline_ns - now;
        timespec ts = {static_cast<time_t>(wait / NS_PER_S), static_cast<long>(wait % NS_PER_S)};
        clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
        return;
    }
    // Keys typed while a sound plays go into the keyboard buffer as they
    // come, as the keyboard's interrupt puts them there on the PC: once it is
    // full, further keys are lost, so a key held down never queues more
    // than the buffer holds behind a busy program. A hang-up is reported all the same, and must not
    // wait for a long sweep to end (with SIGHUP ignored it is the only word
    // that the terminal is gone).
    while (now_ns() < deadline_ns) {
        const int r = wait_for_input(deadline_ns);
        if (r < 0) return;  // a signal: the caller's loop comes back
        if (r == 0) {
            flush_lone_esc();
            continue;
        }
        read_keys(READ_SIZE);
    }
}

void tty_mode_reset()
{
    if (!taken_over) return;
    write_all(MODE_RESET_TEXT, sizeof MODE_RESET_TEXT - 1);
    forget_screen();
}

}  // namespace pc
