// The choice between the program's clock, terminal and sound and the tests'
// (testing.cpp), made here and nowhere else.
#include "seam.h"

#include <ctime>

#include "pctimer.h"
#include "ports.h"
#include "sound.h"
#include "term.h"
#include "testing.h"

namespace pc {

int64_t now_ns()
{
    return test_clock ? test_now_ns() : monotonic_ns();
}

int64_t clock_time_s()
{
    return test_clock ? test_time_s() : static_cast<int64_t>(::time(nullptr));
}

void clock_arrivals()
{
    if (test_clock) test_arrivals();
}

bool clock_ticks_come()
{
    return !test_clock || tick_auto;
}

bool clock_coarse_follows()
{
    return !test_clock;
}

void clock_sleep_until(int64_t deadline_ns, int64_t until_ns, bool stop_on_key)
{
    if (test_clock)
        test_sleep_until(deadline_ns, until_ns);
    else if (stop_on_key)
        term_poll_input(until_ns);
    else
        term_sleep_until(until_ns);
}

void present()
{
    if (headless)
        headless_present();
    else
        tty_present();
}

void term_takeover()
{
    if (!headless) tty_takeover();
}

void term_restore()
{
    if (headless)
        headless_present();
    else
        tty_restore();
}

void term_poll_input(int64_t deadline_ns)
{
    if (!headless) tty_poll_input(deadline_ns);
}

void term_mode_reset()
{
    if (headless)
        headless_mode_reset();
    else
        tty_mode_reset();
}

// Nothing plays in real time on the test clock: there no audio thread is
// wanted, and without one the sound takes no changes.
void port_written(uint16_t port, uint8_t value)
{
    if (port_recording)
        port_log.push_back(port_write{sound_stamp_ns(), port, value});
    else if (!test_clock)
        // The device opens on the audio thread, which starts once the
        // screen has gone out: never on the way to the first frame.
        sound_request();
}

void speaker_changed(int64_t t_ns, bool on, uint32_t divisor)
{
    if (port_recording)
        speaker_log.push_back(speaker_change{t_ns, on, divisor});
    else
        sound_change(t_ns, on, divisor);
}

}  // namespace pc
