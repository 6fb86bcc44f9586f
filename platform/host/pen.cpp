// The pen: what the terminal is told to draw a PC attribute with, in each
// colour mode, and the shortest SGR that changes it.
#include "pen.h"

#include "../pc/console.h"

namespace pc {

// The PC's colour numbers run blue-green-red in bits 0-2; ANSI's run
// red-green-blue. Brown (6) is ANSI yellow, which terminals draw darkened.
static const uint8_t pc_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The VGA draws the 16 colours with the levels 00, 55, AA and FF (brown is
// AA,55,00). Each entry is the colour of the 256-colour cube (levels 00, 5F,
// 87, AF, D7, FF; indexes 16-231) whose every channel is the cube level
// nearest the VGA's: 00 -> 00, 55 -> 5F, AA -> AF, FF -> FF. 0-15 are left out,
// since those are the user's theme. All sixteen thus come from the one cube,
// the greys too (the grey ramp holds a grey 2-3 steps nearer for the two greys,
// but terminals that redefine the palette treat the ramp apart from the cube).
// tests/test_scanout.cpp computes the table again.
const uint8_t pc_xterm256[16] = {16, 19, 34, 37, 124, 127, 130, 145, 59, 63, 83, 87, 203, 207, 227, 231};

// An SGR's parameters, built without the heap: a pen is set at every
// change of colour.
struct sgr_params {
    char text[40];
    int len;
};

static void sgr_num(sgr_params& p, int n)
{
    char buf[12];
    int k = 0;
    do {
        buf[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (k > 0) p.text[p.len++] = buf[--k];
}

static void sgr_add(sgr_params& p, int n)
{
    if (p.len > 0) p.text[p.len++] = ';';
    sgr_num(p, n);
}

static void sgr_index(sgr_params& p, int base, int index)
{
    sgr_add(p, base);
    sgr_add(p, 5);
    sgr_add(p, index);
}

// Terminals without bright foregrounds show them bold; the Linux console
// draws bold as bright.
static bool bold_bright(const term_caps& caps)
{
    return caps.colors == colour_mode::ansi8 || (caps.colors == colour_mode::ansi16 && caps.linux_console);
}

static void sgr_foreground(sgr_params& p, int fg, const term_caps& caps)
{
    const int ansi = pc_to_ansi[fg & 7];
    if (caps.colors == colour_mode::cube256) sgr_index(p, 38, pc_xterm256[fg & ATTR_FG]);
    else if (bold_bright(caps) || !(fg & ATTR_BRIGHT)) sgr_add(p, 30 + ansi);
    else sgr_add(p, 90 + ansi);
}

static void sgr_background(sgr_params& p, int bg, const term_caps& caps)
{
    if (caps.colors == colour_mode::cube256) sgr_index(p, 48, pc_xterm256[bg & 7]);
    else sgr_add(p, 40 + pc_to_ansi[bg & 7]);
}

// Parameters that set every part of a pen from the terminal's defaults.
static sgr_params sgr_full(int pen, const term_caps& caps)
{
    sgr_params p = {};
    sgr_add(p, 0);
    if (caps.colors == colour_mode::none) {
        if (pen == LOOK_REVERSE) sgr_add(p, 7);
        return p;
    }
    if (bold_bright(caps) && (pen & ATTR_BRIGHT)) sgr_add(p, 1);
    sgr_foreground(p, pen & ATTR_FG, caps);
    sgr_background(p, (pen & ATTR_BG) >> ATTR_BG_SHIFT, caps);
    if (pen & ATTR_BLINK) sgr_add(p, 5);
    return p;
}

// Parameters that change only what differs from the pen drawn now.
static sgr_params sgr_delta(int from, int to, const term_caps& caps)
{
    sgr_params p = {};
    if (caps.colors == colour_mode::none) {
        sgr_add(p, to == LOOK_REVERSE ? 7 : 27);
        return p;
    }
    const bool bold = bold_bright(caps);
    if (bold && ((from ^ to) & ATTR_BRIGHT)) sgr_add(p, (to & ATTR_BRIGHT) ? 1 : 22);
    // With bold for bright the colour goes again after a change of bold:
    // some terminals brighten the colour when it is set, not when drawn.
    if ((from ^ to) & ATTR_FG) sgr_foreground(p, to & ATTR_FG, caps);
    if ((from ^ to) & ATTR_BG) sgr_background(p, (to & ATTR_BG) >> ATTR_BG_SHIFT, caps);
    if ((from ^ to) & ATTR_BLINK) sgr_add(p, (to & ATTR_BLINK) ? 5 : 25);
    return p;
}

void put_pen(int from, int to, const term_caps& caps, std::string& out)
{
    // In colour a reset is "0;3x;4y" at the least: a change no longer than
    // that is the shorter one.
    sgr_params p = from >= 0 ? sgr_delta(from, to, caps) : sgr_full(to, caps);
    if (from >= 0 && (caps.colors == colour_mode::none || p.len > 7)) {
        const sgr_params full = sgr_full(to, caps);
        if (full.len < p.len) p = full;
    }
    out += "\x1b[";
    out.append(p.text, static_cast<size_t>(p.len));
    out += 'm';
}

}  // namespace pc
