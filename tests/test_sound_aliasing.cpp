// The speaker's square wave as the renderer makes it: a steady tone carries
// its energy at the tone's harmonics; whatever lies between them is aliasing,
// harmonics above half the sample rate folded back as inharmonic whistles.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/host/render.h"
#include "platform/pc/pctimer.h"
#include "platform/pc/ports.h"
#include "platform/host/sound.h"
#include "platform/testhost/testing.h"
#include "wave_analysis.h"

using namespace pc;

namespace {

constexpr size_t FFT_SIZE = 32768;             // 0.68 s, bins of 1.46 Hz
constexpr size_t SETTLE_SAMPLES = SOUND_RATE_HZ / 2;   // the filters forget the start long before
constexpr double RATE = SOUND_RATE_HZ;

struct tone { double hz; uint32_t divisor; std::vector<float> samples; };

// f Hz as the timer plays it: the nearest divisor, and its exact frequency.
tone steady_tone(int hz, sound_tap tap)
{
    tone t;
    t.divisor = static_cast<uint32_t>(std::lround(static_cast<double>(PIT_HZ) / hz));
    t.hz = static_cast<double>(PIT_HZ) / t.divisor;
    const std::vector<speaker_change> on{{0, true, t.divisor}};
    const std::vector<float> all = sound_render(on, 0, SETTLE_SAMPLES + FFT_SIZE, tap);
    t.samples.assign(all.begin() + SETTLE_SAMPLES, all.end());
    return t;
}

TEST(SoundSpectrum, SteadyTonesCarryNoAliasing)
{
    for (int hz : {100, 440, 1000, 3000, 5000, 9000, 10000}) {
        const tone t = steady_tone(hz, sound_tap::output);
        const double db = inharmonic_db(t.samples, 0, FFT_SIZE, t.hz, RATE);
        std::printf("%5d Hz (divisor %u, %.2f Hz): %.1f dB away from the harmonics\n", hz, t.divisor, t.hz, db);
        EXPECT_LE(db, -50.0) << hz << " Hz";
    }
}

// The speaker's filters take the DC out and leave the level as it was: the
// fundamental of a square wave of +-6000 has an amplitude of 4 x 6000 / pi,
// and between the filters' corners it keeps it within 0.3 dB.
TEST(SoundSpectrum, LevelKeptWithoutDC)
{
    for (int hz : {100, 1000, 3000}) {
        const tone t = steady_tone(hz, sound_tap::output);
        const double period = RATE / t.hz;   // whole periods only
        const auto whole = static_cast<size_t>(std::floor(static_cast<double>(t.samples.size()) / period) * period);
        double sum = 0;
        std::complex<double> fundamental = 0;
        for (size_t i = 0; i < whole; i++) {
            sum += t.samples[i];
            fundamental += static_cast<double>(t.samples[i]) * std::polar(1.0, -2 * M_PI * t.hz * i / RATE);
        }
        const double n = static_cast<double>(whole);
        EXPECT_LT(std::abs(sum / n), 1.0) << hz << " Hz: DC";
        const double db = 20 * std::log10(2 * std::abs(fundamental) / n / (4 * 6000 / M_PI));
        EXPECT_NEAR(db, 0.0, 0.3) << hz << " Hz: level of the fundamental";
    }
}

// Any run of changes, however close together or out of range: the output
// stays far from clipping, and 0.3 s after the speaker goes off it is exact
// silence again. (After the wave has held one level for long, the high-pass
// has brought it near 0, so the next step swings to nearly twice the level,
// plus the band-limited step's overshoot of some 9%.)
TEST(SoundRender, AnyChangesStayInRangeAndEndInSilence)
{
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    std::vector<speaker_change> log;
    int64_t t = 0;
    for (int i = 0; i < 4000; i++) {
        t += static_cast<int64_t>(next(4) == 0 ? 0 : next(3000000));   // some at the same instant
        const uint32_t divisor = next(5) == 0 ? 1 + next(60) : 1 + next(65536);
        log.push_back({t, next(6) != 0, divisor});
    }
    log.push_back({t + 1000, false, 100});
    const size_t count = static_cast<size_t>(static_cast<double>(t) * RATE / 1e9) + SOUND_RATE_HZ / 2;
    const std::vector<float> out = sound_render(log, 0, count, sound_tap::output);
    ASSERT_EQ(out.size(), count);
    float peak = 0;
    for (float v : out) peak = std::max(peak, std::abs(v));
    EXPECT_LT(peak, 6000 * 2.3);
    const size_t quiet_from = count - SOUND_RATE_HZ / 5;
    for (size_t i = quiet_from; i < count; i++) ASSERT_EQ(out[i], 0.0f) << "sample " << i;
}

}  // namespace
