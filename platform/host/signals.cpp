// The restoring handlers. They only call tcsetattr, tcflush, write, fcntl,
// sigaction, sigprocmask and raise, all async-signal-safe, and the tick's stop notes,
// which store into lock-free atomics.
#include "signals.h"

#include <cerrno>

#include "../pc/pctimer.h"
#include "tty.h"
#include "writer.h"

namespace pc {

signal_notes signal_seen;

// Every catchable signal whose default action ends the process. The
// real-time signals end it too; they are added when the handlers go in, as
// their numbers are known only at run time.
static const int fatal_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                                    SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM, SIGSTKFLT, SIGIO,
                                    SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPWR,  SIGSYS};
static constexpr int N_FIXED = sizeof fatal_signals / sizeof fatal_signals[0];
static constexpr int N_FATAL_MAX = N_FIXED + 64;
// The faults of the running code: raised in the thread that caused them, and
// never blocked there (a fault whose signal is blocked kills the process at
// once, past the handler).
static const int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

struct handler_state {
    int fatal[N_FATAL_MAX] = {};
    int n_fatal = 0;
    struct sigaction old_fatal[N_FATAL_MAX] = {};
    bool fatal_in[N_FATAL_MAX] = {};
    struct sigaction old_tstp = {}, old_cont = {}, old_winch = {};
    bool tstp_in = false, cont_in = false, winch_in = false;
    sigset_t fatal_mask = {};                  // blocked while a restoring handler runs
    // From the takeover until the handlers are in, right after the first
    // frame, every other signal waits (it is delivered as the handlers go in).
    bool pending = false;
    sigset_t mask_before = {};
    stack_t old_stack = {};
    bool stack_set = false;
    bool can_stop = true;                      // the process group is no orphaned one: a stop would be resumed
    volatile sig_atomic_t stop_continued = 0;  // a SIGCONT came during the stop
};
static handler_state H;

// The restoring handler runs on a stack of its own, so a crash on a full stack
// (deep recursion, a small RLIMIT_STACK) still gives the terminal back. Never
// touched unless a signal comes, so it costs no memory.
alignas(16) static char signal_stack[SIGNAL_STACK_BYTES];

// While it runs every fatal signal is blocked (its sa_mask), so a second one,
// of the same kind or another, waits until the terminal is back. Then the
// default action is put back and the signal raised again: still blocked, it
// is delivered as the handler unblocks it, and ends the process as the shell
// expects (status 128 + n).
static void on_fatal_signal(int sig)
{
    tty_set_saved();
    writer_put_reset();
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

// Where nothing could resume a stop (an orphaned group: the kernel discards
// it) the terminal stays the program's. A stop the kernel discards all the
// same (the group orphaned since the take-over) is seen by the SIGCONT that
// never came: the program's modes go back at once, before any read could
// take a key byte in the terminal's line mode.
static void on_stop(int)
{
    if (!H.can_stop) return;
    const int saved_errno = errno;
    tty_set_saved();
    writer_put_reset();
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    struct sigaction mine = {};
    sigaction(SIGTSTP, &dfl, &mine);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    H.stop_continued = 0;
    tick_stopping();
    raise(SIGTSTP);  // stops here until SIGCONT, whose handler runs before this returns
    tick_continued();
    sigaction(SIGTSTP, &mine, nullptr);
    if (!H.stop_continued) tty_set_running();
    signal_seen.resumed = 1;
    errno = saved_errno;
}

static void on_cont(int)
{
    H.stop_continued = 1;
    signal_seen.continued = 1;
    tick_resumed = 1;
}

static void on_winch(int)
{
    signal_seen.resized = 1;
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

void signals_thread_mask(sigset_t* mask)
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

// The faults get their handler at once (they cannot wait, and a crash while
// the first frame is drawn restores too); every other signal waits until the
// rest go in, right after the first frame, so the frame goes out without the
// cost of installing them.
void signals_hold(bool can_stop)
{
    H.can_stop = can_stop;
    H.n_fatal = 0;
    for (int sig : fatal_signals) H.fatal[H.n_fatal++] = sig;
    for (int sig = SIGRTMIN; sig <= SIGRTMAX && H.n_fatal < N_FATAL_MAX; sig++) H.fatal[H.n_fatal++] = sig;
    sigemptyset(&H.fatal_mask);
    for (int i = 0; i < H.n_fatal; i++) sigaddset(&H.fatal_mask, H.fatal[i]);
    sigaddset(&H.fatal_mask, SIGTSTP);
    sigset_t all;
    signals_thread_mask(&all);
    sigprocmask(SIG_BLOCK, &all, &H.mask_before);
    H.pending = true;
    // A stack set up before (by a sanitizer's run-time) serves as well, and
    // stays its owner's.
    const stack_t own = {signal_stack, 0, sizeof signal_stack};
    H.stack_set = sigaltstack(nullptr, &H.old_stack) == 0 && (H.old_stack.ss_flags & SS_DISABLE) &&
                  sigaltstack(&own, nullptr) == 0;
    for (int i = 0; i < H.n_fatal; i++)
        if (is_fault(H.fatal[i]))
            H.fatal_in[i] = install(H.fatal[i], on_fatal_signal, SA_ONSTACK, &H.old_fatal[i], &H.fatal_mask);
}

void signals_install()
{
    if (!H.pending) return;
    for (int i = 0; i < H.n_fatal; i++)
        if (!is_fault(H.fatal[i]))
            H.fatal_in[i] = install(H.fatal[i], on_fatal_signal, SA_ONSTACK, &H.old_fatal[i], &H.fatal_mask);
    H.tstp_in = install(SIGTSTP, on_stop, 0, &H.old_tstp);
    H.cont_in = install(SIGCONT, on_cont, 0, &H.old_cont, nullptr, false);
    H.winch_in = install(SIGWINCH, on_winch, 0, &H.old_winch, nullptr, false);
    H.pending = false;
    sigprocmask(SIG_SETMASK, &H.mask_before, nullptr);
}

// Also before the rest went in: then what waited is delivered with the
// caller's own actions.
void signals_remove()
{
    for (int i = 0; i < H.n_fatal; i++)
        if (H.fatal_in[i]) sigaction(H.fatal[i], &H.old_fatal[i], nullptr);
    if (H.tstp_in) sigaction(SIGTSTP, &H.old_tstp, nullptr);
    if (H.cont_in) sigaction(SIGCONT, &H.old_cont, nullptr);
    if (H.winch_in) sigaction(SIGWINCH, &H.old_winch, nullptr);
    if (H.stack_set) sigaltstack(&H.old_stack, nullptr);
    for (bool& b : H.fatal_in) b = false;
    H.tstp_in = H.cont_in = H.winch_in = H.stack_set = false;
    if (H.pending) {
        H.pending = false;
        sigprocmask(SIG_SETMASK, &H.mask_before, nullptr);
    }
}

}  // namespace pc
