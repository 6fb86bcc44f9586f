// The speaker's square wave on the default ALSA device. The program stamps
// every speaker change with its own time; an audio thread renders the wave
// from those stamps a little behind real time, every edge at its exact time
// between samples, so a tone step lasts in the output exactly what the
// program's delays say, however late the program itself wakes. The thread paces itself by the monotonic clock: some
// devices (the null device behind a file capture) take samples at any speed.
#include "sound.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "pctimer.h"
#include "ports.h"
#include "term.h"
#include "testing.h"

namespace pc {

// Sample n lies at base + n x 1e9 / 48000 ns = base + n x 62500 / 3 ns.
static constexpr int64_t SAMPLE_NS_NUM = 62500, SAMPLE_NS_DEN = 3;
static_assert(SAMPLE_NS_NUM * SOUND_RATE_HZ == NS_PER_S * SAMPLE_NS_DEN, "a sample's length in ns is the rate's");
// Rendering stays this far behind real time, so every stamp (at most a few ms
// old when it arrives) falls into samples not yet rendered.
static constexpr int64_t RENDER_LAG_NS = 20000000;
// Silence queued ahead of the first samples: the output plays about 40 ms late.
static constexpr snd_pcm_uframes_t PREFILL_FRAMES = SOUND_RATE_HZ / 50;
static constexpr unsigned DEVICE_BUFFER_US = 100000;
// Without a promise from the program the thread renders in small steps just
// behind real time: every 5 ms, well inside the lead.
static constexpr int64_t WAKE_NS = 5000000;
// While the program sits in a delay the speaker cannot change before its end,
// so the samples up to there are rendered at once, up to this far ahead of
// the usual point, and the thread sleeps until the queue is back down to its
// usual level. The lead (20 ms), a start's backlog (at most 30 ms) and this
// stay inside the 100 ms device buffer: a write never finds it full.
static constexpr int64_t AHEAD_NS = 40000000;
// A device that took longer than this to open: start near real time instead
// of catching up, keeping the speaker state the stamps describe.
static constexpr int64_t MAX_BACKLOG_NS = 30000000;
static constexpr int16_t AMPLITUDE = 6000;     // about a fifth of full scale
// Tones above 24 kHz cannot be represented at 48 kHz, and the speaker's cone
// would not follow them either: they play as silence.
static constexpr uint32_t MIN_AUDIBLE_DIVISOR = 50;
static constexpr int RENDER_CHUNK = 1024;
static constexpr int EVENT_RING_SIZE = 4096;
static constexpr auto SHUTDOWN_WAIT = std::chrono::milliseconds(500);
// The audio thread's stack, whatever RLIMIT_STACK says (a thread's default
// comes from it: "ulimit -s 20" left too little for the device's first
// write). ALSA's file plugin over the null device ran in 32 KB; the rest is
// room for the plugins of other set-ups.
static constexpr size_t AUDIO_STACK_BYTES = 512 * 1024;

struct sound_event { int64_t t_ns; bool on; uint32_t divisor; };

// libasound is opened by the audio thread, not linked: loading and relocating
// it would cost the first frame about half a millisecond, and without it the
// program simply runs silent. Each function is looked up once by its name.
static constexpr const char* ALSA_LIBRARY = "libasound.so.2";
static void* alsa_handle = nullptr;
static decltype(&::snd_lib_error_set_handler) alsa_error_set_handler = nullptr;
static decltype(&::snd_pcm_open) alsa_pcm_open = nullptr;
static decltype(&::snd_pcm_set_params) alsa_pcm_set_params = nullptr;
static decltype(&::snd_pcm_sw_params_malloc) alsa_sw_params_malloc = nullptr;
static decltype(&::snd_pcm_sw_params_current) alsa_sw_params_current = nullptr;
static decltype(&::snd_pcm_sw_params_set_start_threshold) alsa_sw_params_set_start_threshold = nullptr;
static decltype(&::snd_pcm_sw_params) alsa_sw_params = nullptr;
static decltype(&::snd_pcm_sw_params_free) alsa_sw_params_free = nullptr;
static decltype(&::snd_pcm_writei) alsa_pcm_writei = nullptr;
static decltype(&::snd_pcm_recover) alsa_pcm_recover = nullptr;
static decltype(&::snd_pcm_nonblock) alsa_pcm_nonblock = nullptr;
static decltype(&::snd_pcm_drain) alsa_pcm_drain = nullptr;
static decltype(&::snd_pcm_close) alsa_pcm_close = nullptr;
static decltype(&::snd_config_update_free_global) alsa_config_update_free_global = nullptr;

template <typename F>
static bool look_up(F* fn, const char* name)
{
    *fn = reinterpret_cast<F>(dlsym(alsa_handle, name));
    return *fn != nullptr;
}

static bool load_alsa()
{
    if (alsa_handle != nullptr) return true;
    alsa_handle = dlopen(ALSA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (alsa_handle == nullptr) return false;
    const bool all = look_up(&alsa_error_set_handler, "snd_lib_error_set_handler") &&
                     look_up(&alsa_pcm_open, "snd_pcm_open") && look_up(&alsa_pcm_set_params, "snd_pcm_set_params") &&
                     look_up(&alsa_sw_params_malloc, "snd_pcm_sw_params_malloc") &&
                     look_up(&alsa_sw_params_current, "snd_pcm_sw_params_current") &&
                     look_up(&alsa_sw_params_set_start_threshold, "snd_pcm_sw_params_set_start_threshold") &&
                     look_up(&alsa_sw_params, "snd_pcm_sw_params") &&
                     look_up(&alsa_sw_params_free, "snd_pcm_sw_params_free") &&
                     look_up(&alsa_pcm_writei, "snd_pcm_writei") && look_up(&alsa_pcm_recover, "snd_pcm_recover") &&
                     look_up(&alsa_pcm_nonblock, "snd_pcm_nonblock") && look_up(&alsa_pcm_drain, "snd_pcm_drain") &&
                     look_up(&alsa_pcm_close, "snd_pcm_close") &&
                     look_up(&alsa_config_update_free_global, "snd_config_update_free_global");
    if (!all) {
        dlclose(alsa_handle);
        alsa_handle = nullptr;
    }
    return all;
}

// Handed from the program to the audio thread.
static std::mutex event_lock;
static sound_event event_ring[EVENT_RING_SIZE] = {};
static int event_first = 0, event_count = 0;

static std::condition_variable event_signal;   // a change arrived, or the thread is to stop
static int64_t hold_until_ns = 0;              // no change stamped before this: safe to render up to here
static bool audio_idle = false;                // the thread sleeps until the speaker is touched
static pthread_t audio_thread = {};
static bool audio_started = false;
static bool audio_requested = false;           // changes are kept for a thread not started yet
static std::atomic<bool> stop_requested{false};
static std::atomic<bool> device_failed{false};
static std::mutex done_lock;
static std::condition_variable done_signal;
static bool audio_done = false;
static int64_t base_ns = 0;                    // time of sample 0

// Number of the first sample at or after time t.
static int64_t sample_at(int64_t t_ns)
{
    const int64_t d = t_ns - base_ns;
    if (d <= 0) return 0;
    return (d * SAMPLE_NS_DEN + SAMPLE_NS_NUM - 1) / SAMPLE_NS_NUM;
}

void sound_change(int64_t t_ns, bool on, uint32_t divisor)
{
    if (!(audio_started || audio_requested) || device_failed.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> hold(event_lock);
    // A thread that renders goes by the stamps when it next wakes, before
    // their samples are due; only one asleep in silence needs waking.
    if (audio_idle) event_signal.notify_one();
    if (event_count > 0) {
        sound_event& last = event_ring[(event_first + event_count - 1) % EVENT_RING_SIZE];
        // Only the last state of an instant matters, and a full ring keeps
        // the newest state rather than a stale one.
        if (last.t_ns >= t_ns || event_count == EVENT_RING_SIZE) {
            last = sound_event{std::max(last.t_ns, t_ns), on, divisor};
            return;
        }
    }
    event_ring[(event_first + event_count) % EVENT_RING_SIZE] = sound_event{t_ns, on, divisor};
    event_count++;
}

void sound_hold_until(int64_t t_ns)
{
    if (!(audio_started || audio_requested) || device_failed.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> hold(event_lock);
    hold_until_ns = std::max(hold_until_ns, t_ns);
}

static void take_events(std::vector<sound_event>& into)
{
    std::lock_guard<std::mutex> hold(event_lock);
    for (; event_count > 0; event_count--) {
        into.push_back(event_ring[event_first]);
        event_first = (event_first + 1) % EVENT_RING_SIZE;
    }
}

// The audio thread's renderer. The timer's square wave is a train of steps,
// each at the exact time between two samples where the wave crosses half or
// the end of its period; each step is drawn as a band-limited step, so no
// harmonic above half the sample rate folds back into the audible band. The
// steps add their differences from one sample to the next (STEP_TAPS + 1 of
// them) into a short buffer, whose running sum is the band-limited wave; it
// then passes a small speaker's filters. The wave is worked out STEP_HALF
// samples ahead of the samples produced, so every step lies wholly in
// samples not produced yet and keeps its own time.
static constexpr int STEP_HALF = 16;           // the step rises over 2 x 16 samples, 0.67 ms
static constexpr int STEP_TAPS = 2 * STEP_HALF;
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

static constexpr biquad speaker_low_pass = butterworth_low_pass(SPEAKER_HIGH_HZ);
static constexpr double speaker_high_pass_pole = exp_small(-2 * PI * SPEAKER_LOW_HZ / SOUND_RATE_HZ);

// The audio thread's own state.
struct wave {
    int64_t base_ns = 0;                       // program time of sample 0
    bool on = false;
    uint32_t divisor = TIMER_COUNT_FULL;
    double phase = 0;                          // PIT clocks into the period
    double level = 0;                          // the square wave's value now: +-AMPLITUDE or 0
    int64_t rendered = 0;                      // samples produced so far
    std::vector<sound_event> events;           // taken, not yet reached
    size_t next_event = 0;
    double rise[RENDER_CHUNK + STEP_TAPS + 1] = {};  // the steps' rises, from sample `rendered` on
    double sum = 0;                            // the band-limited wave at the last sample produced
    double hp_in = 0, hp_out = 0;              // high-pass: last input and output
    double lp_in[2] = {}, lp_out[2] = {};      // low-pass: the last two inputs and outputs
};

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
static void render_block(wave& w, int n, float* out, float* wave_out)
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
static bool wave_silent(const wave& w)
{
    return w.level == 0 && w.sum == 0 && w.hp_out == 0 && w.lp_out[0] == 0 && w.lp_out[1] == 0;
}

static int16_t to_sample(float v)
{
    // Rounded half away from zero; a float plus a half is exact in a double.
    const double x = std::clamp(v, -32768.0f, 32767.0f);
    return static_cast<int16_t>(x < 0 ? -static_cast<int32_t>(0.5 - x) : static_cast<int32_t>(x + 0.5));
}

std::vector<float> sound_render(const std::vector<speaker_change>& changes, int64_t base, size_t count, sound_tap tap)
{
    std::call_once(step_table_made, make_step_table);
    auto w = std::make_unique<wave>();
    w->base_ns = base;
    for (const speaker_change& c : changes) w->events.push_back(sound_event{c.t_ns, c.on, c.divisor});
    std::vector<float> out(count), pre(count);
    for (size_t at = 0; at < count; at += RENDER_CHUNK) {
        const int n = static_cast<int>(std::min<size_t>(RENDER_CHUNK, count - at));
        render_block(*w, n, out.data() + at, pre.data() + at);
    }
    if (tap == SOUND_TAP_WAVE) return pre;
    for (float& v : out) v = to_sample(v);
    return out;
}

static void silent_alsa_error(const char*, int, const char*, int, const char*, ...) {}

static void prefill(snd_pcm_t* pcm)
{
    static const int16_t silence[PREFILL_FRAMES] = {};
    alsa_pcm_writei(pcm, silence, PREFILL_FRAMES);
}

// What the device cannot take now is dropped: the timeline goes on regardless.
static void write_frames(snd_pcm_t* pcm, const int16_t* s, snd_pcm_uframes_t n)
{
    for (int tries = 0; n > 0 && tries < 4; tries++) {
        const snd_pcm_sframes_t w = alsa_pcm_writei(pcm, s, n);
        if (w == -EAGAIN) return;
        if (w < 0) {
            // An underrun: start again with the usual lead.
            if (alsa_pcm_recover(pcm, static_cast<int>(w), 1) < 0) return;
            prefill(pcm);
            continue;
        }
        s += w;
        n -= static_cast<snd_pcm_uframes_t>(w);
    }
}

static void render_to(snd_pcm_t* pcm, wave& w, int64_t target)
{
    take_events(w.events);
    float block[RENDER_CHUNK];
    int16_t chunk[RENDER_CHUNK];
    while (w.rendered < target) {
        const int n = static_cast<int>(std::min<int64_t>(RENDER_CHUNK, target - w.rendered));
        render_block(w, n, block, nullptr);
        for (int i = 0; i < n; i++) chunk[i] = to_sample(block[i]);
        write_frames(pcm, chunk, static_cast<snd_pcm_uframes_t>(n));
    }
}

static bool open_device(snd_pcm_t** out)
{
    snd_pcm_t* pcm = nullptr;
    // Non-blocking: a device held by someone else must not hold up the program.
    if (alsa_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
    if (alsa_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, SOUND_RATE_HZ, 1,
                           DEVICE_BUFFER_US) < 0) {
        alsa_pcm_close(pcm);
        return false;
    }
    // Start playing as soon as the lead is queued, not when the buffer is full.
    snd_pcm_sw_params_t* sw = nullptr;
    if (alsa_sw_params_malloc(&sw) == 0) {
        if (alsa_sw_params_current(pcm, sw) == 0 &&
            alsa_sw_params_set_start_threshold(pcm, sw, PREFILL_FRAMES) == 0)
            alsa_sw_params(pcm, sw);
        alsa_sw_params_free(sw);
    }
    *out = pcm;
    return true;
}

// A crash in the thread, in the sound library or a plugin of it, reaches the
// restoring handler like one in the program's own thread, on a stack of its own.
alignas(16) static char audio_signal_stack[SIGNAL_STACK_BYTES];

static void audio_main()
{
    // One set up already (by a sanitizer's run-time) serves as well.
    const stack_t own = {audio_signal_stack, 0, sizeof audio_signal_stack};
    stack_t old = {};
    if (sigaltstack(nullptr, &old) == 0 && (old.ss_flags & SS_DISABLE)) sigaltstack(&own, nullptr);
    snd_pcm_t* pcm = nullptr;
    if (load_alsa()) alsa_error_set_handler(silent_alsa_error);
    if (alsa_handle == nullptr || !open_device(&pcm)) {
        device_failed = true;
    } else {
        std::call_once(step_table_made, make_step_table);
        wave w;
        w.base_ns = base_ns;
        w.events.reserve(EVENT_RING_SIZE);
        prefill(pcm);
        const int64_t backlog = monotonic_ns() - RENDER_LAG_NS - base_ns;
        if (backlog > MAX_BACKLOG_NS) {
            // The changes already due take effect at the first sample.
            take_events(w.events);
            w.rendered = sample_at(base_ns + backlog);
        }
        while (!stop_requested.load()) {
            const int64_t usual_ns = monotonic_ns() - RENDER_LAG_NS;
            int64_t held_ns = 0;
            {
                std::lock_guard<std::mutex> hold(event_lock);
                held_ns = hold_until_ns;
            }
            // Read before the events are taken: every change stamped before
            // the hold's end was queued before the hold was set. The wave is
            // worked out STEP_HALF samples ahead of the samples produced, so
            // those stop that much short of the hold's end.
            int64_t target = sample_at(usual_ns);
            if (held_ns > usual_ns)
                target = std::min(sample_at(held_ns) - STEP_HALF - 1, sample_at(usual_ns + AHEAD_NS));
            render_to(pcm, w, std::max({target, sample_at(usual_ns), w.rendered}));
            std::unique_lock<std::mutex> hold(event_lock);
            if (wave_silent(w) && w.events.empty() && event_count == 0) {
                // Silence with nothing queued: sleep until the program
                // touches the speaker. The device runs dry meanwhile and
                // starts again with the usual lead; the silence in between
                // is not rendered.
                audio_idle = true;
                event_signal.wait(hold, [] { return event_count > 0 || stop_requested.load(); });
                audio_idle = false;
                hold.unlock();
                w.rendered = std::max(w.rendered, sample_at(monotonic_ns() - RENDER_LAG_NS - WAKE_NS));
                continue;
            }
            // Next round when the queue is down to where the usual 5 ms
            // steps leave it: what was rendered ahead plays out first.
            const int64_t rendered_ns = base_ns + w.rendered * SAMPLE_NS_NUM / SAMPLE_NS_DEN;
            const int64_t wake_ns = std::max(rendered_ns, usual_ns) + RENDER_LAG_NS + WAKE_NS;
            const int64_t sleep = std::max<int64_t>(0, wake_ns - monotonic_ns());
            event_signal.wait_for(hold, std::chrono::nanoseconds(sleep), [] { return stop_requested.load(); });
        }
        // Every change has been stamped by now: render up to the present and
        // let the device play it out before it is closed.
        render_to(pcm, w, sample_at(monotonic_ns()));
        alsa_pcm_nonblock(pcm, 0);
        alsa_pcm_drain(pcm);
        alsa_pcm_close(pcm);
    }
    std::lock_guard<std::mutex> hold(done_lock);
    audio_done = true;
    done_signal.notify_all();
}

static void reset_timeline()
{
    base_ns = monotonic_ns() - RENDER_LAG_NS;
    stop_requested = false;
    device_failed = false;
    audio_done = false;
    event_first = event_count = 0;
    hold_until_ns = 0;
    audio_idle = false;
}

// Nothing may leave the thread: memory that runs out there (the sound
// library's, the renderer's) ends only the sound.
static void* audio_start(void*)
{
    pthread_setname_np(pthread_self(), "menu-audio");
    try {
        audio_main();
    } catch (...) {
        device_failed = true;
        std::lock_guard<std::mutex> hold(done_lock);
        audio_done = true;
        done_signal.notify_all();
    }
    return nullptr;
}

void sound_request()
{
    if (audio_started || audio_requested) return;
    reset_timeline();
    audio_requested = true;
}

void sound_service()
{
    if (audio_requested) sound_init();
}

void sound_init()
{
    if (audio_started) return;
    if (!audio_requested) reset_timeline();
    audio_requested = false;
    // The thread takes no signal but its own faults: the others stay with the
    // program's own thread. Without a thread there is no sound; the program
    // runs on silently.
    sigset_t mask, old;
    term_thread_mask(&mask);
    pthread_sigmask(SIG_SETMASK, &mask, &old);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) == 0) {
        if (pthread_attr_setstacksize(&attr, AUDIO_STACK_BYTES) == 0)
            audio_started = pthread_create(&audio_thread, &attr, audio_start, nullptr) == 0;
        pthread_attr_destroy(&attr);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void sound_shutdown()
{
    audio_requested = false;
    if (!audio_started) return;
    {
        std::lock_guard<std::mutex> hold(event_lock);
        stop_requested = true;
    }
    event_signal.notify_all();
    bool finished = false;
    {
        std::unique_lock<std::mutex> hold(done_lock);
        finished = done_signal.wait_for(hold, SHUTDOWN_WAIT, [] { return audio_done; });
    }
    if (finished) {
        pthread_join(audio_thread, nullptr);
        if (alsa_handle != nullptr) alsa_config_update_free_global();
    } else {
        // A device that never finishes playing must not keep the program from ending.
        pthread_detach(audio_thread);
    }
    audio_started = false;
}

}  // namespace pc
