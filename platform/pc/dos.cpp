// DOS and BIOS services: the C library's generator, clock text and command
// interpreter of the PC replaced by exact equivalents, and the video BIOS.
#include "dos.h"

#include <cstdio>
#include <ctime>

#include "console.h"
#include "host.h"
#include "pctimer.h"

namespace pc {

uint32_t rand_state = 1;

int rand()
{
    rand_state = rand_state * 22695477u + 1u;
    return static_cast<int>((rand_state >> 16) & 0x7FFF);
}

// A read of the clock is where the program sees time pass: the ticks due by
// now run first. The PC's 32-bit time would run out in January 2038, while
// machines that boot into a menu run for decades: the time is kept in 64 bits.
int64_t time(int64_t* t)
{
    tick_poll();
    const int64_t now = host_time_s();
    if (t) *t = now;
    return now;
}

char* ctime(const int64_t* t)
{
    static const char* const day_names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static char text[26] = "";
    const time_t when = static_cast<time_t>(*t);
    tm local{};
    if (!localtime_r(&when, &local)) return nullptr;
    // The day of month is zero-padded, unlike the C library's text. The text
    // is 25 characters up to the year 9999; a later year is cut.
    char work[64];
    std::snprintf(work, sizeof work, "%s %s %02d %02d:%02d:%02d %4d\n", day_names[local.tm_wday % 7],
                  month_names[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec, local.tm_year + 1900);
    std::snprintf(text, sizeof text, "%.25s", work);
    return text;
}

int int86(int intno, REGS* in, REGS* out)
{
    REGS r = *in;
    if (intno == INT_VIDEO && r.h.ah == VIDEO_SET_CURSOR) {
        if (r.h.ch & CURSOR_START_HIDDEN)
            cursor_mode = cursor_shape::hidden;
        else if (r.h.ch == CURSOR_UNDERLINE_START && r.h.cl == CURSOR_UNDERLINE_END)
            cursor_mode = cursor_shape::underline;
        else
            cursor_mode = cursor_shape::block;
    } else if (intno == INT_VIDEO && r.h.ah == VIDEO_ALT_SELECT && r.h.bl == ALT_REFRESH_CONTROL) {
        if (r.h.al == REFRESH_OFF) {
            display_enabled = false;
            r.h.al = ALT_FUNCTION_SUPPORTED;
        } else if (r.h.al == REFRESH_ON) {
            // The frame drawn while blank appears whole with the next update
            // (the program's next wait, or its end), together with whatever
            // the program draws on it before then.
            display_enabled = true;
            r.h.al = ALT_FUNCTION_SUPPORTED;
        }
    }
    *out = r;
    return r.x.ax;
}

static bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Matches word at s ignoring ASCII case; returns the position behind it or null.
static const char* skip_word(const char* s, const char* word)
{
    for (; *word; s++, word++) {
        char c = *s;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != *word) return nullptr;
    }
    return s;
}

static bool is_mode_co80(const char* s)
{
    while (is_blank(*s)) s++;
    s = skip_word(s, "mode");
    if (!s || !is_blank(*s)) return false;
    while (is_blank(*s)) s++;
    s = skip_word(s, "co80");
    if (!s) return false;
    while (is_blank(*s)) s++;
    return *s == '\0';
}

// No command interpreter is started: running whatever an environment variable
// names is not something a menu should do. The one command the program uses,
// the mode switch, is carried out here.
int system(const char* command)
{
    if (!command || !is_mode_co80(command)) return -1;
    // Setting a video mode brings back the default cursor and the refresh.
    console_reset();
    cursor_mode = cursor_shape::underline;
    display_enabled = true;
    host_mode_reset();
    return 0;
}

}  // namespace pc
