// STUB: replaced by the PC services work.
#include "pctimer.h"
namespace pc {
bool test_clock = false;
bool tick_auto = true;
uint64_t ticks_run = 0;
static isr_t vector_1c = bios_tick;
void bios_tick() {}
isr_t getvect(int) { return vector_1c; }
void setvect(int, isr_t r) { vector_1c = r; }
int64_t now_ns() { return 0; }
int64_t tick_deadline_ns(uint64_t k) { return static_cast<int64_t>(k) * 54925439; }
void tick_poll() {}
bool wait_until(int64_t, bool) { return false; }
void delay(uint16_t) {}
void idle_wait() {}
int64_t sound_stamp_ns() { return 0; }
void test_clock_start() { test_clock = true; }
void tick_raise(int n) { for (int i = 0; i < n; i++) vector_1c(); }
void test_advance_ns(int64_t) {}
void test_key(int64_t, uint8_t) {}
}
