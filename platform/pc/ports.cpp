// Timer channel 2 and the speaker gate as the program sees them through its
// port accesses; what they make the speaker play goes to the speaker.
#include "ports.h"

#include "host.h"
#include "speaker.h"

namespace pc {

// Control word of the 8253/8254 at port 43h: bits 7-6 select the counter
// (3 is the 8254's read-back command), bits 5-4 the access (0 latches the
// count for reading, 1 low byte only, 2 high byte only, 3 low then high),
// bits 3-1 the mode, bit 0 BCD counting. 0B6h programs channel 2 for a
// square wave loaded low byte first.
static constexpr uint8_t CTRL_SELECT_SHIFT = 6;
static constexpr uint8_t CTRL_ACCESS_SHIFT = 4;
static constexpr uint8_t SELECT_CHANNEL2 = 2;
static constexpr uint8_t ACCESS_LATCH = 0;
static constexpr uint8_t ACCESS_LOW = 1;
static constexpr uint8_t ACCESS_HIGH = 2;
static constexpr uint8_t ACCESS_LOW_HIGH = 3;
static constexpr uint8_t OPEN_BUS = 0xFF;      // what a read of a port nothing answers gives

static uint8_t speaker_port = 0;               // port 61h as last written
static uint8_t access_mode = ACCESS_LOW_HIGH;
static uint16_t count_reg = 0;                 // the loaded count, 0 meaning 65536
static bool write_high_next = false;           // low/high flip-flop of the count register
static bool read_high_next = false;
static uint8_t pending_low = 0;                // first byte of a two-byte load

uint32_t timer2_divisor()
{
    return count_reg == 0 ? TIMER_COUNT_FULL : count_reg;
}

bool speaker_sounding()
{
    return (speaker_port & (SPEAKER_GATE | SPEAKER_DATA)) == (SPEAKER_GATE | SPEAKER_DATA);
}

static void speaker_update()
{
    speaker_set(speaker_sounding(), timer2_divisor());
}

static void timer_command(uint8_t value)
{
    if (value >> CTRL_SELECT_SHIFT != SELECT_CHANNEL2) return;  // channels 0 and 1 belong to the system
    const uint8_t access = (value >> CTRL_ACCESS_SHIFT) & 3;
    if (access == ACCESS_LATCH) {
        read_high_next = false;
        return;
    }
    access_mode = access;
    write_high_next = access == ACCESS_HIGH;
    read_high_next = access == ACCESS_HIGH;
}

static void timer2_write(uint8_t value)
{
    switch (access_mode) {
    case ACCESS_LOW:
        count_reg = value;
        break;
    case ACCESS_HIGH:
        count_reg = static_cast<uint16_t>(value << 8);
        break;
    default:
        // The count takes effect once both bytes are in.
        if (!write_high_next) {
            pending_low = value;
            write_high_next = true;
            return;
        }
        count_reg = static_cast<uint16_t>(pending_low | value << 8);
        write_high_next = false;
        break;
    }
    speaker_update();
}

// Reading the counter gives the loaded count in the programmed byte order;
// the count-down itself is not modelled.
static uint8_t timer2_read()
{
    uint8_t b = 0;
    switch (access_mode) {
    case ACCESS_LOW:
        b = static_cast<uint8_t>(count_reg);
        break;
    case ACCESS_HIGH:
        b = static_cast<uint8_t>(count_reg >> 8);
        break;
    default:
        b = static_cast<uint8_t>(read_high_next ? count_reg >> 8 : count_reg);
        read_high_next = !read_high_next;
        break;
    }
    return b;
}

uint8_t inportb(uint16_t port)
{
    switch (port) {
    case PORT_SPEAKER:
        return speaker_port;
    case PORT_TIMER2:
        return timer2_read();
    default:
        return OPEN_BUS;                        // 43h is write-only
    }
}

void outportb(uint16_t port, uint8_t value)
{
    if (port != PORT_SPEAKER && port != PORT_TIMER2 && port != PORT_TIMER_CTRL) return;
    host_port(speaker_stamp_ns(), port, value);
    switch (port) {
    case PORT_SPEAKER:
        speaker_port = value;
        speaker_update();
        break;
    case PORT_TIMER2:
        timer2_write(value);
        break;
    default:
        timer_command(value);
        break;
    }
}

void ports_power_on()
{
    speaker_port = 0;
    access_mode = ACCESS_LOW_HIGH;
    count_reg = 0;
    write_high_next = false;
    read_high_next = false;
    pending_low = 0;
    speaker_power_on();
}

}  // namespace pc
