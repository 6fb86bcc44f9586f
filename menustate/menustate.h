// What the menu program and the text-screen toolkit share: the frame colours and the titles that
// the menu sets and face draws, and the emergency exit the toolkit takes. It lies below both, so
// that screen/ needs nothing of menu/ and every include points down.
#pragma once
#include <cstdint>

constexpr int TITLE_SIZE = 80;                 // bytes of a title line
constexpr int EXIT_EMERGENCY = 1;              // the exit code of zxexit

extern int16_t color1;                         // background of the main screen frame
extern int16_t color2;                         // background of the title box and the menu box
extern char title0[TITLE_SIZE];                // first title line
extern char title1[TITLE_SIZE];                // second title line

[[noreturn]] void zxexit();                    // emergency exit: mode co80, exit code 1
