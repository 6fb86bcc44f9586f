// Measures the real timer tick: how long 1092 ticks take (59.9785 s nominal)
// and how late the routine runs after each tick's deadline, while the program
// sleeps in delays or keeps itself busy between them.
//   tick_drift [ticks] [sleep|busy]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/pc/pctimer.h"
#include "platform/pc/wait.h"
#include "platform/pc/ports.h"

#include "platform/testhost/testing.h"

namespace {

uint64_t ticks_seen = 0;
int64_t first_ns = 0, last_ns = 0, worst_late_ns = 0;
uint64_t first_tick = 0;

void measuring_routine()
{
    const int64_t now = pc::now_ns();
    if (ticks_seen == 0) {
        first_ns = now;
        first_tick = pc::ticks_run;
    }
    last_ns = now;
    const int64_t late = now - pc::tick_deadline_ns(pc::ticks_run);
    if (late > worst_late_ns) worst_late_ns = late;
    ticks_seen++;
}

// Work that calls into the platform now and then, as drawing code does.
void busy_for_ms(int ms)
{
    const int64_t until = pc::now_ns() + int64_t{ms} * pc::NS_PER_MS;
    volatile uint32_t x = 1;
    while (pc::now_ns() < until) {
        for (int i = 0; i < 10000; i++) x = x * 1103515245u + 12345u;
        pc::inportb(pc::PORT_SPEAKER);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const uint64_t ticks = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1092;
    const bool busy = argc > 2 && std::strcmp(argv[2], "busy") == 0;
    pc::headless = true;
    pc::setvect(pc::INT_TICK, measuring_routine);
    uint32_t r = 1;
    while (ticks_seen <= ticks) {
        r = r * 22695477u + 1u;
        if (busy) busy_for_ms(static_cast<int>(r >> 16) % 40);
        pc::delay(static_cast<uint16_t>(1 + (r >> 8) % 30));
    }
    pc::setvect(pc::INT_TICK, pc::bios_tick);
    const double measured_s = static_cast<double>(last_ns - first_ns) / 1e9;
    const double nominal_s = static_cast<double>(pc::tick_deadline_ns(first_tick + ticks) -
                                                 pc::tick_deadline_ns(first_tick)) / 1e9;
    std::printf("%s: %llu ticks in %.6f s (nominal %.6f s), difference %+.3f ms, latest tick %.3f ms late\n",
                busy ? "busy" : "sleep", static_cast<unsigned long long>(ticks), measured_s, nominal_s,
                (measured_s - nominal_s) * 1e3, static_cast<double>(worst_late_ns) / 1e6);
    return 0;
}
