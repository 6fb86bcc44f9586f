// The event loop. Output never blocks: what the line does not take waits in
// the writer, and the loop sends it on as the line takes it; once it is all
// out, the newest picture follows. Keys typed while a sound plays go into the
// keyboard buffer as they come, as the keyboard's interrupt puts them there
// on the PC: once it is full, further keys are lost, so a key held down
// never queues more than the buffer holds behind a busy program. A hang-up
// is seen in every wait, and ends the program like SIGHUP.
#include "loop.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "../pc/console.h"
#include "../pc/keyboard.h"
#include "../pc/pctimer.h"
#include "caps.h"
#include "clock.h"
#include "input.h"
#include "query.h"
#include "screen.h"
#include "signals.h"
#include "sound.h"
#include "terminal.h"
#include "tty.h"
#include "writer.h"

namespace pc {

static constexpr int EXIT_STALL_MS = 200;      // what the last picture and the exit bytes wait for a line that takes nothing
static constexpr int EXIT_FLUSH_MAX_MS = 5000; // and in all for a slow line that keeps taking them
static constexpr int64_t RECHECK_NS = NS_PER_MS;

struct loop_state {
    int64_t found_nothing_ns = INT64_MIN / 2;  // when a look for keys last ended without any
    term_event events[INPUT_EVENTS_MAX];       // what one read or a silence gave, kept off the stack, which may be small
};
static loop_state L;

static int read_keys(int max_bytes);

// On a slow line a whole frame takes seconds and the questions' round trip
// tens of milliseconds: the questions go first, and the frame waits for
// their answers (FIRST_ANSWER_WAIT_MS at most), so that it already repeats.
// Keys that come meanwhile are read as in a delay.
static void ask_before_frame()
{
    std::string q;
    if (!query_ask(q)) return;
    writer_send(q.data(), q.size());
    const int64_t until = monotonic_ns() + FIRST_ANSWER_WAIT_MS * NS_PER_MS;
    while (query.state == query_state::outstanding && !tty.gone) {
        const int64_t now = monotonic_ns();
        if (now >= until) return;
        const int64_t wait = until - now;
        timespec ts = {static_cast<time_t>(wait / NS_PER_S), static_cast<long>(wait % NS_PER_S)};
        pollfd p[2] = {{tty.key_fd, POLLIN, 0}, {writer_waits() ? tty.fd : -1, POLLOUT, 0}};
        const int r = ppoll(p, 2, &ts, nullptr);
        if (r < 0 && errno != EINTR) return;
        if (r <= 0) continue;
        if (p[1].revents & POLLOUT) writer_flush();
        if (p[0].revents & POLLIN) read_keys(INPUT_READ_SIZE);
        else if (p[0].revents & (POLLHUP | POLLERR)) terminal_hung_up();
    }
}

// One picture, when the line has taken the last one: the terminal is taken
// over for the first one that shows anything; the signals held since the
// take-over go in right after it. The modes a take-over or a resume holds
// go out in the picture's own write.
// The line has taken what was sent, or what waits was only held: it goes
// out with the next write.
static bool line_free()
{
    return writer_held() || writer_flush();
}

static void present_step()
{
    terminal_follow_signals();
    if (!life.taken) {
        if (console_blank()) return;
        terminal_takeover(false);
    }
    if (line_free()) {
        if (!screen.shown.valid && query.state == query_state::wanted && !caps.linux_console && input.line_wait_ms > 0)
            ask_before_frame();
        if (line_free()) screen_present();
    }
    signals_install();
}

// What came, where it belongs. A mouse press goes into the keyboard buffer
// with the screen cell under the terminal cell it names; keys that find the
// buffer full are dropped, as on the PC. Ctrl-L is the PC's key as any other,
// and also what terminal users press when something else has written over
// the screen: the whole screen is sent again. Returns the keys and presses.
static int dispatch(const term_event* events, int n)
{
    int keys = 0;
    for (int i = 0; i < n; i++) {
        bios_key k = events[i].key;
        switch (events[i].kind) {
        case event_kind::mouse: {
            int x = 0, y = 0;
            if (!screen_cell_at(caps, k.mouse.x, k.mouse.y, &x, &y)) x = y = 0;
            k.mouse.x = static_cast<int16_t>(x);
            k.mouse.y = static_cast<int16_t>(y);
            [[fallthrough]];
        }
        case event_kind::key:
            if (k.ch == KEY_CTRL_L && k.scan == 0) terminal_repaint();
            key_queue_push(k);
            keys++;
            break;
        case event_kind::colour_reply:
        case event_kind::device_reply:
        case event_kind::cursor_report:
            if (events[i].kind == event_kind::cursor_report) terminal_cursor_report(events[i].row, events[i].col);
            switch (query_answer(events[i])) {
            case query_finding::palette_256:
                terminal_palette_256();
                present_step();
                break;
            case query_finding::repeats:
                caps.rep = true;
                break;
            case query_finding::nothing:
                break;
            }
            break;
        }
    }
    return keys;
}

static int read_keys(int max_bytes)
{
    const int n = input_read(max_bytes, L.events);
    if (n < 0) terminal_hung_up();
    return dispatch(L.events, n);
}

static int flush_lone_esc()
{
    return dispatch(L.events, input_silence(monotonic_ns(), L.events));
}

enum class ready { nothing, input, interrupted };

// One wait on the terminal until deadline_ns, or less while a lone Esc waits
// for its silence. Room on the line sends what waits, and the next picture
// once it is all out.
static ready wait_terminal(int64_t deadline_ns)
{
    const int64_t now = monotonic_ns();
    const int64_t until = std::min(deadline_ns, input_esc_due_ns(now));
    const int64_t wait = until > now ? until - now : 0;
    timespec ts = {static_cast<time_t>(wait / NS_PER_S), static_cast<long>(wait % NS_PER_S)};
    pollfd p[2] = {{tty.key_fd, POLLIN, 0}, {writer_waits() ? tty.fd : -1, POLLOUT, 0}};
    const int r = ppoll(p, 2, &ts, nullptr);
    if (r <= 0) return r < 0 ? ready::interrupted : ready::nothing;
    // A signal that came as the wait ended is followed up before any read:
    // after a stop the keys are read in the program's modes again.
    if (signal_seen.resumed || signal_seen.continued || signal_seen.resized) return ready::interrupted;
    if (p[0].revents & POLLIN) return ready::input;
    if (p[1].revents & POLLOUT) {
        if (writer_flush()) present_step();
        return ready::nothing;
    }
    terminal_hung_up();  // POLLHUP or POLLERR alone
}

// Before the terminal is taken over there is nothing to watch: a delay sleeps.
static void sleep_until(int64_t deadline_ns)
{
    const int64_t now = monotonic_ns();
    if (deadline_ns <= now) return;
    const int64_t wait = deadline_ns - now;
    timespec ts = {static_cast<time_t>(wait / NS_PER_S), static_cast<long>(wait % NS_PER_S)};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
}

// The program waits for keys and takes them as fast as they come: of a paste
// only what the buffer has room for is read (every key is a byte or more),
// and the rest waits in the terminal until there is room, so that nothing of
// it is lost.
static wake wait_for_keys(int64_t until_ns)
{
    terminal_takeover(false);
    signals_install();
    terminal_follow_signals();
    // A look for keys right after a wait that found none (the menu's key test
    // after its idle wait) would only cost a system call at every tick: keys
    // that came since are seen by the next wait, which returns on them at once.
    const int64_t now = monotonic_ns();
    if (until_ns <= now && !key_pending(&input.decoder) && now - L.found_nothing_ns < RECHECK_NS) return wake::slept;
    for (;;) {
        const ready r = wait_terminal(until_ns);
        if (r == ready::interrupted) return wake::signal;  // a signal: the caller's loop looks at what changed
        if (r == ready::nothing) {
            if (flush_lone_esc() > 0) return wake::key;
            if (monotonic_ns() >= until_ns) {
                L.found_nothing_ns = monotonic_ns();
                return wake::slept;
            }
            continue;
        }
        const int room = key_queue_room();
        if (room == 0) return wake::key;
        if (read_keys(room) > 0) return wake::key;
        if (monotonic_ns() >= until_ns) return wake::slept;
    }
}

// A sound's delay: keys are read as they come, and only a signal ends the
// wait early.
static wake wait_through(int64_t until_ns)
{
    if (!life.taken) {
        sleep_until(until_ns);
        return wake::slept;
    }
    while (monotonic_ns() < until_ns) {
        const ready r = wait_terminal(until_ns);
        if (r == ready::interrupted) return wake::signal;
        if (r == ready::nothing)
            flush_lone_esc();
        else
            read_keys(INPUT_READ_SIZE);
    }
    return wake::slept;
}

wake loop_wait(int64_t until_ns, bool for_keys)
{
    present_step();
    // The device opens on the audio thread, which starts once the screen has
    // gone out: never on the way to the first frame.
    sound_service();
    return for_keys ? wait_for_keys(until_ns) : wait_through(until_ns);
}

void loop_poll_keys()
{
    wait_for_keys(0);
}

// At the end: what waits goes out as long as the line keeps taking it (a
// slow serial line takes a frame in seconds), but a line that takes nothing
// for EXIT_STALL_MS holds the exit up no longer, nor any line past give_up_ns.
// A drain that gives up leaves the rest waiting.
static void drain(int64_t give_up_ns)
{
    int64_t stall_ends = monotonic_ns() + EXIT_STALL_MS * NS_PER_MS;
    for (;;) {
        const size_t left = writer.queue.size() - writer.sent;
        if (writer_flush()) return;
        const int64_t now = monotonic_ns();
        if (writer.queue.size() - writer.sent < left) stall_ends = now + EXIT_STALL_MS * NS_PER_MS;
        const int64_t until = std::min(stall_ends, give_up_ns);
        if (until <= now) return;
        pollfd p = {tty.fd, POLLOUT, 0};
        const int ms = static_cast<int>((until - now + NS_PER_MS - 1) / NS_PER_MS);
        if (poll(&p, 1, ms) < 0 && errno != EINTR) return;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return;
    }
}

// A run that ends while the answers are on their way reads them, rather than
// leave them to the shell as typed text: byte by byte up to the device
// attributes (the last answer) and the Linux console's cursor report (which
// also tells the mode to give back), so that whatever comes after them stays
// for the shell; keys typed before them are the program's and go with it. Past
// the patience only what has come already is read.
static void take_late_replies()
{
    if ((query.state != query_state::outstanding && !life.console_asked) || tty.gone) return;
    const bool patient = life.console_asked || query_patient(monotonic_ns());
    const int64_t until = monotonic_ns() + (patient ? EXIT_REPLY_WAIT_MS * NS_PER_MS : 0);
    while (query.state == query_state::outstanding || life.console_asked) {
        int64_t wait = until - monotonic_ns();
        if (wait < 0) wait = 0;
        timespec ts = {static_cast<time_t>(wait / NS_PER_S), static_cast<long>(wait % NS_PER_S)};
        pollfd p = {tty.key_fd, POLLIN, 0};
        const int r = ppoll(&p, 1, &ts, nullptr);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || !(p.revents & POLLIN)) break;
        uint8_t b = 0;
        if (::read(tty.key_fd, &b, 1) != 1) break;
        input.decoder.cursor_question = query_cursor_asked();
        const int n = key_feed(&input.decoder, &b, 1, L.events, INPUT_EVENTS_MAX);
        for (int i = 0; i < n; i++) {
            if (L.events[i].kind == event_kind::cursor_report) terminal_cursor_report(L.events[i].row, L.events[i].col);
            if (L.events[i].kind != event_kind::key && L.events[i].kind != event_kind::mouse) query_answer(L.events[i]);
        }
    }
    if (query.state == query_state::outstanding) query.state = query_state::done;
    life.console_asked = false;
}

void loop_finish()
{
    if (!life.taken && !life.ever_given_back && !tty.gone && !console_blank()) {
        // A run that ends before its first wait (a countdown out at once)
        // has drawn its screen all the same: the terminal is taken over now
        // to show it.
        terminal_takeover(true);
    }
    if (!life.taken) return;
    query_drop();  // no question on the way out
    // The last screen stays on the terminal, so what was drawn since the
    // last wait goes out first (unless the terminal is gone), then the exit
    // bytes; a line that takes nothing holds the exit up only briefly.
    if (!tty.gone) {
        const int64_t deadline = monotonic_ns() + EXIT_FLUSH_MAX_MS * NS_PER_MS;
        if (!writer_held()) drain(deadline);
        if (writer_held() || !writer_waits()) {
            present_step();
            drain(deadline);
        }
        take_late_replies();
        // A line that did not take the picture gets the exit bytes in its
        // place, so that it is sane whenever it moves again; they are those
        // of the newest size.
        if (writer_waits()) {
            terminal_follow_signals();
            writer_drop_picture();
        }
        writer_send_reset();
        drain(deadline);
    }
    terminal_give_back();
}

}  // namespace pc
