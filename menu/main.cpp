#include <exception>
#include <new>
#include "menu.h"
#include "../platform/pc/lifecycle.h"

int main(int argc, char** argv)
{
    // Memory that runs out, wherever it does, ends the run with the terminal
    // restored and EXIT_NO_MENU; so does anything else that no procedure
    // was ready for.
    std::set_new_handler(pc::out_of_memory);
    int16_t retvalue = 0;
    try {
        retvalue = menu_main(argc, argv);
    } catch (const std::exception& e) {
        pc::fail(e.what());
    } catch (...) {
        pc::fail("unexpected error");
    }
    // The terminal, the speaker and the tick vector are put back however the
    // run ended; what was drawn is shown first, and nothing is written when
    // nothing was drawn.
    pc::platform_shutdown();
    return retvalue;
}
