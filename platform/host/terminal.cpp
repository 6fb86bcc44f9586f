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
#include "query.h"
#include "screen.h"
#include "signals.h"
#include "tty.h"
#include "writer.h"

namespace pc {

terminal_life life;

// What the terminal is set to while the program runs, at take-over and
// again after a stop: the modes that decide where text lands reset, autowrap
// off (takeover_bytes), and the mouse reported.
static void send_running_modes()
{
    char bytes[32];
    writer_send(bytes, static_cast<size_t>(takeover_bytes(bytes, sizeof bytes)));
    if (caps.mouse) writer_send(MOUSE_ON_BYTES, sizeof MOUSE_ON_BYTES - 1);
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
    int cols = 0, rows = 0;
    tty_size(&cols, &rows);
    caps_read(term, tty_console_kbmode(), cols, rows);
    query_plan(caps_ask_palette(), caps_ask_repeat());
    tty_make_running_modes();
    writer_prepare_reset(caps, screen.shown.shape_set);
    signals_hold();
    tty_set_running();
    life.taken = true;
    if (!life.exit_hook_set) {
        std::atexit(platform_shutdown);
        life.exit_hook_set = true;
    }
    send_running_modes();
    screen_reset();
    input_reset();
}

void terminal_give_back()
{
    life.taken = false;
    life.ever_given_back = true;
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

void terminal_follow_signals()
{
    if (signal_seen.resumed) {
        signal_seen.resumed = 0;
        if (life.taken) {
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
