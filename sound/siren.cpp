// Sound effects on the PC speaker: timer channel 2 is programmed with the
// divisor of the tone, and the speaker gate at port 61h lets it through.
#include "siren.h"

#include "../platform/pc/dos.h"
#include "../platform/pc/console.h"
#include "../platform/pc/pctimer.h"
#include "../platform/pc/wait.h"
#include "../platform/pc/ports.h"

static constexpr uint8_t SPEAKER_BITS = pc::SPEAKER_GATE | pc::SPEAKER_DATA;

static constexpr int RANDOM_MAX_HZ = 5000;
// No sweep plays longer, whatever its parameters: a slow rate would otherwise
// keep the program deaf to its keys for minutes. The menu's own sounds take
// 0.06 to 0.6 s.
static constexpr uint32_t SWEEP_MAX_MS = 2000;

// How long one step of a sweep and one random tone wait: computed here only,
// so that siren_waits answers for exactly what the effects do.
static uint16_t sweep_step_ms(uint16_t delays)
{
    return delays / SWEEP_STEP_DIVISOR;
}

static uint16_t random_tone_ms(uint16_t delays)
{
    return delays / RANDOM_TONE_DIVISOR;
}

// Loads the divisor for f Hz into channel 2. The quotient is a signed 32-bit
// value of which only the two low bytes reach the 16-bit counter, so the
// tones from 1 to 18 Hz come out as the low 16 bits of a larger divisor.
// The caller keeps f away from 0.
static void set_tone(int32_t f_hz)
{
    int32_t divisor = TONE_CLOCK_HZ / f_hz;
    uint32_t bits = static_cast<uint32_t>(divisor);
    pc::outportb(pc::PORT_TIMER_CTRL, pc::TIMER2_SQUARE_WAVE);
    pc::outportb(pc::PORT_TIMER2, static_cast<uint8_t>(bits & 0xFF));
    pc::outportb(pc::PORT_TIMER2, static_cast<uint8_t>((bits >> 8) & 0xFF));
}

// Speaker on returns the byte it found at 61h; speaker off writes that byte
// back, so a speaker that was on before the effect stays on after it and the
// other bits of the port come back as they were.
static uint8_t speaker_on()
{
    uint8_t p = pc::inportb(pc::PORT_SPEAKER);
    pc::outportb(pc::PORT_SPEAKER, static_cast<uint8_t>(p | SPEAKER_BITS));
    return p;
}

static void speaker_off(uint8_t p)
{
    pc::outportb(pc::PORT_SPEAKER, p);
}

// One step of a sweep, with the speaker already on. A step that has wrapped to
// 0 Hz has no divisor: it is silence of the same length, made by taking gate and
// data away for the step and giving them back after it, so the sweep goes on
// with the speaker on. The previous divisor stays loaded meanwhile; the steps
// with a tone keep their plain order of 43h, 42h, 42h and the wait.
static void sweep_step(uint16_t freq_hz, uint16_t step_ms, uint8_t p, uint32_t* left_ms)
{
    *left_ms -= step_ms;
    if (freq_hz == 0) {
        pc::outportb(pc::PORT_SPEAKER, static_cast<uint8_t>(p & ~SPEAKER_BITS));
        pc::delay(step_ms);
        pc::outportb(pc::PORT_SPEAKER, static_cast<uint8_t>(p | SPEAKER_BITS));
        return;
    }
    set_tone(static_cast<int32_t>(freq_hz));
    pc::delay(step_ms);
}

// A value 0..5000 from the generator; larger ones are drawn again, which keeps
// every value in the range equally likely.
static int16_t random_tone_hz()
{
    int v = pc::rand();
    while (v > RANDOM_MAX_HZ) v = pc::rand();
    return static_cast<int16_t>(v);
}

void siren(int16_t i, uint16_t delays, uint16_t rate)
{
    switch (i) {
    case SIREN_UP_DOWN: siren0(delays, rate); break;
    case SIREN_DOWN: siren1(delays, rate); break;
    case SIREN_TONES: siren2(delays); break;
    case SIREN_TONE: siren3(delays); break;
    default: break;
    }
}

bool siren_waits(int16_t i, uint16_t delays)
{
    switch (i) {
    case SIREN_UP_DOWN: case SIREN_DOWN: return sweep_step_ms(delays) != 0;
    case SIREN_TONES: case SIREN_TONE: return random_tone_ms(delays) != 0;
    default: return false;
    }
}

// Each half also ends when its frequency comes back to where the half began:
// with a constant 16-bit step it would only repeat from there (a rate of 0, or
// one that wraps past the bound without ever meeting it).
// A sweep also ends before a step that would take it past SWEEP_MAX_MS.
void siren0(uint16_t delays, uint16_t rate)
{
    const uint16_t step_ms = sweep_step_ms(delays);
    uint32_t left_ms = SWEEP_MAX_MS;
    const uint8_t p = speaker_on();
    uint16_t freq = SWEEP_LOW_HZ;
    while (freq < SWEEP_HIGH_HZ && step_ms <= left_ms) {
        sweep_step(freq, step_ms, p, &left_ms);
        freq = static_cast<uint16_t>(freq + rate);
        if (freq == SWEEP_LOW_HZ) break;
    }
    const uint16_t turn = freq;
    while (freq > SWEEP_LOW_HZ && step_ms <= left_ms) {
        sweep_step(freq, step_ms, p, &left_ms);
        freq = static_cast<uint16_t>(freq - rate);
        if (freq == turn) break;
    }
    speaker_off(p);
}

void siren1(uint16_t delays, uint16_t rate)
{
    const uint16_t step_ms = sweep_step_ms(delays);
    uint32_t left_ms = SWEEP_MAX_MS;
    const uint8_t p = speaker_on();
    uint16_t freq = SWEEP_HIGH_HZ;
    while (freq > SWEEP_LOW_HZ && step_ms <= left_ms) {
        sweep_step(freq, step_ms, p, &left_ms);
        freq = static_cast<uint16_t>(freq - rate);
        if (freq == SWEEP_HIGH_HZ) break;
    }
    speaker_off(p);
}

// The key that ends the run stays in the queue for the menu to read.
void siren2(uint16_t delays)
{
    do {
        siren3(delays);
    } while (!pc::kbhit());
}

void siren3(uint16_t delays)
{
    frequency(random_tone_hz(), delays);
}

// Here the tone is loaded before the speaker is switched on. A tone of 0 Hz
// (the generator can draw 0) has no divisor and is played as silence of the
// same length: the ports are left alone.
void frequency(int16_t freq, uint16_t delays)
{
    const uint16_t tone_ms = random_tone_ms(delays);
    if (freq == 0) {
        pc::delay(tone_ms);
        return;
    }
    set_tone(static_cast<int32_t>(freq));
    const uint8_t p = speaker_on();
    pc::delay(tone_ms);
    speaker_off(p);
}
