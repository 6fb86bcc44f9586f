// The speaker's sound as samples. The timer's square wave is a train of
// steps, each at the exact time between two samples where the wave crosses
// half or the end of its period; each step is drawn as a band-limited step,
// so no harmonic above half the sample rate folds back into the audible band.
#include "render.h"

#include <algorithm>
#include <mutex>
#include <numbers>
#include <vector>

#include "../pc/pctimer.h"

namespace pc {

// The steps add their differences from one sample to the next (STEP_TAPS + 1 of
// them) into a short buffer, whose running sum is the band-limited wave; it
// then passes a small speaker's filters. The wave is worked out STEP_HALF
// samples ahead of the samples produced, so every step lies wholly in
// samples not produced yet and keeps its own time.
static constexpr int STEP_PHASES = 256;        // the step drawn at 1/256 sample, interpolated in between
// The step's kernel: a sinc cut at 19.5 kHz under a Kaiser window of beta 8,
// more than 80 dB down from 23.3 kHz on, so nothing the step carries folds
// back below 24 kHz.
static constexpr double STEP_CUTOFF_HZ = 19500;
static constexpr double STEP_KAISER_BETA = 8;
// The speaker: its cone passes no DC (a first-order high-pass at 20 Hz) and
// rolls off the top gently (a second-order Butterworth low-pass at 11 kHz).
static constexpr double SPEAKER_LOW_HZ = 20;
static constexpr double SPEAKER_HIGH_HZ = 11000;
// Filter states below this are silence: they are cleared rather than left to
// decay into denormal numbers.
static constexpr double FILTER_QUIET = 1e-3;
static constexpr double PIT_CLOCKS_PER_SAMPLE = static_cast<double>(PIT_HZ) / SOUND_RATE_HZ;

// step_table[p][k]: the step's rise from sample k - 1 to sample k, for a step
// at p / STEP_PHASES of a sample after sample STEP_HALF - 1. Each row sums to 1.
static float step_table[STEP_PHASES + 1][STEP_TAPS + 1];
static std::once_flag step_table_made;
static constexpr int16_t AMPLITUDE = 6000;     // about a fifth of full scale
// Tones above 24 kHz cannot be represented at 48 kHz, and the speaker's cone
// would not follow them either: they play as silence.
static constexpr uint32_t MIN_AUDIBLE_DIVISOR = 50;

// The few functions the table and the filters need, computed here rather
// than taken from the maths library: linking that library costs every start
// its loading and relocation, though no sound has been asked for yet.
static constexpr double PI = std::numbers::pi;

// x rounded down to a whole number (|x| well below 2^63).
static constexpr double floor_of(double x)
{
    const auto whole = static_cast<double>(static_cast<int64_t>(x));
    return whole > x ? whole - 1 : whole;
}

// sin x: x brought into [-pi/2, pi/2], then its Taylor series, to the last bit
// of a double for the few dozen radians the table spans.
static constexpr double sine(double x)
{
    x -= 2 * PI * floor_of(x / (2 * PI) + 0.5);
    if (x > PI / 2) x = PI - x;
    if (x < -PI / 2) x = -PI - x;
    double sum = x, term = x;
    for (int k = 1; k < 12; k++) {
        term *= -x * x / ((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

static constexpr double cosine(double x)
{
    return sine(PI / 2 - x);
}

// e^x for |x| <= 1, by its series.
static constexpr double exp_small(double x)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 24; k++) {
        term *= x / k;
        sum += term;
    }
    return sum;
}

// The Bessel function I0 of x, given as x squared: its series has only even
// powers, so the window needs no square root.
static double bessel_i0_of_square(double x2)
{
    double sum = 1, term = 1;
    for (int k = 1; k < 50 && term > sum * 1e-17; k++) {
        term *= x2 / (4.0 * k * k);
        sum += term;
    }
    return sum;
}

static void make_step_table()
{
    // The step itself, the integral of the windowed sinc, on a grid of
    // 1/STEP_PHASES sample from -STEP_HALF to STEP_HALF (trapezoid rule).
    constexpr int GRID = STEP_TAPS * STEP_PHASES;
    const double fc = STEP_CUTOFF_HZ / SOUND_RATE_HZ;
    constexpr double BETA_SQ = STEP_KAISER_BETA * STEP_KAISER_BETA;
    std::vector<double> kernel(GRID + 1), step(GRID + 1);
    for (int g = 0; g <= GRID; g++) {
        const double x = static_cast<double>(g) / STEP_PHASES - STEP_HALF, r = x / STEP_HALF;
        const double sinc = x == 0 ? 2 * fc : sine(2 * PI * fc * x) / (PI * x);
        kernel[g] = sinc * bessel_i0_of_square(BETA_SQ * std::max(0.0, 1 - r * r)) / bessel_i0_of_square(BETA_SQ);
    }
    step[0] = 0;
    for (int g = 1; g <= GRID; g++) step[g] = step[g - 1] + (kernel[g - 1] + kernel[g]) / (2.0 * STEP_PHASES);
    const double total = step[GRID];
    auto at = [&](int g) { return g <= 0 ? 0.0 : g >= GRID ? 1.0 : step[g] / total; };
    // Sample k of row p lies k - STEP_HALF + 1 - p / STEP_PHASES samples after the step.
    for (int p = 0; p <= STEP_PHASES; p++)
        for (int k = 0; k <= STEP_TAPS; k++) {
            const int g = (k + 1) * STEP_PHASES - p;
            step_table[p][k] = static_cast<float>(at(g) - at(g - STEP_PHASES));
        }
}

struct biquad { double b0, b1, b2, a1, a2; };

// Butterworth low-pass at f_hz, by the bilinear transform.
static constexpr biquad butterworth_low_pass(double f_hz)
{
    const double w0 = 2 * PI * f_hz / SOUND_RATE_HZ, alpha = sine(w0) * std::numbers::sqrt2 / 2;
    const double c = cosine(w0), a0 = 1 + alpha;
    return {(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

void render_prepare()
{
    std::call_once(step_table_made, make_step_table);
}

static constexpr biquad speaker_low_pass = butterworth_low_pass(SPEAKER_HIGH_HZ);
static constexpr double speaker_high_pass_pole = exp_small(-2 * PI * SPEAKER_LOW_HZ / SOUND_RATE_HZ);

static double event_position(const wave& w, const sound_event& e)
{
    return static_cast<double>(e.t_ns - w.base_ns) * SAMPLE_NS_DEN / SAMPLE_NS_NUM;
}

static bool audible(const wave& w)
{
    return w.on && w.divisor >= MIN_AUDIBLE_DIVISOR;
}

static double wave_level(const wave& w)
{
    if (!audible(w)) return 0;
    return w.phase < w.divisor * 0.5 ? AMPLITUDE : -AMPLITUDE;
}

// The wave steps to level at sample position t, which lies in the window
// worked out for the block starting at sample `rendered`.
static void step_to(wave& w, double t, double level)
{
    const double height = level - w.level;
    w.level = level;
    if (height == 0) return;
    const double start = t - static_cast<double>(w.rendered) - (STEP_HALF - 1);
    const double whole = floor_of(start);
    const double at = (start - whole) * STEP_PHASES;
    const int p = std::min(static_cast<int>(at), STEP_PHASES - 1);
    const double u = at - p;
    double* into = w.rise + static_cast<int>(whole);
    const float* a = step_table[p];
    const float* b = step_table[p + 1];
    for (int k = 0; k <= STEP_TAPS; k++) into[k] += height * ((1 - u) * a[k] + u * b[k]);
}

// The timer runs from position t to end: a step at every half period.
static void run_timer(wave& w, double t, double end)
{
    if (!audible(w)) {
        if (w.on) {
            const double phase = w.phase + (end - t) * PIT_CLOCKS_PER_SAMPLE;
            w.phase = std::max(0.0, phase - floor_of(phase / w.divisor) * w.divisor);
        }
        return;
    }
    const double period = w.divisor, half = period * 0.5;
    for (;;) {
        // The half the wave is in goes by its level, not by the phase, which
        // rounding may have carried a hair past the mark: that edge comes at once.
        const double mark = w.level > 0 ? half : period;
        const double reach = std::max(t, t + (mark - w.phase) / PIT_CLOCKS_PER_SAMPLE);
        if (reach >= end) {
            w.phase += (end - t) * PIT_CLOCKS_PER_SAMPLE;
            return;
        }
        t = reach;
        w.phase = mark == period ? 0 : half;
        step_to(w, t, wave_level(w));
    }
}

static void apply(wave& w, const sound_event& e, double t)
{
    if (e.on && !w.on) {
        w.phase = 0;                           // the timer output starts a period high
    } else if (e.on && e.divisor != w.divisor) {
        // Keep the position within the period, so a tone change does not click.
        w.phase = w.phase * e.divisor / w.divisor;
    }
    w.on = e.on;
    w.divisor = e.divisor;
    step_to(w, t, wave_level(w));
}

// The wave from position from to end: the timer runs, and each change takes
// effect at its own time (a change that came too late, at once).
static void run_wave(wave& w, double from, double end)
{
    double t = from;
    while (w.next_event < w.events.size()) {
        const sound_event& e = w.events[w.next_event];
        const double at = std::max(t, event_position(w, e));
        if (at >= end) break;
        run_timer(w, t, at);
        apply(w, e, at);
        w.next_event++;
        t = at;
    }
    run_timer(w, t, end);
    if (w.next_event == w.events.size()) {
        w.events.clear();
        w.next_event = 0;
    }
}

// The next n samples (n <= RENDER_CHUNK) through the speaker's filters into
// out; the wave before the filters into wave_out if it is given.
void render_block(wave& w, int n, float* out, float* wave_out)
{
    const double from = static_cast<double>(w.rendered) + (STEP_HALF - 1);
    run_wave(w, from, from + n);
    const biquad& f = speaker_low_pass;
    for (int i = 0; i < n; i++) {
        w.sum += w.rise[i];
        const double x = w.sum;
        const double hp = x - w.hp_in + speaker_high_pass_pole * w.hp_out;
        w.hp_in = x;
        w.hp_out = hp;
        const double lp = f.b0 * hp + f.b1 * w.lp_in[0] + f.b2 * w.lp_in[1] - f.a1 * w.lp_out[0] - f.a2 * w.lp_out[1];
        w.lp_in[1] = w.lp_in[0];
        w.lp_in[0] = hp;
        w.lp_out[1] = w.lp_out[0];
        w.lp_out[0] = lp;
        out[i] = static_cast<float>(lp);
        if (wave_out != nullptr) wave_out[i] = static_cast<float>(x);
    }
    std::copy(w.rise + n, w.rise + n + STEP_TAPS + 1, w.rise);
    std::fill(w.rise + STEP_TAPS + 1, w.rise + n + STEP_TAPS + 1, 0.0);
    w.rendered += n;
    if (w.level == 0 && std::all_of(w.rise, w.rise + STEP_TAPS + 1, [](double r) { return r == 0; })) {
        // Every step has risen in full: what is left is the filters' decay.
        w.sum = 0;
        w.hp_in = 0;
        auto quiet = [](double v) { return v < FILTER_QUIET && v > -FILTER_QUIET; };
        if (quiet(w.hp_out) && quiet(w.lp_out[0]) && quiet(w.lp_out[1]))
            w.hp_out = w.lp_in[0] = w.lp_in[1] = w.lp_out[0] = w.lp_out[1] = 0;
    }
}

// Nothing sounds and nothing is left to decay.
bool wave_silent(const wave& w)
{
    return w.level == 0 && w.sum == 0 && w.hp_out == 0 && w.lp_out[0] == 0 && w.lp_out[1] == 0;
}

int16_t to_sample(float v)
{
    // Rounded half away from zero; a float plus a half is exact in a double.
    const double x = std::clamp(v, -32768.0f, 32767.0f);
    return static_cast<int16_t>(x < 0 ? -static_cast<int32_t>(0.5 - x) : static_cast<int32_t>(x + 0.5));
}

}  // namespace pc
