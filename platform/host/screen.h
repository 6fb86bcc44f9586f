// The terminal's picture of the PC's screen: what it shows now, and the
// scan-out of the video memory into the writer.
#pragma once
#include <cstdint>
#include <string>

#include "scanout.h"

namespace pc {

constexpr char MODE_RESET_TEXT[] = "\x1b[0m\x1b[H\x1b[2J";  // what the mode command sends: attributes off, screen cleared

// What the screen showed at the last picture, to skip the scan-out when nothing moved.
struct shown_marks { uint32_t generation; int x, y; cursor_shape cursor; int reader_x, reader_y; };
constexpr shown_marks NOTHING_SHOWN = {0, 0, 0, cursor_shape::unknown, 0, 0};

struct terminal_screen {
    scan_state shown = {};
    shown_marks marks = NOTHING_SHOWN;
};

extern terminal_screen screen;

bool screen_moved(const scan_state& st, const shown_marks& m);  // the screen changed since the picture m marks (or st was never drawn)
void show_screen(scan_state* st, shown_marks* m, const term_caps& c, std::string& out);  // the scan-out, the reader's cursor parked, m marked
void screen_present();                         // the picture: what changed, unless the display is off, and the bells; after a whole frame the palette question
void screen_forget();                          // the terminal's contents unknown; the cursor shape it was given it keeps
void screen_resend();                          // everything sent again: the terminal's modes may have changed
void screen_reset();                           // nothing shown yet, as at take-over

}  // namespace pc
