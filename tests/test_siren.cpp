// The sound effects as the timer and speaker ports see them: the divisors
// loaded into channel 2, the speaker gate writes and their times on the test
// clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/pc/console.h"
#include "platform/pc/dos.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/pctimer.h"
#include "platform/pc/ports.h"
#include "platform/testhost/testing.h"
#include "sound/siren.h"
#include "testutil.h"

namespace {

constexpr int64_t MS = pc::NS_PER_MS;

struct tone { uint32_t divisor; int64_t t_ns; };

// Every 0B6h to 43h followed by two bytes to 42h is one tone.
std::vector<tone> tones_in_log()
{
    std::vector<tone> out;
    const auto& log = pc::port_log;
    for (size_t i = 0; i + 2 < log.size(); i++) {
        if (log[i].port != pc::PORT_TIMER_CTRL || log[i].value != pc::TIMER2_SQUARE_WAVE) continue;
        EXPECT_EQ(log[i + 1].port, pc::PORT_TIMER2);
        EXPECT_EQ(log[i + 2].port, pc::PORT_TIMER2);
        out.push_back({static_cast<uint32_t>(log[i + 1].value | (log[i + 2].value << 8)), log[i].t_ns});
    }
    return out;
}

std::vector<uint32_t> divisors_in_log()
{
    std::vector<uint32_t> d;
    for (const auto& t : tones_in_log()) d.push_back(t.divisor);
    return d;
}

std::vector<uint32_t> divisors_for(const std::vector<uint32_t>& freqs_hz)
{
    std::vector<uint32_t> d;
    for (uint32_t f : freqs_hz) d.push_back(divisor_of(f));
    return d;
}

// Frequencies from..to (both included) in steps of step_hz, up or down.
std::vector<uint32_t> ramp(int from, int to, int step_hz)
{
    std::vector<uint32_t> v;
    if (from <= to)
        for (int f = from; f <= to; f += step_hz) v.push_back(static_cast<uint32_t>(f));
    else
        for (int f = from; f >= to; f -= step_hz) v.push_back(static_cast<uint32_t>(f));
    return v;
}

std::vector<uint32_t> concat(std::vector<uint32_t> a, const std::vector<uint32_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The writes to 61h, in order.
std::vector<uint8_t> speaker_writes()
{
    std::vector<uint8_t> v;
    for (const auto& w : pc::port_log)
        if (w.port == pc::PORT_SPEAKER) v.push_back(w.value);
    return v;
}

// The port sequence with the values of 42h left out: "43 42 42 61 ...".
std::string port_order()
{
    std::string s;
    for (const auto& w : pc::port_log) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%s%X", s.empty() ? "" : " ", w.port);
        s += buf;
    }
    return s;
}

class Siren : public ::testing::Test {
protected:
    void SetUp() override
    {
        start_recorded_ports();
        pc::key_queue_clear();
    }
    // Puts a value on 61h before the effect and forgets the write.
    static void preset_speaker_port(uint8_t v)
    {
        pc::outportb(pc::PORT_SPEAKER, v);
        pc::port_log.clear();
        pc::speaker_log.clear();
    }
};

struct sound_case {
    const char* name;
    void (*play)();
    std::vector<uint32_t> freqs_hz;
    int64_t tone_ms;
};

// The four sounds of the menu with DELAY 30000 and RATE 200.
TEST_F(Siren, MenuSoundsPlayTheirTonesForTheirTimes)
{
    const sound_case cases[] = {
        {"highlight moved", [] { siren(0, 3000, 200); }, concat(ramp(1000, 2800, 200), ramp(3000, 1200, 200)), 3},
        {"Enter", [] { siren(0, 30000, 200); }, concat(ramp(1000, 2800, 200), ramp(3000, 1200, 200)), 30},
        {"Esc", [] { siren(1, 30000, 200); }, ramp(3000, 1200, 200), 30},
        {"idle", [] { siren(3, 30000, 200); }, {346}, 150},
    };
    for (const auto& c : cases) {
        SetUp();
        const int64_t t0 = pc::now_ns();
        c.play();
        const int64_t t1 = pc::now_ns();
        SCOPED_TRACE(c.name);
        auto tones = tones_in_log();
        EXPECT_EQ(divisors_in_log(), divisors_for(c.freqs_hz));
        EXPECT_EQ(t1 - t0, static_cast<int64_t>(c.freqs_hz.size()) * c.tone_ms * MS);
        // Each tone lasts until the next one is loaded, the last until the speaker goes off.
        ASSERT_FALSE(pc::port_log.empty());
        const int64_t off_ns = pc::port_log.back().t_ns;
        EXPECT_EQ(pc::port_log.back().port, pc::PORT_SPEAKER);
        EXPECT_EQ(off_ns, t1);
        for (size_t i = 0; i < tones.size(); i++) {
            const int64_t end = i + 1 < tones.size() ? tones[i + 1].t_ns : off_ns;
            EXPECT_EQ(end - tones[i].t_ns, c.tone_ms * MS) << "tone " << i;
        }
    }
}

TEST_F(Siren, SweepsSwitchTheSpeakerOnFirstAndKeepItOn)
{
    siren0(30000, 2000);
    EXPECT_EQ(port_order(), "61 43 42 42 43 42 42 61");
    EXPECT_EQ(speaker_writes(), (std::vector<uint8_t>{0x03, 0x00}));
    SetUp();
    siren1(30000, 1000);
    EXPECT_EQ(port_order(), "61 43 42 42 43 42 42 61");
}

TEST_F(Siren, FrequencyLoadsTheToneBeforeTheSpeakerGoesOn)
{
    frequency(440, 30000);
    EXPECT_EQ(port_order(), "43 42 42 61 61");
    EXPECT_EQ(speaker_writes(), (std::vector<uint8_t>{0x03, 0x00}));
    ASSERT_EQ(pc::speaker_log.size(), 2u);
    EXPECT_TRUE(pc::speaker_log[0].on);
    EXPECT_EQ(pc::speaker_log[0].divisor, divisor_of(440));
    EXPECT_EQ(pc::speaker_log[1].t_ns - pc::speaker_log[0].t_ns, 150 * MS);
    EXPECT_FALSE(pc::speaker_log[1].on);
}

// Below 19 Hz the quotient does not fit in 16 bits; only its two low bytes go out.
TEST_F(Siren, LowFrequenciesLoadTheLowBytesOfTheQuotient)
{
    struct { int16_t f_hz; uint8_t lo, hi; } cases[] = {{1, 0x40, 0x35}, {18, 0xF5, 0x02}, {19, 0x54, 0xF5}};
    for (const auto& c : cases) {
        SetUp();
        frequency(c.f_hz, 30000);
        ASSERT_GE(pc::port_log.size(), 3u);
        EXPECT_EQ(pc::port_log[1].port, pc::PORT_TIMER2);
        EXPECT_EQ(pc::port_log[1].value, c.lo) << c.f_hz;
        EXPECT_EQ(pc::port_log[2].value, c.hi) << c.f_hz;
    }
}

TEST_F(Siren, SweepTonesAtTheirEdges)
{
    struct { const char* name; void (*play)(); std::vector<uint32_t> freqs_hz; } cases[] = {
        {"siren0 rate 2000", [] { siren0(30000, 2000); }, {1000, 3000}},
        {"siren0 rate 2500", [] { siren0(30000, 2500); }, {1000, 3500}},
        // Steps of 0 ms: the time limit of a sweep leaves every tone in.
        {"siren0 rate 1", [] { siren0(999, 1); }, concat(ramp(1000, 2999, 1), ramp(3000, 1001, 1))},
        {"siren1 rate 1000", [] { siren1(30000, 1000); }, {3000, 2000}},
        {"siren1 rate 2000", [] { siren1(30000, 2000); }, {3000}},
    };
    for (const auto& c : cases) {
        SetUp();
        c.play();
        EXPECT_EQ(divisors_in_log(), divisors_for(c.freqs_hz)) << c.name;
    }
}

// A sweep stops before the step that would take it past 2 s, however slow its
// steps and small its rate; the speaker is switched off all the same.
TEST_F(Siren, SlowSweepsEndWithinTwoSeconds)
{
    struct { const char* name; void (*play)(); size_t tones; int64_t ms; } cases[] = {
        {"siren0 rate 1", [] { siren0(30000, 1); }, 66, 66 * 30},
        {"siren1 rate 1", [] { siren1(30000, 1); }, 66, 66 * 30},
        {"siren0 rate 65535", [] { siren0(30000, 65535); }, 66, 66 * 30},
        {"siren1 rate 65535", [] { siren1(30000, 65535); }, 66, 66 * 30},
        {"siren0 longest steps", [] { siren0(65535, 1); }, 30, 30 * 65},
        {"siren1 rate 1600", [] { siren1(30000, 1600); }, 66, 66 * 30},
        {"siren0 steps of 1 ms", [] { siren0(1000, 1); }, 2000, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.play();
        EXPECT_EQ(tones_in_log().size(), c.tones);
        EXPECT_EQ(pc::now_ns(), c.ms * MS);
        EXPECT_EQ(speaker_writes(), (std::vector<uint8_t>{0x03, 0x00}));
    }
}

// 3000, 1400, then the 16-bit subtraction wraps to 65336 and the sweep goes on
// downward, wrapping again, until it lands at or below 1000.
TEST_F(Siren, Siren1WrapsAroundBelowZero)
{
    siren1(6000, 1600);                        // 288 steps of 6 ms fit into the time limit
    std::vector<uint32_t> expect;
    for (uint16_t f = 3000; f > 1000; f = static_cast<uint16_t>(f - 1600)) expect.push_back(f);
    ASSERT_EQ(expect.size(), 288u);
    ASSERT_EQ(expect.back(), 2552u);
    EXPECT_EQ(expect[2], 65336u);
    EXPECT_EQ(divisors_in_log(), divisors_for(expect));
}

TEST_F(Siren, OtherEffectNumbersPlayNothing)
{
    for (int16_t i : {int16_t{4}, int16_t{-1}, int16_t{5}, int16_t{-32768}, int16_t{32767}}) {
        SetUp();
        siren(i, 30000, 200);
        EXPECT_TRUE(pc::port_log.empty()) << i;
        EXPECT_EQ(pc::now_ns(), 0) << i;
        EXPECT_EQ(pc::rand_state, 1u) << "no random number drawn for " << i;
    }
}

// A speaker already sounding stays so after every effect, and the other bits of
// 61h come back as they were.
TEST_F(Siren, SpeakerPortRestoredWithItsOtherBits)
{
    struct { const char* name; void (*play)(); } effects[] = {
        {"siren0", [] { siren0(30000, 200); }},
        {"siren1", [] { siren1(30000, 200); }},
        {"siren3", [] { siren3(30000); }},
        {"frequency", [] { frequency(880, 30000); }},
    };
    for (uint8_t before : {uint8_t{0x00}, uint8_t{0x03}, uint8_t{0x0C}, uint8_t{0x0F}, uint8_t{0x01}}) {
        for (const auto& e : effects) {
            SetUp();
            preset_speaker_port(before);
            e.play();
            SCOPED_TRACE(std::string(e.name) + " with 61h = " + std::to_string(before));
            auto w = speaker_writes();
            ASSERT_EQ(w.size(), 2u);
            EXPECT_EQ(w[0], before | 0x03);
            EXPECT_EQ(w[1], before);
            EXPECT_EQ(pc::speaker_sounding(), (before & 0x03) == 0x03);
        }
    }
}

TEST_F(Siren, ShortDelaysMakeZeroLengthStepsInTheSameOrder)
{
    siren0(30000, 200);
    const std::string order = port_order();
    const auto divs = divisors_in_log();
    for (uint16_t d : {uint16_t{999}, uint16_t{0}}) {
        SetUp();
        siren0(d, 200);
        EXPECT_EQ(port_order(), order) << d;
        EXPECT_EQ(divisors_in_log(), divs) << d;
        EXPECT_EQ(pc::now_ns(), 0) << d;
    }
    SetUp();
    siren3(199);
    EXPECT_EQ(port_order(), "43 42 42 61 61");
    EXPECT_EQ(pc::now_ns(), 0);
}

// A rate of 0 would hold the sweep on one frequency for ever: that tone plays once.
TEST_F(Siren, RateZeroPlaysOneTone)
{
    siren0(30000, 0);
    EXPECT_EQ(divisors_in_log(), divisors_for({1000}));
    EXPECT_EQ(speaker_writes(), (std::vector<uint8_t>{0x03, 0x00}));
    EXPECT_EQ(pc::now_ns(), 30 * MS);
    SetUp();
    siren1(30000, 0);
    EXPECT_EQ(divisors_in_log(), divisors_for({3000}));
    EXPECT_EQ(pc::now_ns(), 30 * MS);
}

// A multiple of 4096 never brings the 16-bit frequency to 1000 or below: the
// cycle of 65536 / rate tones plays once.
TEST_F(Siren, Siren1RateOf4096PlaysTheCycleOnce)
{
    struct { uint16_t rate; size_t tones; } cases[] = {{4096, 16}, {8192, 8}, {32768, 2}, {12288, 16}};
    for (const auto& c : cases) {
        SetUp();
        siren1(30000, c.rate);
        std::vector<uint32_t> expect;
        uint16_t f = 3000;
        for (size_t i = 0; i < c.tones; i++, f = static_cast<uint16_t>(f - c.rate)) expect.push_back(f);
        EXPECT_EQ(divisors_in_log(), divisors_for(expect)) << c.rate;
        EXPECT_EQ(pc::now_ns(), static_cast<int64_t>(c.tones) * 30 * MS) << c.rate;
    }
}

// 65528 is a step of -8: the rising half walks down from 1000 to 0 Hz and wraps
// to 65528, which ends it; the falling half plays 65528 and wraps back to 0.
// The 0 Hz step is silence of one step: gate and data cleared, then set again.
TEST_F(Siren, SweepThroughZeroHertzIsSilentForOneStep)
{
    preset_speaker_port(0x0C);
    siren0(10000, 65528);                      // 127 steps of 10 ms
    std::vector<uint32_t> sounding = ramp(1000, 8, 8);
    sounding.push_back(65528);
    EXPECT_EQ(divisors_in_log(), divisors_for(sounding));
    EXPECT_EQ(pc::now_ns(), static_cast<int64_t>(sounding.size() + 1) * 10 * MS);
    EXPECT_EQ(speaker_writes(), (std::vector<uint8_t>{0x0F, 0x0C, 0x0F, 0x0C}));

    // The silent step sits between the 8 Hz and the 65528 Hz tones and lasts one step.
    const auto tones = tones_in_log();
    ASSERT_EQ(tones.size(), sounding.size());
    std::vector<int64_t> mute_ns;
    for (const auto& w : pc::port_log)
        if (w.port == pc::PORT_SPEAKER) mute_ns.push_back(w.t_ns);
    ASSERT_EQ(mute_ns.size(), 4u);
    EXPECT_EQ(mute_ns[1] - tones[tones.size() - 2].t_ns, 10 * MS);
    EXPECT_EQ(mute_ns[2] - mute_ns[1], 10 * MS);
    EXPECT_EQ(tones.back().t_ns, mute_ns[2]);
}

// The 16 rates for which 65536 - rate divides 1000 walk the rising half down to
// exactly 0 Hz: each plays one silent step, and no step divides by 0.
TEST_F(Siren, EveryRateThatReachesZeroHertzEnds)
{
    for (uint32_t down : {1, 2, 4, 5, 8, 10, 20, 25, 40, 50, 100, 125, 200, 250, 500, 1000}) {
        SetUp();
        siren0(1000, static_cast<uint16_t>(65536 - down));  // steps of 1 ms
        SCOPED_TRACE(down);
        EXPECT_EQ(speaker_writes(), (std::vector<uint8_t>{0x03, 0x00, 0x03, 0x00}));
        // 1000 / down sounding steps down to 0, the silent one, then 65536 - down once.
        EXPECT_EQ(tones_in_log().size(), 1000 / down + 1);
        EXPECT_EQ(pc::now_ns(), static_cast<int64_t>(1000 / down + 2) * MS);
    }
}

TEST_F(Siren, RandomToneSequenceDropsValuesAbove5000)
{
    // The generator yields 346, 130, 10982, 1090, 11656, 7117, 17595, 6415, 22948,
    // 31126, 3571, ...; the tones are the values up to 5000.
    for (int i = 0; i < 5; i++) siren3(30000);
    EXPECT_EQ(divisors_in_log(), divisors_for({346, 130, 1090, 3571, 1360}));
    EXPECT_EQ(pc::now_ns(), 5 * 150 * MS);
}

// State 0 makes the next draw 0: silence for the tone's length, no port written.
TEST_F(Siren, RandomZeroIsSilence)
{
    pc::rand_state = 0;
    siren3(30000);
    EXPECT_TRUE(pc::port_log.empty());
    EXPECT_EQ(pc::now_ns(), 150 * MS);
    pc::rand_state = 0;
    frequency(0, 30000);
    EXPECT_TRUE(pc::port_log.empty());
    EXPECT_EQ(pc::now_ns(), 300 * MS);
}

TEST_F(Siren, Siren2PlaysUntilAKeyWaitsAndLeavesIt)
{
    // Tones end at 150, 300, 450 ms; the key arrives during the third.
    pc::test_key(400 * MS, {'x'});
    siren2(30000);
    EXPECT_EQ(divisors_in_log(), divisors_for({346, 130, 1090}));
    EXPECT_EQ(pc::now_ns(), 450 * MS);
    ASSERT_TRUE(pc::kbhit());
    EXPECT_EQ(pc::getch(), 'x');
}

TEST_F(Siren, Siren2WithAKeyAlreadyWaitingPlaysOneTone)
{
    pc::test_key(0, {'y'});
    ASSERT_TRUE(pc::kbhit());
    siren2(30000);
    EXPECT_EQ(divisors_in_log(), divisors_for({346}));
    EXPECT_EQ(pc::now_ns(), 150 * MS);
    EXPECT_EQ(pc::getch(), 'y');
}

}  // namespace
