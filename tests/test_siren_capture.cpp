// The falling sweep as the sound path renders it: siren1 played on the test
// clock gives the speaker changes with the stamps the program's delays put on
// them, the audio thread's renderer turns them into samples, and the tones
// are measured from the band-limited wave's edges (where it crosses zero).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/host/render.h"
#include "platform/pc/pctimer.h"
#include "platform/pc/wait.h"
#include "platform/pc/ports.h"

#include "platform/host/sound.h"
#include "platform/testhost/testing.h"
#include "sound/siren.h"
#include "wave_analysis.h"

namespace {

// Straight line t = a + period * k through the rising edges k of one tone.
struct edge_line { double a, period; };

edge_line fit(const std::vector<double>& k, const std::vector<double>& t)
{
    const double n = static_cast<double>(k.size());
    double sk = 0, st = 0, skk = 0, skt = 0;
    for (size_t i = 0; i < k.size(); i++) {
        sk += k[i];
        st += t[i];
        skk += k[i] * k[i];
        skt += k[i] * t[i];
    }
    const double period = (n * skt - sk * st) / (n * skk - sk * sk);
    return {(st - period * sk) / n, period};
}

TEST(SirenCapture, FallingSweepIsTenTonesOf30ms)
{
    pc::test_clock_start();
    pc::delay(10);
    siren1(30000, 200);
    const std::vector<pc::speaker_change> log = pc::speaker_log;
    ASSERT_GE(log.size(), 2u);
    const int64_t base_ns = log.front().t_ns - 10000000;
    const double per_ms = pc::SOUND_RATE_HZ / 1000.0;
    const std::vector<float> wave =
        pc::sound_render(log, base_ns, static_cast<size_t>(320 * per_ms) + pc::SOUND_RATE_HZ / 10, pc::sound_tap::wave);

    // The sound: from the speaker's step on to its step off, each where the
    // wave is halfway between silence and its level. The ripple of an edge a
    // few samples away moves that point by up to half a sample at each end.
    const sound_ends ends = find_sound_ends(wave, 3000);
    ASSERT_GE(ends.on, 0) << "no sound";
    const double first = ends.on, last = ends.off;
    EXPECT_NEAR((last - first) / per_ms, 300.0, 1.0 / per_ms);

    // Rising edges of the square wave, numbered across the whole sound.
    const std::vector<double> edges = crossings(wave, 0, 1, static_cast<size_t>(first) + 2, static_cast<size_t>(last));

    // Each tone's edges, away from its ends, lie on a line whose slope is the
    // period. The wave keeps its phase when the divisor changes, so two
    // neighbouring lines meet where one tone gives way to the next.
    constexpr int TONES = 10;
    const double tone_len = 30 * per_ms, margin = 3 * per_ms;
    std::vector<edge_line> lines;
    for (int i = 0; i < TONES; i++) {
        const double lo = first + i * tone_len + margin, hi = first + (i + 1) * tone_len - margin;
        std::vector<double> k, t;
        for (size_t e = 0; e < edges.size(); e++)
            if (edges[e] >= lo && edges[e] <= hi) {
                k.push_back(static_cast<double>(e));
                t.push_back(edges[e]);
            }
        ASSERT_GE(k.size(), 10u) << "tone " << i;
        lines.push_back(fit(k, t));
        // The divisor of 1193280 / f, played by the timer's 1193182 Hz.
        const double want_hz = static_cast<double>(pc::PIT_HZ) / (TONE_CLOCK_HZ / (3000 - 200 * i));
        EXPECT_NEAR(pc::SOUND_RATE_HZ / lines[i].period, want_hz, want_hz * 1e-6) << "tone " << i;
    }
    std::vector<double> bounds{first};
    for (int i = 0; i + 1 < TONES; i++) {
        const edge_line& p = lines[i];
        const edge_line& q = lines[i + 1];
        const double k = (q.a - p.a) / (p.period - q.period);
        bounds.push_back(p.a + p.period * k);
    }
    bounds.push_back(last);
    // Where two tones meet, exact to a hundredth of a sample.
    for (int i = 0; i < TONES; i++) {
        const double slack = i == 0 || i == TONES - 1 ? 0.5 : 0.01;
        EXPECT_NEAR((bounds[i + 1] - bounds[i]) / per_ms, 30.0, slack / per_ms) << "tone " << i;
    }
}

}  // namespace
