// I/O ports of the PC's timer channel 2 and speaker gate.
#pragma once
#include <cstdint>

namespace pc {

constexpr uint16_t PORT_TIMER2 = 0x42;         // channel 2 counter, low then high byte
constexpr uint16_t PORT_TIMER_CTRL = 0x43;     // mode/command register of the timer
constexpr uint16_t PORT_SPEAKER = 0x61;        // system control port B
constexpr uint8_t SPEAKER_GATE = 0x01;         // bit 0: channel 2 gate
constexpr uint8_t SPEAKER_DATA = 0x02;         // bit 1: speaker data enable
constexpr uint8_t TIMER2_SQUARE_WAVE = 0xB6;   // to 43h: channel 2, low byte then high byte, mode 3 (square wave), binary
constexpr uint32_t TIMER_COUNT_FULL = 65536;   // a loaded 0 counts the full 16 bits

uint8_t inportb(uint16_t port);
void outportb(uint16_t port, uint8_t value);
uint32_t timer2_divisor();                     // the loaded count, 1..65536 (a loaded 0 counts 65536)
bool speaker_sounding();                       // port 61h has both the gate and the speaker data on
void ports_power_on();                         // counter and gate at power-on, the speaker silent

}  // namespace pc
