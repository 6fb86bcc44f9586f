// Measuring rendered sound: where a wave crosses a level, to a fraction of a
// sample, and how much of a steady tone's energy lies away from its harmonics.
#pragma once
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

// The band-limited signal behind the samples s at position t: a sinc under a
// 4-term Blackman-Harris window of RECONSTRUCT_HALF samples each side; t
// must lie at least that far from both ends.
constexpr int RECONSTRUCT_HALF = 48;

inline double reconstruct(const std::vector<float>& s, double t)
{
    const auto centre = static_cast<long>(std::floor(t));
    double v = 0;
    for (long j = centre - RECONSTRUCT_HALF + 1; j <= centre + RECONSTRUCT_HALF; j++) {
        const double x = t - static_cast<double>(j), r = M_PI * x / RECONSTRUCT_HALF;
        const double sinc = x == 0 ? 1 : std::sin(M_PI * x) / (M_PI * x);
        const double w = 0.35875 + 0.48829 * std::cos(r) + 0.14128 * std::cos(2 * r) + 0.01168 * std::cos(3 * r);
        v += s[static_cast<size_t>(j)] * sinc * w;
    }
    return v;
}

// Positions (in samples) where s crosses level, rising (direction > 0),
// falling (< 0) or either (0): found between two samples on the band-limited
// signal the samples stand for (by linear interpolation near the ends).
inline std::vector<double> crossings(const std::vector<float>& s, double level, int direction, size_t from = 0,
                                     size_t to = SIZE_MAX)
{
    std::vector<double> at;
    to = std::min(to, s.size());
    for (size_t i = std::max<size_t>(from, 1); i < to; i++) {
        const double a = s[i - 1] - level, b = s[i] - level;
        const bool rise = a < 0 && b >= 0, fall = a >= 0 && b < 0;
        if (!((rise && direction >= 0) || (fall && direction <= 0))) continue;
        double lo = static_cast<double>(i - 1), hi = static_cast<double>(i);
        if (i < RECONSTRUCT_HALF + 1 || i + RECONSTRUCT_HALF + 1 > s.size()) {
            at.push_back(lo + a / (a - b));
            continue;
        }
        // Bisection on the band-limited signal, which keeps the sign of a at lo.
        for (int k = 0; k < 24; k++) {
            const double mid = (lo + hi) / 2;
            if ((reconstruct(s, mid) - level < 0) == (a < 0))
                lo = mid;
            else
                hi = mid;
        }
        at.push_back((lo + hi) / 2);
    }
    return at;
}

inline void fft(std::vector<std::complex<double>>& a)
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

// Energy away from the harmonics of f_hz relative to the whole, in dB, over
// the n samples (a power of 2) from s[from] on. A 4-term Blackman-Harris
// window keeps each harmonic's leakage more than 90 dB down beyond its main
// lobe of 4 bins each side; a harmonic's bins are those within 8 bins of it
// (DC counting as harmonic 0).
inline double inharmonic_db(const std::vector<float>& s, size_t from, size_t n, double f_hz, double rate_hz)
{
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; i++) {
        const double x = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
        const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        a[i] = w * s[from + i];
    }
    fft(a);
    const double bin_hz = rate_hz / static_cast<double>(n);
    double all = 0, away = 0;
    for (size_t b = 0; b <= n / 2; b++) {
        const double e = std::norm(a[b]), hz = static_cast<double>(b) * bin_hz;
        all += e;
        const double k = std::round(hz / f_hz);
        if (std::abs(hz - k * f_hz) > 8 * bin_hz) away += e;
    }
    return 10 * std::log10(away / all);
}

// The speaker's steps on and off: where the wave first and last passes
// halfway between silence and its level. Both are -1 when it never does.
struct sound_ends { double on = -1, off = -1; };

inline sound_ends find_sound_ends(const std::vector<float>& s, double level)
{
    sound_ends ends;
    size_t first = 0, last = s.size();
    while (first < s.size() && std::abs(s[first]) < level / 2) first++;
    while (last > first && std::abs(s[last - 1]) < level / 2) last--;
    if (first == 0 || first == s.size() || last == s.size()) return ends;
    const double up = s[first] > 0 ? level / 2 : -level / 2, down = s[last - 1] > 0 ? level / 2 : -level / 2;
    const std::vector<double> on = crossings(s, up, up > 0 ? 1 : -1, first, first + 1);
    const std::vector<double> off = crossings(s, down, down > 0 ? -1 : 1, last, last + 1);
    if (on.size() == 1 && off.size() == 1) ends = {on[0], off[0]};
    return ends;
}
