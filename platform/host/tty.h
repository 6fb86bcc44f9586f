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

std::string tty_open();                        // the terminal found and opened, keys readable, its modes read; else what is wrong
void tty_close();                              // let go: closed when opened here
bool tty_read_modes();                         // the modes as they are now taken for those found
bool tty_reads_replies();                      // what the terminal answers can be read: keys come from the screen's terminal
void tty_make_running_modes(bool can_stop);    // running from saved: keys one at a time, no echo, no translation; Ctrl-Z a key where no stop could be resumed
void tty_set_running();                        // the running modes in force
void tty_set_saved();                          // async-signal-safe: the modes back as they were found
bool tty_modes_changed();                      // the modes in force are not the running ones: someone else set the terminal meanwhile
bool tty_keys_hung_up();                       // the line keys come from has hung up (a read of nothing is no key)
void tty_size(int* cols, int* rows);           // the size the terminal reports; 0 for what it does not
int tty_console_kbmode();                      // the Linux console's keyboard mode; NOT_A_CONSOLE elsewhere
int tty_line_wait_ms(bool console);            // how long the rest of a key's sequence may take on this line (console: the Linux console); 0 on a fast one
int line_wait_ms(int baud, bool pty, bool console);  // the same for a line of that speed (0 unknown) and kind
ssize_t tty_write_now(const char* p, size_t n);  // async-signal-safe: one write that never waits
void tty_drop_output();                        // async-signal-safe: what the terminal has not sent on yet thrown away

constexpr int NOT_A_CONSOLE = -1;              // tty_console_kbmode of a terminal that is no Linux console

}  // namespace pc
