// The text console over the emulated video buffer. Drawing only changes
// memory; the keyboard is read through the BIOS keyboard buffer, which the
// host fills while the program waits.
#include "console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host.h"
#include "keyboard.h"
#include "pctimer.h"
#include "wait.h"

namespace pc {

cell video[SCREEN_ROWS][SCREEN_COLS] = {};
int win_left = 1, win_top = 1, win_right = SCREEN_COLS, win_bottom = SCREEN_ROWS;
int cur_x = 1, cur_y = 1;
uint8_t text_attr = STARTUP_ATTR;
uint8_t startup_attr = STARTUP_ATTR;
uint32_t video_generation = 0;
int bell_pending = 0;
int reader_x = 0, reader_y = 0;
cursor_shape cursor_mode = cursor_shape::underline;
bool display_enabled = true;

static constexpr uint8_t BS = 8, LF = 10, CR = 13;

static void blank_rows(int top, int bottom, int left, int right)
{
    for (int y = top; y <= bottom; y++)
        for (int x = left; x <= right; x++)
            video[y - 1][x - 1] = cell{' ', text_attr};
}

// Rare, and kept out of write_byte so that the common path stays short.
[[gnu::cold, gnu::noinline]] static void scroll_window_up()
{
    for (int y = win_top; y < win_bottom; y++)
        std::memcpy(&video[y - 1][win_left - 1], &video[y][win_left - 1],
                    sizeof(cell) * static_cast<size_t>(win_right - win_left + 1));
    blank_rows(win_bottom, win_bottom, win_left, win_right);
}

// One byte through the console's write rules; the cursor never rests outside
// the window afterwards. A glyph inside the window's row, by far the most
// common byte, takes the short way.
static inline void write_byte(uint8_t b)
{
    if (b > CR || (b != BELL && b != BS && b != LF && b != CR)) {
        video[cur_y - 1][cur_x - 1] = cell{b, text_attr};
        if (++cur_x <= win_right) return;
        cur_x = win_left;
        cur_y++;
    } else if (b == BELL) {
        // The terminal's bell is the nearest thing to the PC's beep; it goes
        // out with the next update so that it never splits an escape sequence.
        bell_pending++;
        return;
    } else if (b == BS) {
        if (cur_x > win_left) cur_x--;
        return;
    } else if (b == LF) {
        cur_y++;
    } else {
        cur_x = win_left;
        return;
    }
    if (cur_y > win_bottom) {
        scroll_window_up();
        cur_y = win_bottom;
    }
}

static void write_bytes(const char* s, size_t n)
{
    for (size_t i = 0; i < n; i++) write_byte(static_cast<uint8_t>(s[i]));
    video_generation++;
}

void window(int left, int top, int right, int bottom)
{
    if (left < 1 || left > right || right > SCREEN_COLS) return;
    if (top < 1 || top > bottom || bottom > SCREEN_ROWS) return;
    win_left = left;
    win_top = top;
    win_right = right;
    win_bottom = bottom;
    cur_x = left;
    cur_y = top;
    video_generation++;
}

void gotoxy(int x, int y)
{
    // Unsigned, so that one comparison rules out both sides.
    if (static_cast<unsigned>(x - 1) > static_cast<unsigned>(win_right - win_left) ||
        static_cast<unsigned>(y - 1) > static_cast<unsigned>(win_bottom - win_top))
        return;
    cur_x = win_left + x - 1;
    cur_y = win_top + y - 1;
    video_generation++;
}

void clrscr()
{
    blank_rows(win_top, win_bottom, win_left, win_right);
    cur_x = win_left;
    cur_y = win_top;
    video_generation++;
}

void clreol()
{
    blank_rows(cur_y, cur_y, cur_x, win_right);
    video_generation++;
}

void textcolor(int color)
{
    text_attr = static_cast<uint8_t>((text_attr & ATTR_BG) | (color & (ATTR_BLINK | ATTR_FG)));
}

void textbackground(int color)
{
    text_attr = static_cast<uint8_t>((text_attr & (ATTR_BLINK | ATTR_FG)) |
                                     ((static_cast<unsigned>(color) << ATTR_BG_SHIFT) & ATTR_BG));
}

void textmode(int mode)
{
    (void)mode;  // only 80x25 colour text exists here
    win_left = 1;
    win_top = 1;
    win_right = SCREEN_COLS;
    win_bottom = SCREEN_ROWS;
    text_attr = startup_attr;
    video_generation++;
}

// Formatted on the stack, or again on the heap when longer; out of line, so
// that its buffer costs nothing to the plain conversions.
[[gnu::noinline]] static int write_formatted(const char* fmt, va_list ap)
{
    va_list again;
    va_copy(again, ap);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, fmt, ap);
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        write_bytes(small, static_cast<size_t>(n));
    } else if (n >= 0) {
        char* big = new char[static_cast<size_t>(n) + 1];
        std::vsnprintf(big, static_cast<size_t>(n) + 1, fmt, again);
        write_bytes(big, static_cast<size_t>(n));
        delete[] big;
    }
    va_end(again);
    return n;
}

// Its only array is the argument list, which nothing indexes: the stack
// guard would cost every cell the toolkit draws.
__attribute__((no_stack_protector)) int cprintf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // The toolkit writes its frames one "%c" at a time: the two plain
    // conversions skip the formatter, which would cost the first frame.
    int n = 1;
    if (fmt[0] == '%' && fmt[1] == 'c' && fmt[2] == '\0') {
        write_byte(static_cast<uint8_t>(va_arg(ap, int)));
        video_generation++;
    } else if (fmt[0] == '%' && fmt[1] == 's' && fmt[2] == '\0') {
        const char* s = va_arg(ap, const char*);
        n = static_cast<int>(std::strlen(s));
        write_bytes(s, static_cast<size_t>(n));
    } else {
        n = write_formatted(fmt, ap);
    }
    va_end(ap);
    return n;
}

int cputs(const char* s)
{
    write_bytes(s, std::strlen(s));
    return 0;
}

int putch(int c)
{
    char b = static_cast<char>(c);
    write_bytes(&b, 1);
    return c & 0xFF;
}

int wherex()
{
    return cur_x - win_left + 1;
}

int wherey()
{
    return cur_y - win_top + 1;
}

// Power-on screen: blanks in the start-up attribute.
[[maybe_unused]] static const bool video_powered_on = (console_reset(), true);

int getch()
{
    host_takeover();
    while (key_queue_len() == 0) wait_until(INT64_MAX, true);
    return key_queue_pop();
}

// A look at the keyboard is where the program sees time pass: the ticks due
// by now run first.
int kbhit()
{
    host_takeover();
    tick_poll();
    if (key_queue_len() == 0) host_poll_keys();
    return key_queue_len() > 0;
}

void console_reset()
{
    text_attr = startup_attr;
    win_left = 1;
    win_top = 1;
    win_right = SCREEN_COLS;
    win_bottom = SCREEN_ROWS;
    blank_rows(1, SCREEN_ROWS, 1, SCREEN_COLS);
    cur_x = 1;
    cur_y = 1;
    reader_x = 0;
    reader_y = 0;
    video_generation++;
}

bool console_blank()
{
    if (cur_x != 1 || cur_y != 1 || bell_pending > 0) return false;
    for (const auto& row : video)
        for (const cell& c : row)
            if (c.ch != ' ' || c.attr != STARTUP_ATTR) return false;
    return true;
}

}  // namespace pc
