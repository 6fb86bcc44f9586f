// The terminal's questions. Many terminals that have the 256-colour palette
// do not say so in TERM (xterm's own default TERM=xterm among them), and
// their 16 ANSI colours are a theme's, nothing like the PC's; and whether a
// terminal repeats a glyph on REP (ESC [ n b) no name says. So the terminal
// is asked, together: a glyph drawn and repeated where the picture covers it
// again and the cursor's position after it (the column shows whether the
// repeat happened); the colour of index 255 (a terminal answers only for an
// entry it has); then the primary device attributes, which every terminal
// answers, as the fence: a colour or the right column before that answer
// means the terminal has it. Nothing waits for the answers, which come in
// among the keys as replies, except on a slow line before the first frame,
// which then already repeats.
#pragma once
#include <cstdint>
#include <string>

#include "decoder.h"

namespace pc {

enum class query_state {
    none,                                      // nothing to ask: the environment decided
    wanted,                                    // to be asked once a whole frame is out
    outstanding,                               // asked; the device attributes have not come
    done,
};

struct palette_query {
    query_state state = query_state::none;
    int64_t sent_ns = 0;
    bool palette = false;                      // the palette is asked
    bool repeat = false;                       // REP is tried; cleared at the cursor's answer
};

extern palette_query query;

enum class query_finding { nothing, palette_256, repeats };

constexpr int EXIT_REPLY_WAIT_MS = 100;        // longest wait for the answers on the way out
constexpr int FIRST_ANSWER_WAIT_MS = 500;      // longest wait on a slow line before the first frame
constexpr int REPEAT_PROBE_ROW = 1;            // the terminal row the REP probe draws on, from column 1
constexpr int REPEAT_PROBE_COLS = 19;          // the cells it draws (and erases again)

void query_plan(bool palette, bool repeat);    // at take-over: what to ask
bool query_ask(std::string& out);              // the questions appended to out, when wanted; true when they were
query_finding query_answer(const term_event& reply);  // a reply came: what it shows
bool query_cursor_asked();                     // the cursor's position is asked and has not come: CSI row ; col R is its answer
bool query_patient(int64_t now_ns);            // asked lately enough that the answers may still come
int64_t query_esc_wait_ns(int64_t now_ns, key_wait what, bool may_be_reply, int line_wait_ms, int esc_delay_ms);  // how long what is pending (an Esc, a sequence under way) waits for what may follow it now, on that line, with ESCDELAY's (-1 none)
void query_drop();                             // at the end: nothing more is asked

}  // namespace pc
