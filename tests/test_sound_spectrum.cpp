// The speaker's square wave as the renderer makes it: a steady tone carries
// its energy at the tone's harmonics; whatever lies between them is aliasing,
// harmonics above half the sample rate folded back as inharmonic whistles.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include "platform/pctimer.h"
#include "platform/ports.h"
#include "platform/sound_testing.h"

using namespace pc;

namespace {

constexpr size_t FFT_SIZE = 32768;             // 0.68 s, bins of 1.46 Hz
constexpr size_t SETTLE_SAMPLES = SOUND_RATE_HZ / 2;   // the filters forget the start long before
constexpr double RATE = SOUND_RATE_HZ;

void fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < len / 2; k++, w *= step) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// Energy away from the harmonics of f_hz relative to the whole, in dB. A
// 4-term Blackman-Harris window keeps each harmonic's leakage more than 90 dB
// down beyond its main lobe of 4 bins each side; a harmonic's bins are
// taken as those within 8 bins of it (and DC as harmonic 0).
double inharmonic_db(const std::vector<float>& s, double f_hz)
{
    std::vector<std::complex<double>> a(FFT_SIZE);
    for (size_t i = 0; i < FFT_SIZE; i++) {
        const double x = 2 * M_PI * static_cast<double>(i) / static_cast<double>(FFT_SIZE);
        const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        a[i] = w * s[i];
    }
    fft(a);
    const double bin_hz = RATE / FFT_SIZE;
    double all = 0, away = 0;
    for (size_t b = 0; b <= FFT_SIZE / 2; b++) {
        const double e = std::norm(a[b]), hz = static_cast<double>(b) * bin_hz;
        all += e;
        const double k = std::round(hz / f_hz);
        if (std::abs(hz - k * f_hz) > 8 * bin_hz) away += e;
    }
    return 10 * std::log10(away / all);
}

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
        const tone t = steady_tone(hz, SOUND_TAP_OUTPUT);
        const double db = inharmonic_db(t.samples, t.hz);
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
        const tone t = steady_tone(hz, SOUND_TAP_OUTPUT);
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

}  // namespace
