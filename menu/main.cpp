#include "menu.h"
#include "../platform/dos.h"

int main(int argc, char** argv)
{
    int16_t retvalue = menu_main(argc, argv);
    // The terminal, the speaker and the tick vector are put back however the
    // run ended; what was drawn is shown first, and nothing is written when
    // nothing was drawn.
    pc::platform_shutdown();
    return retvalue;
}
