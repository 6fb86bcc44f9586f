// Reading the terminal. An Esc alone is a key only after a silence, since it
// also begins every sequence the terminal sends for a key.
#include "input.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "clock.h"
#include "query.h"
#include "tty.h"

namespace pc {

input_state input;

void input_reset(int line_wait_ms, int esc_delay_ms)
{
    key_decoder_init(&input.decoder);
    input.line_wait_ms = line_wait_ms;
    input.esc_delay_ms = esc_delay_ms;
}

// On a terminal that is not the controlling one the keyboard's signal keys
// arrive as bytes: Ctrl-C ends the program as SIGINT does, Ctrl-\ as SIGQUIT
// (with the terminal's own choice of keys, when it had them on).
static void raise_keyboard_signals(const uint8_t* in, ssize_t n)
{
    if (!(tty.saved.c_lflag & ISIG)) return;
    for (ssize_t i = 0; i < n; i++) {
        if (in[i] == _POSIX_VDISABLE) continue;
        if (in[i] == tty.saved.c_cc[VINTR]) raise(SIGINT);
        if (in[i] == tty.saved.c_cc[VQUIT]) raise(SIGQUIT);
    }
}

int input_read(int max_bytes, term_event* out)
{
    uint8_t in[INPUT_READ_SIZE];
    const ssize_t got = ::read(tty.key_fd, in, static_cast<size_t>(max_bytes < INPUT_READ_SIZE ? max_bytes : INPUT_READ_SIZE));
    if (got == 0) return tty_keys_hung_up() ? -1 : 0;
    if (got < 0) return errno == EINTR || errno == EAGAIN ? 0 : -1;  // EIO: the terminal was hung up
    if (!tty.controlling) raise_keyboard_signals(in, got);
    const int64_t now = monotonic_ns();
    // What waited past an Esc's silence did so only as the beginning of a
    // reply: bytes that do not go on with one find it a key (or keys) of its
    // own, as at any other time (Esc, then Enter).
    input.decoder.cursor_question = query_cursor_asked();
    int n = 0;
    if (key_waiting(&input.decoder) == key_wait::key && key_may_be_reply(&input.decoder) &&
        now - input.last_ns >= query_esc_wait_ns(now, key_wait::key, false, input.line_wait_ms, input.esc_delay_ms) &&
        !key_reply_goes_on(&input.decoder, in[0]))
        n = key_timeout(&input.decoder, out, INPUT_EVENTS_MAX);
    input.last_ns = now;
    return n + key_feed(&input.decoder, in, static_cast<int>(got), out + n, INPUT_EVENTS_MAX - n);
}

int64_t input_esc_due_ns(int64_t now_ns)
{
    const key_wait what = key_waiting(&input.decoder);
    if (what == key_wait::none) return INT64_MAX;
    return input.last_ns + query_esc_wait_ns(now_ns, what, key_may_be_reply(&input.decoder), input.line_wait_ms,
                                             input.esc_delay_ms);
}

int input_silence(int64_t now_ns, term_event* out)
{
    if (now_ns < input_esc_due_ns(now_ns)) return 0;
    return key_timeout(&input.decoder, out, INPUT_EVENTS_MAX);
}

}  // namespace pc
