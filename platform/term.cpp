// STUB: replaced by the terminal work.
#include "term.h"
namespace pc {
bool headless = false;
std::string headless_out;
int present_count = 0;
term_caps headless_caps = {true, 16, false, 80, 25};
bool display_enabled = true;
int cursor_mode = 1;
void term_takeover() {}
void term_restore() {}
void present() {}
void term_poll_input(int64_t) {}
void term_mode_reset() {}
}
