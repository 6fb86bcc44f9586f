#include "menu.h"
#include "../platform/dos.h"

int main(int argc, char** argv)
{
    int16_t retvalue = menu_main(argc, argv);
    // The terminal, the speaker and the tick vector are put back however the
    // run ended; writes nothing when the terminal was never taken over.
    pc::platform_shutdown();
    return retvalue;
}
