// The shared state, with the values it has before the menu sets it.
#include "menustate.h"

#include "../platform/pc/console.h"
#include "../platform/pc/dos.h"
#include "../platform/pc/lifecycle.h"

int16_t color1 = pc::COLOR_LIGHTBLUE;
int16_t color2 = pc::COLOR_BLUE;
char title0[TITLE_SIZE] = "";
char title1[TITLE_SIZE] = "";

void zxexit()
{
    pc::system("mode co80");
    pc::exit(EXIT_EMERGENCY);
}
