// The terminal device: the controlling terminal (/dev/tty), else the one the
// program was given; its modes while the program runs and as they were; its
// size. Only a descriptor opened here is closed here.
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <string>

namespace pc {

struct tty_state {
    int fd = -1;                               // screen, and keys unless key_fd says otherwise
    int key_fd = -1;                           // where keys are read; -1 none
    bool owned = false;                        // opened here: closed here, its O_NONBLOCK ours alone
    int borrowed_flags = 0;                    // a descriptor the caller gave: its flags, put back after each write
    bool controlling = true;                   // our controlling terminal: Ctrl-C is a signal
    termios saved = {};                        // the modes as the program found them
    termios running = {};                      // the modes while it runs
    bool gone = false;                         // hung up: nothing more can be sent
};

extern tty_state tty;

std::string tty_open();                        // the terminal found and opened, its modes read; else what is wrong
void tty_close();                              // let go: closed when opened here
void tty_make_running_modes();                 // running from saved: keys one at a time, no echo, no translation
void tty_set_running();                        // the running modes in force
void tty_set_saved();                          // async-signal-safe: the modes back as they were found
void tty_size(int* cols, int* rows);           // the size the terminal reports; 0 for what it does not
bool tty_slow_line(bool linux_console);        // a serial line, or a pseudo-terminal set to 19200 baud or less
int tty_console_kbmode();                      // the Linux console's keyboard mode; NOT_A_CONSOLE elsewhere
ssize_t tty_write_now(const char* p, size_t n);  // async-signal-safe: one write that never waits

constexpr int NOT_A_CONSOLE = -1;              // tty_console_kbmode of a terminal that is no Linux console

}  // namespace pc
