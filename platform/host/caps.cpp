// The terminal's capabilities from TERM, COLORTERM, NO_COLOR, the locale,
// MENU_NOMOUSE, LINES and COLUMNS, and the Linux console's keyboard mode.
#include "caps.h"

#include <linux/kd.h>

#include <cstdlib>
#include <cstring>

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

// The locale's character set as the environment names it (LC_ALL, then
// LC_CTYPE, then LANG): asking the C library instead loads locale files on
// the way to the first frame.
static bool locale_is_utf8()
{
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* name : names) {
        const char* v = std::getenv(name);
        if (v == nullptr || *v == '\0') continue;
        return strcasestr(v, "UTF-8") != nullptr || strcasestr(v, "utf8") != nullptr;
    }
    return false;
}

// Terminals whose TERM says they report the mouse as xterm does. DEC's own
// terminals (vt100, vt220 ...) and the rest get no request they might take
// for something else. The Linux console reports presses when gpm runs and
// ignores the request when it does not.
static bool mouse_understood(const char* term)
{
    static const char* const families[] = {"xterm", "screen", "tmux", "rxvt", "linux", "putty", "alacritty", "foot",
                                           "kitty", "konsole", "gnome", "vte", "wezterm", "mintty", "iterm", "contour",
                                           "st-", "ms-terminal"};
    for (const char* f : families)
        if (starts_with(term, f)) return true;
    return std::strcmp(term, "st") == 0;
}

// The Linux console draws UTF-8 or 8-bit bytes as its own mode says, not as
// the locale does: at boot nothing sets a locale, yet the console starts in
// UTF-8 mode, where the DEC line graphics are not drawn. Its keyboard mode
// tells which (the console's tools switch both together).
bool utf8_output(bool locale_utf8, int console_kbmode)
{
    if (console_kbmode == NOT_A_CONSOLE || console_kbmode == K_OFF) return locale_utf8;
    return console_kbmode == K_UNICODE;
}

void caps_read(const char* term, int console_kbmode, int cols, int rows)
{
    caps.utf8 = utf8_output(locale_is_utf8(), console_kbmode);
    caps.linux_console = starts_with(term, "linux") || console_kbmode != NOT_A_CONSOLE;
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
    caps.mouse = mouse_understood(term) && !(no_mouse && *no_mouse);
    caps_resize(cols, rows);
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
