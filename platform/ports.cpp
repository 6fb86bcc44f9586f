// STUB: replaced by the PC services work.
#include "ports.h"
namespace pc {
bool port_recording = false;
std::vector<port_write> port_log;
std::vector<speaker_change> speaker_log;
uint8_t inportb(uint16_t) { return 0; }
void outportb(uint16_t, uint8_t) {}
uint32_t timer2_divisor() { return 65536; }
bool speaker_sounding() { return false; }
void ports_reset() {}
}
