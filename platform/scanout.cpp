// STUB: replaced by the terminal work.
#include "scanout.h"
namespace pc {
void scan_state_reset(scan_state* st) { st->valid = false; }
void scanout(scan_state*, const cell[SCREEN_ROWS][SCREEN_COLS], int, int, int, const term_caps&, std::string&) {}
}
