// Timer channel 2 and the speaker gate through their ports: the divisor latch,
// the gate bits and the timeline of what the speaker plays.
#include <gtest/gtest.h>

#include "platform/pc/pctimer.h"
#include "platform/pc/wait.h"
#include "platform/pc/ports.h"
#include "platform/testhost/testing.h"

using namespace pc;

namespace {

constexpr int64_t MS = pc::NS_PER_MS;

class Ports : public ::testing::Test {
protected:
    void SetUp() override { test_clock_start(); }
    static void set_tone(uint8_t low, uint8_t high)
    {
        outportb(PORT_TIMER_CTRL, pc::TIMER2_SQUARE_WAVE);
        outportb(PORT_TIMER2, low);
        outportb(PORT_TIMER2, high);
    }
};

TEST_F(Ports, LatchTakesLowThenHighByte)
{
    struct { uint8_t low, high; uint32_t divisor; } cases[] = {
        {0x40, 0x35, 0x3540},                    // 1193280 / 1 in 16 bits: about 87.5 Hz
        {0xA9, 0x04, 0x04A9},                    // 1193280 / 1000
        {0x00, 0x00, 65536},                     // 0 counts the full 16 bits
        {0x01, 0x00, 1},
    };
    for (const auto& c : cases) {
        set_tone(c.low, c.high);
        EXPECT_EQ(timer2_divisor(), c.divisor) << std::hex << int(c.low) << " " << int(c.high);
    }
    set_tone(0x40, 0x35);
    EXPECT_NEAR(double(PIT_HZ) / timer2_divisor(), 87.5, 0.05);
}

TEST_F(Ports, CommandRestartsTheByteOrder)
{
    outportb(PORT_TIMER_CTRL, pc::TIMER2_SQUARE_WAVE);
    outportb(PORT_TIMER2, 0x12);                 // a load left half done
    set_tone(0x34, 0x12);
    EXPECT_EQ(timer2_divisor(), 0x1234u);
    // Reading gives the count back in the same order.
    outportb(PORT_TIMER_CTRL, 0x80);             // channel 2, latch the count
    EXPECT_EQ(inportb(PORT_TIMER2), 0x34);
    EXPECT_EQ(inportb(PORT_TIMER2), 0x12);
}

TEST_F(Ports, CommandsForOtherChannelsLeaveChannel2Alone)
{
    set_tone(0x34, 0x12);
    outportb(PORT_TIMER_CTRL, 0x36);             // channel 0, the system tick
    outportb(PORT_TIMER2, 0x78);
    outportb(PORT_TIMER2, 0x56);
    EXPECT_EQ(timer2_divisor(), 0x5678u);
}

TEST_F(Ports, SpeakerPortKeepsItsOtherBits)
{
    outportb(PORT_SPEAKER, 0x30);
    EXPECT_EQ(inportb(PORT_SPEAKER), 0x30);
    EXPECT_FALSE(speaker_sounding());
    outportb(PORT_SPEAKER, 0x30 | SPEAKER_GATE | SPEAKER_DATA);
    EXPECT_EQ(inportb(PORT_SPEAKER), 0x33);
    EXPECT_TRUE(speaker_sounding());
}

TEST_F(Ports, SpeakerTimelineFollowsBothGateBits)
{
    outportb(PORT_SPEAKER, 0x4C);
    const uint8_t p = inportb(PORT_SPEAKER);
    set_tone(0xA9, 0x04);                        // silent: no change yet
    outportb(PORT_SPEAKER, p | SPEAKER_GATE);    // gate alone is silent
    outportb(PORT_SPEAKER, p | SPEAKER_DATA);    // so is data alone
    outportb(PORT_SPEAKER, p | SPEAKER_GATE | SPEAKER_DATA);
    delay(3);
    set_tone(0x53, 0x02);
    delay(3);
    set_tone(0x53, 0x02);                        // the same tone again changes nothing
    delay(30);
    outportb(PORT_SPEAKER, p);
    delay(10);
    outportb(PORT_SPEAKER, p);                   // already silent

    const std::vector<speaker_change> want = {
        {0, true, 0x04A9},
        {3 * MS, true, 0x0253},
        {36 * MS, false, 0x0253},
    };
    ASSERT_EQ(speaker_log.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(speaker_log[i].t_ns, want[i].t_ns) << i;
        EXPECT_EQ(speaker_log[i].on, want[i].on) << i;
        EXPECT_EQ(speaker_log[i].divisor, want[i].divisor) << i;
    }
    EXPECT_EQ(inportb(PORT_SPEAKER), 0x4C);
}

TEST_F(Ports, EveryWriteIsLoggedWithItsTime)
{
    set_tone(0x40, 0x35);
    delay(5);
    outportb(PORT_SPEAKER, 3);
    outportb(0x80, 0);                           // not one of ours: ignored
    ASSERT_EQ(port_log.size(), 4u);
    EXPECT_EQ(port_log[0].port, PORT_TIMER_CTRL);
    EXPECT_EQ(port_log[0].value, pc::TIMER2_SQUARE_WAVE);
    EXPECT_EQ(port_log[1].value, 0x40);
    EXPECT_EQ(port_log[2].value, 0x35);
    EXPECT_EQ(port_log[3].port, PORT_SPEAKER);
    EXPECT_EQ(port_log[3].t_ns, 5 * MS);
}

TEST_F(Ports, ResetSilencesAndEmptiesTheLogs)
{
    set_tone(0x40, 0x35);
    outportb(PORT_SPEAKER, 3);
    ports_reset();
    EXPECT_FALSE(speaker_sounding());
    EXPECT_EQ(timer2_divisor(), 65536u);
    EXPECT_TRUE(port_log.empty());
    EXPECT_TRUE(speaker_log.empty());
}

}  // namespace
