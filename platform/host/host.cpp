// The program's host: the PC's needs (pc/host.h) met by the Linux terminal,
// the monotonic clock and the audio thread.
#include "../pc/host.h"

#include "clock.h"
#include "loop.h"
#include "sound.h"
#include "terminal.h"

namespace pc {

int64_t host_now_ns()
{
    return monotonic_ns();
}

int64_t host_time_s()
{
    return wall_time_s();
}

wake host_wait(int64_t until_ns, bool for_keys)
{
    return loop_wait(until_ns, for_keys);
}

void host_poll_keys()
{
    loop_poll_keys();
}

void host_takeover()
{
    terminal_takeover(false);
}

void host_mode_reset()
{
    terminal_mode_reset();
}

void host_shutdown()
{
    sound_shutdown();
    loop_finish();
}

void host_abandon()
{
    sound_shutdown();
    terminal_abandon();
}

// The device opens on the audio thread, which starts at the next wait, once
// the screen has gone out.
void host_port(int64_t, uint16_t, uint8_t)
{
    sound_request();
}

void host_speaker(int64_t t_ns, bool on, uint32_t divisor)
{
    sound_change(t_ns, on, divisor);
}

void host_speaker_hold(int64_t until_ns)
{
    sound_hold_until(until_ns);
}

}  // namespace pc
