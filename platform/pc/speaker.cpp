// The speaker's timeline. A port write or delay this close behind the end of
// the previous delay still belongs to the same sound: it takes that deadline
// as its time, so a sweep's steps have their exact lengths however late the
// program wakes.
#include "speaker.h"

#include "host.h"

namespace pc {

static constexpr int64_t CHAIN_SLACK_NS = 5000000;
static constexpr int64_t NO_CHAIN = INT64_MIN;

struct speaker_state {
    int64_t chain_ns = NO_CHAIN;               // the time the next delay or port write follows on
    bool on = false;                           // the state last handed on
    uint32_t divisor = 0;                      // looked at only while on
};
static speaker_state S;

int64_t speaker_stamp_ns()
{
    const int64_t now = host_now_ns();
    if (S.chain_ns != NO_CHAIN && now - S.chain_ns < CHAIN_SLACK_NS) return S.chain_ns;
    // Writes that follow within the slack share this time with the delay
    // after them, so a tone switched on and then held lasts exactly the delay.
    S.chain_ns = now;
    return now;
}

int64_t speaker_delay_end_ns(int64_t length_ns)
{
    S.chain_ns = speaker_stamp_ns() + length_ns;
    return S.chain_ns;
}

// A change of the tone only counts while the speaker sounds; switching it on
// picks up whatever divisor is loaded then.
void speaker_set(bool on, uint32_t divisor)
{
    if (on == S.on && (!on || divisor == S.divisor)) return;
    S.on = on;
    S.divisor = divisor;
    host_speaker(speaker_stamp_ns(), on, divisor);
}

void speaker_power_on()
{
    S = speaker_state{};
}

}  // namespace pc
