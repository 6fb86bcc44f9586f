// The picture. Only the loop asks for one, whenever the program waits and
// the line has taken the last one.
#include "screen.h"

#include "../pc/console.h"
#include "caps.h"
#include "query.h"
#include "writer.h"

namespace pc {

terminal_screen screen;

static constexpr int MAX_BELLS = 4;            // more in one picture only make one long noise
static constexpr size_t WHOLE_FRAME_BYTES = 8192;  // room for a whole frame in every mode

bool screen_moved(const scan_state& st, const shown_marks& m)
{
    return !st.valid || m.generation != video_generation || m.x != cur_x || m.y != cur_y || m.cursor != cursor_mode ||
           m.reader_x != reader_x || m.reader_y != reader_y;
}

// The picture, then the hidden cursor where a screen reader should look.
void show_screen(scan_state* st, shown_marks* m, const term_caps& c, std::string& out)
{
    // A whole frame is built in one block, not grown from nothing.
    if (!st->valid) out.reserve(WHOLE_FRAME_BYTES);
    scanout(st, video, cur_x, cur_y, cursor_mode, c, out);
    if (reader_x > 0) scan_park(st, reader_x, reader_y, c, out);
    *m = shown_marks{video_generation, cur_x, cur_y, cursor_mode, reader_x, reader_y};
}

void screen_present()
{
    std::string out;
    if (display_enabled && screen_moved(screen.shown, screen.marks)) {
        const bool shape_set = screen.shown.shape_set;
        show_screen(&screen.shown, &screen.marks, caps, out);
        if (screen.shown.shape_set != shape_set) writer_prepare_reset(caps, screen.shown.shape_set);  // the exit now gives the shape back
    }
    // Bells go out after the picture, never inside an escape sequence.
    for (int i = 0; i < bell_pending && i < MAX_BELLS; i++) out += '\a';
    bell_pending = 0;
    // Asked only after a whole frame, in the same write, so the first one
    // never waits (a slow line asks before it: loop.cpp). The REP probe drew
    // on the picture: those cells go again at once, after it.
    const bool probe = query.repeat;
    if (screen.shown.valid && display_enabled && query_ask(out) && probe) {
        scan_forget(&screen.shown, REPEAT_PROBE_ROW, REPEAT_PROBE_COLS, caps);
        show_screen(&screen.shown, &screen.marks, caps, out);
    }
    if (!out.empty()) writer_send(out.data(), out.size());
}

void screen_forget()
{
    const bool shape_set = screen.shown.shape_set;
    scan_state_reset(&screen.shown);
    screen.shown.shape_set = shape_set;
}

void screen_resend()
{
    scan_state_reset(&screen.shown);
}

void screen_reset()
{
    scan_state_reset(&screen.shown);
    screen.marks = NOTHING_SHOWN;
}

}  // namespace pc
