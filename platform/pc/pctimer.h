// The PC's timer tick: interrupt 1Ch run at every tick, on one time base.
#pragma once
#include <csignal>
#include <cstdint>

namespace pc {

using isr_t = void (*)();
constexpr int INT_TICK = 0x1C;                 // user timer tick interrupt, chained from the BIOS tick
constexpr int64_t PIT_HZ = 1193182;            // the timer's input clock
constexpr int64_t TICK_CLOCKS = 65536;         // input clocks per tick: 54.925 ms, about 18.2 ticks a second
constexpr int64_t NS_PER_S = 1000000000, NS_PER_MS = 1000000;

extern uint64_t ticks_run;                     // ticks delivered since start (or since tick_reset)
extern volatile sig_atomic_t tick_resumed;     // set on SIGCONT: the ticks of a stop, if there was one, are not delivered
extern int64_t sleep_until_ns;                 // the end of the wait's sleep under way or last begun: ticks up to there are slept through on purpose

void bios_tick();                              // the routine on 1Ch at start-up: does nothing
isr_t getvect(int intno);
void setvect(int intno, isr_t routine);
int64_t tick_deadline_ns(uint64_t k);          // time of tick k: t0 + k x 65536 / 1193182 s
void tick_poll();                              // run the routine once for every tick deadline passed
uint64_t tick_next();                          // number of the next tick to run
void tick_stopping();                          // async-signal-safe: the process stops now (SIGTSTP)
void tick_continued();                         // async-signal-safe: the process runs again after tick_stopping
void tick_reset();                             // power-on: tick 0 now, the BIOS routine on 1Ch, no stop noted

}  // namespace pc
