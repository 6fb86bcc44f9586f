// The non-blocking writer. No new picture is made while output waits, so
// pictures that could not go out merge into the next one, the difference to
// the newest screen.
#include "writer.h"

#include <cerrno>

#include "tty.h"

namespace pc {

writer_state writer;

static constexpr char CANCEL = 0x18;           // CAN: ends an escape sequence cut short

bool writer_waits()
{
    return writer.sent < writer.queue.size();
}

bool writer_flush()
{
    writer.held = false;
    while (writer_waits() && tty.fd >= 0) {
        const ssize_t w = tty_write_now(writer.queue.data() + writer.sent, writer.queue.size() - writer.sent);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;
            writer.sent = writer.queue.size();  // the terminal is gone; the next read reports the hang-up
            break;
        }
        writer.sent += static_cast<size_t>(w);
    }
    if (!writer_waits()) {
        writer.queue.clear();
        writer.sent = 0;
    }
    writer.cut = writer_waits();
    return !writer_waits();
}

void writer_send(const char* p, size_t n)
{
    if (tty.fd < 0) return;
    writer.queue.append(p, n);
    writer_flush();
}

void writer_hold(const char* p, size_t n)
{
    if (tty.fd < 0) return;
    if (!writer_waits()) writer.held = true;
    writer.queue.append(p, n);
}

bool writer_held()
{
    return writer.held && writer_waits();
}

void writer_restart()
{
    if (!writer_waits()) return;
    if (writer.held) {
        writer_clear();  // never tried, so nothing was cut
        return;
    }
    writer.queue.assign(1, CANCEL);
    writer.sent = 0;
}

void writer_clear()
{
    writer.queue.clear();
    writer.sent = 0;
    writer.cut = 0;
    writer.held = false;
}

void writer_prepare_reset(const term_caps& c, bool shape_set)
{
    const int next = 1 - writer.reset_index;
    char* text = writer.reset_text[next];
    const int size = static_cast<int>(sizeof writer.reset_text[next]);
    const int n = exit_bytes(c, shape_set, text, size);
    writer.reset_len[next] = n > 0 && n < size ? n : 0;
    writer.reset_index = next;
}

void writer_send_reset()
{
    const int i = writer.reset_index;
    writer_send(writer.reset_text[i], static_cast<size_t>(writer.reset_len[i]));
}

// A line that has not taken the last picture must still end up sane once it
// moves again: what it has not taken is of no use, in the terminal's own
// buffer too, which is flushed to make room; the terminal may then have
// stopped anywhere inside a sequence, which CAN ends.
void writer_drop_picture()
{
    tty_drop_output();
    writer.queue.assign(1, CANCEL);
    writer.sent = 0;
    writer_flush();
}

static bool put_reset_once(int i)
{
    if (writer.cut && tty_write_now(&CANCEL, 1) != 1) return false;
    const auto n = static_cast<size_t>(writer.reset_len[i]);
    return tty_write_now(writer.reset_text[i], n) == static_cast<ssize_t>(n);
}

// Without waiting: when the line does not take the exit bytes whole, what
// it holds is thrown away and they are written again behind CAN.
void writer_put_reset()
{
    const int i = writer.reset_index;
    if (tty.fd < 0 || writer.reset_len[i] <= 0) return;
    if (put_reset_once(i)) return;
    tty_drop_output();
    writer.cut = 1;
    put_reset_once(i);
}

}  // namespace pc
