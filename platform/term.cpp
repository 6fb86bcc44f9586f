// The terminal as the PC's screen and keyboard. The controlling terminal is
// opened as /dev/tty, so a script may redirect stdin, stdout and stderr as it
// likes. It is taken over on the first draw or key read, and put back on
// every way out: normal exit, pc::exit, every signal that ends the process
// (the keyboard's, SIGTERM, SIGHUP, SIGPIPE, a crash ...), and hang-up.
#include "term.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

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
#include "testing.h"

namespace pc {

bool headless = false;
std::string headless_out;
int present_count = 0;
term_caps headless_caps = {true, COLORS_16, false, SCREEN_COLS, SCREEN_ROWS};
bool display_enabled = true;
int cursor_mode = CURSOR_MODE_UNDERLINE;

static constexpr int MAX_BELLS = 4;            // more in one update only make one long noise

// What the screen showed at the last update, to skip the scan-out when
// nothing moved.
struct shown_marks { uint32_t generation; int x, y, mode; };

static int tty_fd = -1;
static bool taken_over = false;
static bool exit_hook_set = false;
static termios saved_modes = {};
static termios running_modes = {};
static term_caps caps = {true, COLORS_16, false, SCREEN_COLS, SCREEN_ROWS};
static scan_state screen_state = {};
static scan_state headless_state = {};
static shown_marks marks = {0, 0, 0, CURSOR_MODE_UNKNOWN};
static shown_marks headless_marks = {0, 0, 0, CURSOR_MODE_UNKNOWN};
static key_decoder decoder = {};
static int64_t last_input_ns = 0;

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

static void write_all(const char* p, size_t n)
{
    while (n > 0 && tty_fd >= 0) {
        ssize_t w = ::write(tty_fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;  // the terminal is gone; the next read reports the hang-up
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

static void put_reset_text()
{
    const int i = reset_index;
    if (tty_fd >= 0 && reset_len[i] > 0) {
        ssize_t w = ::write(tty_fd, reset_text[i], static_cast<size_t>(reset_len[i]));
        (void)w;
    }
}

// Prepared for the normal exit and the signal handlers alike (exit_bytes).
static void prepare_reset_text()
{
    const int next = 1 - reset_index;
    int n = exit_bytes(caps, reset_text[next], static_cast<int>(sizeof reset_text[next]));
    reset_len[next] = n > 0 && n < static_cast<int>(sizeof reset_text[next]) ? n : 0;
    reset_index = next;
}

static void read_size()
{
    winsize ws = {};
    if (tty_fd >= 0 && ioctl(tty_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        caps.cols = ws.ws_col;
        caps.rows = ws.ws_row;
    } else {
        caps.cols = SCREEN_COLS;
        caps.rows = SCREEN_ROWS;
    }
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

// What the terminal gets, from the environment alone: no query is sent, so
// nothing waits for an answer that a serial line or a multiplexer may never give.
static void read_caps(const char* term)
{
    caps.utf8 = locale_is_utf8();
    caps.linux_console = starts_with(term, "linux");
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
    read_size();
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

[[noreturn]] static void no_terminal(const char* problem)
{
    std::fprintf(stderr, "%s: no usable terminal: %s\n", program_name(), problem);
    if (tty_fd >= 0) ::close(tty_fd);
    tty_fd = -1;
    pc::exit(EXIT_NO_MENU);
}

static bool nothing_drawn();

// Taken over on the way out only to show the last screen: without a terminal
// there is nowhere to show it, and the run's own exit code stands.
static bool showing_at_exit = false;
static bool ever_restored = false;

static void refuse(const char* problem)
{
    if (!showing_at_exit) no_terminal(problem);
    if (tty_fd >= 0) ::close(tty_fd);
    tty_fd = -1;
}

void term_takeover()
{
    if (taken_over || headless) return;
    const char* term = std::getenv("TERM");
    if (!term || !*term) return refuse("TERM is not set");
    if (std::strcmp(term, "dumb") == 0) return refuse("TERM is \"dumb\"");
    tty_fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (tty_fd < 0) {
        std::string why = std::string("cannot open /dev/tty: ") + std::strerror(errno);
        return refuse(why.c_str());
    }
    if (tcgetattr(tty_fd, &saved_modes) != 0) return refuse("/dev/tty is not a terminal");
    read_caps(term);

    // Keys one at a time without echo; Ctrl-C, Ctrl-\ and Ctrl-Z keep their
    // signals. CR stays CR and Ctrl-S, Ctrl-Q and Ctrl-V come through as keys.
    running_modes = saved_modes;
    running_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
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
    write_all("\x1b[?7l", 5);  // so the bottom-right cell never scrolls the terminal
    scan_state_reset(&screen_state);
    key_decoder_init(&decoder);
}

void term_restore()
{
    if (headless) {
        present();
        return;
    }
    if (!taken_over && !ever_restored && !tty_gone && !nothing_drawn()) {
        // A run that ends before its first wait (a countdown out at once)
        // has drawn its screen all the same: the terminal is taken over now
        // to show it. (Once given back, it stays given back.)
        showing_at_exit = true;
        term_takeover();
        showing_at_exit = false;
    }
    if (!taken_over) return;
    // The last screen stays on the terminal, so what was drawn since the
    // last wait goes out first (unless the terminal is gone).
    if (!tty_gone) present();
    term_abandon();
    marks = shown_marks{0, 0, 0, CURSOR_MODE_UNKNOWN};
}

void term_abandon()
{
    if (!taken_over || headless) return;
    taken_over = false;
    ever_restored = true;
    tcsetattr(tty_fd, TCSANOW, &saved_modes);
    put_reset_text();
    remove_handlers();
    ::close(tty_fd);
    tty_fd = -1;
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

// Signals noticed since the last update: back from a stop, or a new size.
static void follow_signals()
{
    if (resumed) {
        resumed = 0;
        if (taken_over) {
            tcsetattr(tty_fd, TCSANOW, &running_modes);
            write_all("\x1b[?7l", 5);
            scan_state_reset(&screen_state);
        }
    }
    if (resized) {
        resized = 0;
        if (taken_over) {
            read_size();
            prepare_reset_text();
            scan_state_reset(&screen_state);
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

static bool screen_moved(const scan_state& st, const shown_marks& m)
{
    return !st.valid || m.generation != video_generation || m.x != cur_x || m.y != cur_y || m.mode != cursor_mode;
}

void present()
{
    if (headless) {
        if (!display_enabled || !screen_moved(headless_state, headless_marks)) return;
        std::string out;
        scanout(&headless_state, video, cur_x, cur_y, cursor_mode, headless_caps, out);
        headless_marks = shown_marks{video_generation, cur_x, cur_y, cursor_mode};
        if (!out.empty()) {
            headless_out += out;
            present_count++;
        }
        return;
    }
    follow_signals();
    if (!taken_over) {
        if (nothing_drawn()) return;
        term_takeover();
    }
    std::string out;
    if (display_enabled && screen_moved(screen_state, marks)) {
        scanout(&screen_state, video, cur_x, cur_y, cursor_mode, caps, out);
        marks = shown_marks{video_generation, cur_x, cur_y, cursor_mode};
    }
    // Bells go out after the picture, never inside an escape sequence.
    for (int i = 0; i < bell_pending && i < MAX_BELLS; i++) out += '\a';
    bell_pending = 0;
    if (!out.empty()) {
        write_all(out.data(), out.size());
        present_count++;
    }
    install_handlers();
}

// Puts decoded keys into the keyboard buffer, each whole: an extended key is
// two bytes, and half of one would turn the next key into a scan code. Keys
// that find the buffer full are dropped, as on the PC.
static void queue_keys(const uint8_t* keys, int n)
{
    for (int i = 0; i < n;) {
        if (keys[i] == KEY_EXTENDED && i + 1 < n) {
            key_queue_push(KEY_EXTENDED, keys[i + 1]);
            i += 2;
        } else {
            key_queue_push(keys[i]);
            i++;
        }
    }
}

// Key bytes one read can give: two per byte read, and the few bytes of a
// broken character left from the read before.
static constexpr int READ_SIZE = 256;
static constexpr int KEYS_PER_READ = 2 * READ_SIZE + 8;

// One read of at most max_bytes of what the terminal sent, decoded into the
// keyboard buffer; returns the number of key bytes decoded. A terminal that
// hung up ends the program.
static int read_keys(int max_bytes)
{
    uint8_t in[READ_SIZE];
    const ssize_t got = ::read(tty_fd, in, static_cast<size_t>(max_bytes < READ_SIZE ? max_bytes : READ_SIZE));
    if (got == 0) hang_up();
    if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) return 0;
        hang_up();  // EIO: the terminal was hung up
    }
    last_input_ns = now_ns();
    uint8_t keys[KEYS_PER_READ];
    const int n = key_feed(&decoder, in, static_cast<int>(got), keys, sizeof keys);
    queue_keys(keys, n);
    return n;
}

// After a silence a lone Esc is a key; returns the number of key bytes it gave.
static int flush_lone_esc()
{
    if (!key_pending(&decoder) || now_ns() < last_input_ns + KEY_ESC_WAIT_MS * NS_PER_MS) return 0;
    uint8_t keys[8];
    const int n = key_timeout(&decoder, keys, sizeof keys);
    queue_keys(keys, n);
    return n;
}

// Waits on the terminal until deadline_ns, or less while a lone Esc waits
// for its silence; returns ppoll's result and the events seen.
static int wait_for_input(int64_t deadline_ns, short* revents)
{
    const int64_t now = now_ns();
    int64_t until = deadline_ns;
    const int64_t esc_due = last_input_ns + KEY_ESC_WAIT_MS * NS_PER_MS;
    if (key_pending(&decoder) && esc_due < until) until = esc_due;
    const int64_t wait = until > now ? until - now : 0;
    timespec ts = {static_cast<time_t>(wait / NS_PER_S), static_cast<long>(wait % NS_PER_S)};
    pollfd p = {tty_fd, POLLIN, 0};
    const int r = ppoll(&p, 1, &ts, nullptr);
    *revents = p.revents;
    return r;
}

void term_poll_input(int64_t deadline_ns)
{
    if (headless) return;
    term_takeover();
    install_handlers();
    follow_signals();
    // A look for input right after a wait that found none (the menu's key test
    // after its idle wait) would only cost a system call at every tick: input
    // that came since is seen by the next wait, which returns on it at once.
    if (deadline_ns <= now_ns() && !key_pending(&decoder) && now_ns() - found_nothing_ns < RECHECK_NS) return;
    for (;;) {
        short revents = 0;
        const int r = wait_for_input(deadline_ns, &revents);
        if (r < 0) return;  // a signal: the caller's loop updates the screen and comes back
        if (r == 0) {
            if (flush_lone_esc() > 0) return;
            if (now_ns() >= deadline_ns) {
                found_nothing_ns = now_ns();
                return;
            }
            continue;
        }
        if (!(revents & POLLIN)) hang_up();  // POLLHUP or POLLERR alone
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
    if (headless || !taken_over) {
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
        short revents = 0;
        const int r = wait_for_input(deadline_ns, &revents);
        if (r < 0) return;  // a signal: the caller's loop comes back
        if (r == 0) {
            flush_lone_esc();
            continue;
        }
        if (!(revents & POLLIN)) hang_up();
        read_keys(READ_SIZE);
    }
}

void term_mode_reset()
{
    static const char clear[] = "\x1b[0m\x1b[H\x1b[2J";
    if (headless) {
        headless_out += clear;
        scan_state_reset(&headless_state);
        return;
    }
    if (!taken_over) return;
    write_all(clear, sizeof clear - 1);
    scan_state_reset(&screen_state);
}

}  // namespace pc
