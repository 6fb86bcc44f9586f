// The terminal's capabilities from TERM, COLORTERM, NO_COLOR, the locale,
// MENU_NOMOUSE, MENU_SCREENREADER, STY, LINES, COLUMNS and ESCDELAY, and the Linux
// console's keyboard mode.
#include "caps.h"

#include <linux/kd.h>

#include <cstdlib>
#include <cstring>

#include "../pc/escape.h"
#include "tty.h"

namespace pc {

term_caps caps = {true, colour_mode::ansi16, false, SCREEN_COLS, SCREEN_ROWS};

static constexpr int VT100_ROWS = 24;          // a terminal that tells no size: the VT100 family's height
static constexpr int SIZE_MAX_CELLS = 9999;    // LINES or COLUMNS beyond this are no size

// LINES or COLUMNS as a size, or fallback when unset or no number.
static int size_from_env(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    if (!v || *v < '1' || *v > '9') return fallback;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    return *end == '\0' && n <= SIZE_MAX_CELLS ? static_cast<int>(n) : fallback;
}

// Serial lines and gettys report a size of 0x0: the size is then what LINES
// and COLUMNS say, else 80x24, the VT100 family's; on a terminal of 25 rows
// or more that only costs the first row, which holds nothing but shade.
void caps_resize(int cols, int rows)
{
    caps.cols = cols > 0 ? cols : size_from_env("COLUMNS", SCREEN_COLS);
    caps.rows = rows > 0 ? rows : size_from_env("LINES", VT100_ROWS);
}

static bool starts_with(const char* s, const char* prefix)
{
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// Terminals whose TERM says they report the mouse as xterm does (presses
// in the SGR form), Debian's among them. DEC's own terminals (vt100, vt220
// ...) and the rest get no request they might take for something else. The
// Linux console reports presses when gpm runs and ignores the request when
// it does not.
static bool mouse_understood(const char* term)
{
    static const char* const families[] = {"xterm", "screen", "tmux", "rxvt", "linux", "putty", "alacritty", "foot",
                                           "kitty", "konsole", "gnome", "vte", "wezterm", "mintty", "iterm", "contour",
                                           "st-", "ms-terminal", "mlterm", "terminology"};
    for (const char* f : families)
        if (starts_with(term, f)) return true;
    return std::strcmp(term, "st") == 0;
}

// GNU screen (which sets STY) holds a lone Esc back while its window reports
// the mouse, and sends it only stuck to the next key: Esc would never
// cancel. So inside screen the mouse is not asked for, whatever TERM says
// (tmux, which sets TMUX, does not hold it; but tmux inside screen is still
// inside screen).
static bool inside_gnu_screen()
{
    const char* sty = std::getenv("STY");
    return sty && *sty;
}

// The Linux console draws UTF-8 or 8-bit bytes as its own output mode says,
// not as the locale does, and that mode cannot be read: the keyboard's mode,
// which the console's tools switch together with it, may say otherwise
// (after ESC % @ alone, or kbd_mode alone). So the program puts the console
// into UTF-8 mode at take-over and draws every PC glyph through the font's
// Unicode map, whichever font is loaded; the code page 437 positions of the
// font (ESC ( U in 8-bit mode) hold other glyphs in the fonts distributions
// load (Lat15 ...), and 9B would be CSI there. Elsewhere the locale decides.
bool utf8_output(bool locale_utf8, int console_kbmode)
{
    return console_kbmode != NOT_A_CONSOLE || locale_utf8;
}

// The mode to give back, until the console has answered the question that
// tells (terminal.cpp): the one its keyboard mode goes with.
console_mode console_found(int console_kbmode)
{
    if (console_kbmode == NOT_A_CONSOLE) return console_mode::none;
    return console_kbmode == K_UNICODE ? console_mode::utf8 : console_mode::eight_bit;
}

void caps_read(const char* term, int console_kbmode, int cols, int rows)
{
    caps.utf8 = utf8_output(locale_utf8(), console_kbmode);
    caps.linux_console = starts_with(term, "linux") || console_kbmode != NOT_A_CONSOLE;
    caps.console = console_found(console_kbmode);
    caps.rep = false;                          // until the terminal shows it repeats
    const char* colorterm = std::getenv("COLORTERM");
    const char* no_color = std::getenv("NO_COLOR");
    if (no_color && *no_color)
        caps.colors = colour_mode::none;
    else if (std::strstr(term, "256col") || (colorterm && (std::strstr(colorterm, "truecolor") || std::strstr(colorterm, "24bit"))))
        caps.colors = colour_mode::cube256;
    else if (starts_with(term, "vt") || std::strcmp(term, "ansi") == 0 || starts_with(term, "cons"))
        caps.colors = colour_mode::ansi8;  // old terminals: bright foregrounds only as bold
    else
        caps.colors = colour_mode::ansi16;
    // A kiosk that wants the mouse for the terminal itself turns reporting off.
    const char* no_mouse = std::getenv("MENU_NOMOUSE");
    caps.mouse = mouse_understood(term) && !(no_mouse && *no_mouse) && !inside_gnu_screen();
    // A user of a screen reader or braille display wants the terminal's
    // cursor on the highlighted item, not behind the countdown.
    const char* reader = std::getenv("MENU_SCREENREADER");
    caps.screen_reader = reader && *reader && std::strcmp(reader, "0") != 0;
    caps_resize(cols, rows);
}

// ESCDELAY, the curses convention: a number of milliseconds; anything else
// (or more than a minute) is not one.
static constexpr long ESC_DELAY_MAX_MS = 60000;

int caps_esc_delay_ms()
{
    const char* v = std::getenv("ESCDELAY");
    if (!v || *v < '0' || *v > '9') return -1;
    char* end = nullptr;
    const long ms = std::strtol(v, &end, 10);
    return *end == '\0' && ms <= ESC_DELAY_MAX_MS ? static_cast<int>(ms) : -1;
}

// The Linux console is known not to repeat: it is not asked.
bool caps_ask_repeat()
{
    return !caps.linux_console;
}

// The Linux console's 16 colours are the VGA's already.
bool caps_ask_palette()
{
    return caps.colors == colour_mode::ansi16 && !caps.linux_console;
}

}  // namespace pc
