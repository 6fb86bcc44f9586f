// The signals while the terminal is the program's: every one that would end
// the process gives the terminal back first and then ends it as before; a
// stop gives it back and takes it again; a resize or a resume is noted for
// the loop to follow up.
#pragma once
#include <csignal>
#include <cstddef>

namespace pc {

constexpr size_t SIGNAL_STACK_BYTES = 65536;   // a thread's own stack for the restoring handler: a crash on a full stack restores too

struct signal_notes {
    volatile sig_atomic_t resized = 0;         // SIGWINCH came
    volatile sig_atomic_t resumed = 0;         // the program runs again after its stop (or a stop the kernel discarded): modes and screen to restore
    volatile sig_atomic_t continued = 0;       // a SIGCONT came: after a stop no handler saw, if there was one
};

extern signal_notes signal_seen;

void signals_hold(bool can_stop);              // at take-over: the faults' handlers in at once, every other signal held; can_stop: a stop would be resumed
void signals_install();                        // the rest in, what was held delivered; at once when nothing is held
void signals_remove();                         // the caller's actions and mask back; also before signals_install
void signals_thread_mask(sigset_t* mask);      // a helper thread's mask: every signal blocked but the faults, which reach the restoring handler

}  // namespace pc
