// Output that never blocks: a line that stops taking bytes (flow control, a
// pty nobody reads) must not stop the countdown or the signals. What the
// terminal has not taken yet waits here; the loop sends it on as the line
// takes it. And the bytes that give the terminal back, ready for any way out.
#pragma once
#include <csignal>
#include <cstddef>
#include <string>

#include "scanout.h"

namespace pc {

struct writer_state {
    std::string queue;                         // bytes not taken yet, from sent on
    size_t sent = 0;
    volatile sig_atomic_t cut = 0;             // bytes wait: the terminal may be inside a sequence
    bool held = false;                         // what waits was only held, no write has tried it yet
    // The exit bytes, prepared outside the signal handlers so that they only
    // write them. Two buffers: a change prepares the other one and then
    // switches, so a handler never sees half a string.
    char reset_text[2][96] = {};
    int reset_len[2] = {0, 0};
    volatile sig_atomic_t reset_index = 0;
};

extern writer_state writer;

bool writer_waits();                           // bytes wait for the line
bool writer_flush();                           // what the line takes now sent; true when nothing is left
void writer_send(const char* p, size_t n);     // queued behind what waits, and sent as far as the line takes it
void writer_hold(const char* p, size_t n);     // queued without a write: it goes out with the next bytes sent
bool writer_held();                            // held bytes wait, and the line has refused nothing
void writer_restart();                         // what waits replaced by CAN: the rest of a picture cut short is of no use
void writer_clear();                           // everything dropped (the terminal let go)
void writer_prepare_reset(const term_caps& c, bool shape_set);  // the exit bytes for this terminal
void writer_drop_picture();                    // what the line has not taken thrown away, in the terminal too, and CAN queued
void writer_send_reset();                      // the exit bytes queued like any output
void writer_put_reset();                       // async-signal-safe: the exit bytes without waiting (CAN first when a picture was cut), room made for them on a full line

}  // namespace pc
