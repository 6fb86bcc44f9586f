// DOS and BIOS services: random numbers, the clock, video BIOS calls and the
// command interpreter.
#pragma once
#include <cstdint>

namespace pc {

union REGS {
    struct { uint16_t ax, bx, cx, dx; } x;
    struct { uint8_t al, ah, bl, bh, cl, ch, dl, dh; } h;  // little-endian halves of x
};

// Video BIOS, interrupt 10h: what the toolkit asks and int86 answers.
constexpr int INT_VIDEO = 0x10;
constexpr uint8_t VIDEO_SET_CURSOR = 0x01;                  // AH: cursor shape, CH start line, CL end line
constexpr uint8_t CURSOR_START_HIDDEN = 0x20;               // CH bit 5: no cursor at all
constexpr uint8_t CURSOR_UNDERLINE_START = 0x06, CURSOR_UNDERLINE_END = 0x07;  // lines 6-7 of the 8-line cell
constexpr uint8_t VIDEO_ALT_SELECT = 0x12;                  // AH: alternate select, the subfunction in BL
constexpr uint8_t ALT_REFRESH_CONTROL = 0x36;               // BL: video refresh; AL below
constexpr uint8_t REFRESH_ON = 0x00, REFRESH_OFF = 0x01;    // AL; the contents stay in memory
constexpr uint8_t ALT_FUNCTION_SUPPORTED = 0x12;            // AL on return from a VGA's AH=12h

extern uint32_t rand_state;                    // the generator's state: 1 at power-on, never seeded

int rand();                                    // 0..32767
int64_t time(int64_t* t);                      // seconds since 1970 in 64 bits: past 2038 too
char* ctime(const int64_t* t);                 // "Www Mmm dd hh:mm:ss yyyy\n", local time
int int86(int intno, REGS* in, REGS* out);     // 10h: AH=01h cursor shape, AH=12h BL=36h refresh on/off
int system(const char* command);               // only "mode co80" is known; anything else -1

}  // namespace pc
