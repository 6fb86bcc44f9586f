// Taking the terminal over and giving it back, on every way out: normal exit,
// pc::exit, every signal that ends the process (the keyboard's, SIGTERM,
// SIGHUP, SIGPIPE, a crash ...), and hang-up.
#include "terminal.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../pc/lifecycle.h"
#include "caps.h"
#include "input.h"
#include "job.h"
#include "query.h"
#include "screen.h"
#include "signals.h"
#include "tty.h"
#include "writer.h"

namespace pc {

terminal_life life;

// What the terminal is set to while the program runs, at take-over and
// again after a stop: the modes that decide where text lands reset, autowrap
// off (takeover_bytes), the mouse reported, and the Linux console in UTF-8
// mode. They wait for the picture that follows them and go out in its write.
static void send_running_modes()
{
    char bytes[32];
    writer_hold(bytes, static_cast<size_t>(takeover_bytes(bytes, sizeof bytes)));
    if (caps.mouse) writer_hold(MOUSE_ON_BYTES, sizeof MOUSE_ON_BYTES - 1);
    if (caps.console != console_mode::none) writer_hold(CONSOLE_UTF8_BYTES, sizeof CONSOLE_UTF8_BYTES - 1);
}

// The Linux console's output mode cannot be read, but shows in how far a
// character of two UTF-8 bytes moves the cursor: one cell in UTF-8 mode, two
// in 8-bit mode. So before it is put into UTF-8 mode, the console draws é
// at the start of a row and answers where the cursor went; the first frame
// overwrites it. Row 2, since a report from row 1 and column 2 or 3 reads as
// F3 with a modifier.
static constexpr int PROBE_ROW = 2;
static constexpr char CONSOLE_PROBE[] = "\x1b[2;1H\xc3\xa9\x1b[6n";
static constexpr int PROBE_COL_UTF8 = 2, PROBE_COL_8BIT = 3;

static void ask_console_mode()
{
    if (caps.console == console_mode::none) return;
    writer_hold(CONSOLE_PROBE, sizeof CONSOLE_PROBE - 1);
    life.console_asked = true;
}

void terminal_cursor_report(int row, int col)
{
    if (!life.console_asked || row != PROBE_ROW || (col != PROBE_COL_UTF8 && col != PROBE_COL_8BIT)) return;
    life.console_asked = false;
    caps.console = col == PROBE_COL_UTF8 ? console_mode::utf8 : console_mode::eight_bit;
    writer_prepare_reset(caps, screen.shown.shape_set);
}

static void let_go()
{
    tty_close();
    writer_clear();
}

// A run that only shows its last screen on the way out keeps its own exit
// code when there is nowhere to show it.
static void refuse(const std::string& problem, bool quietly)
{
    let_go();
    if (quietly) return;
    std::fprintf(stderr, "%s: no usable terminal: %s\n", program_name(), problem.c_str());
    pc::exit(EXIT_NO_MENU);
}

void terminal_takeover(bool quietly)
{
    if (life.taken) return;
    const char* term = std::getenv("TERM");
    if (!term || !*term) return refuse("TERM is not set", quietly);
    if (std::strcmp(term, "dumb") == 0) return refuse("TERM is \"dumb\"", quietly);
    const std::string problem = tty_open();
    if (!problem.empty()) return refuse(problem, quietly);
    // Started in the background, the program touches the terminal only once
    // it is in the foreground; the shell may have set other modes meanwhile.
    const foreground fg = tty.controlling ? job_to_foreground(tty.fd) : foreground::already;
    if (fg == foreground::never)
        return refuse("the terminal belongs to another job, and this one cannot stop to wait for it", quietly);
    if (fg == foreground::after_stop && !tty_read_modes()) return refuse("the terminal went away", quietly);
    int cols = 0, rows = 0;
    tty_size(&cols, &rows);
    const int kbmode = tty_console_kbmode();
    caps_read(term, kbmode, cols, rows);
    query_plan(caps_ask_palette() && tty_reads_replies(), caps_ask_repeat() && tty_reads_replies());
    const bool can_stop = tty.controlling && job_can_stop();
    tty_make_running_modes(can_stop);
    writer_prepare_reset(caps, screen.shown.shape_set);
    signals_hold(can_stop);
    tty_set_running();
    life.taken = true;
    if (!life.exit_hook_set) {
        std::atexit(platform_shutdown);
        life.exit_hook_set = true;
    }
    ask_console_mode();
    send_running_modes();
    screen_reset();
    input_reset(tty_line_wait_ms(kbmode != NOT_A_CONSOLE), caps_esc_delay_ms());
}

void terminal_give_back()
{
    life.taken = false;
    life.ever_given_back = true;
    life.console_asked = false;
    tty_set_saved();
    signals_remove();
    let_go();
    screen.marks = NOTHING_SHOWN;
}

void terminal_abandon()
{
    if (!life.taken) return;
    writer_put_reset();
    terminal_give_back();
}

// After the program's own stop the terminal was the shell's: modes, the
// running bytes and the screen are sent again. A SIGCONT alone changes
// nothing, unless the terminal's modes are no longer the program's (a stop
// by SIGSTOP, which no handler sees, while a shell took the terminal).
void terminal_follow_signals()
{
    if (signal_seen.resumed || signal_seen.continued) {
        const bool stopped = signal_seen.resumed;
        signal_seen.resumed = 0;
        signal_seen.continued = 0;
        if (life.taken && (stopped || tty_modes_changed())) {
            tty_set_running();
            // The rest of a picture cut short is of no use: the screen is
            // sent whole again, after CAN has ended the sequence it cut.
            writer_restart();
            send_running_modes();  // the shell may have changed them meanwhile
            screen_resend();
            writer_prepare_reset(caps, screen.shown.shape_set);
        }
    }
    if (signal_seen.resized) {
        signal_seen.resized = 0;
        if (life.taken) {
            int cols = 0, rows = 0;
            tty_size(&cols, &rows);
            caps_resize(cols, rows);
            screen_forget();
            writer_prepare_reset(caps, screen.shown.shape_set);
        }
    }
}

// Something else wrote over the screen (kernel messages, line noise, a
// program in the background): neither the cells nor the modes can be
// trusted. The modes go out again and then the whole screen, behind what
// the writer holds, which ends where a sequence ends; the cursor keeps the
// shape it was given, so going back to the underline still sends it.
void terminal_repaint()
{
    if (!life.taken) return;
    send_running_modes();
    screen_forget();
}

void terminal_palette_256()
{
    if (caps.colors != colour_mode::ansi16) return;
    caps.colors = colour_mode::cube256;
    writer_prepare_reset(caps, screen.shown.shape_set);
    screen_resend();
}

void terminal_mode_reset()
{
    if (!life.taken) return;
    writer_send(MODE_RESET_TEXT, sizeof MODE_RESET_TEXT - 1);
    screen_forget();
}

void terminal_hung_up()
{
    tty.gone = true;
    platform_shutdown();
    std::signal(SIGHUP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGHUP);
    _exit(128 + SIGHUP);
}

}  // namespace pc
