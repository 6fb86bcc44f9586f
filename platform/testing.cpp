// The test clock's start: each module back to its power-on state, then time,
// screen and ports as the tests expect them.
#include "testing.h"

#include "console.h"
#include "term.h"

namespace pc {

void test_clock_start()
{
    headless = true;
    test_timer_reset();
    key_queue_clear();
    console_reset();
    ports_reset();
    port_recording = true;
    display_enabled = true;
    rand_state = 1;
    test_clock_epoch_s = TEST_CLOCK_EPOCH_S;
}

}  // namespace pc
