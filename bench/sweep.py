"""The menu with a sound device: its CPU and wake-ups while it plays, and the
Enter sweep captured through ALSA's file plugin, cut into its tones."""

import os
import shutil

from pylib import pcfacts

from harness import Child, now, wakeup_rates
from peers import IDLE_KEY, menu_cfg
from pylib.program import menu_dir
from pylib.wavlib import alsa_capture_env, read_wav


def last_sound(samples):
    """(first, end) sample numbers of the last stretch of sound, after the
    last silence (samples of 0) of 20 ms or more."""
    n = len(samples)
    end = n
    while end > 0 and samples[end - 1] == 0:
        end -= 1
    if end == 0:
        return None
    gap = 0
    i = end - 1
    first = i
    while i >= 0:
        if samples[i] == 0:
            gap += 1
            if gap >= 960:
                break
        else:
            gap = 0
            first = i
        i -= 1
    return first, end


def sweep_steps(samples, rate, rate_hz=200):
    """Splits the last sound into tones of constant period; returns
    [(freq_hz, start_s, length_s)] relative to the sound's start.

    The speaker going on and off shows as sound after silence (samples of 0).
    In between, each tone is a regular train of edges (where the band-limited
    wave crosses zero, placed between two samples by linear interpolation),
    one every half period of its timer divisor. A train is followed until an edge strays from it by more than 1.5
    samples; the change of tone is put at the edge that best splits the two
    trains, and placed inside that half period by the rule the program's
    renderer follows: a new divisor keeps the wave's position within its
    period, so the half period that holds the change lasts
    I = h_new + x (1 - h_new / h_old), x being the time from its start to the change."""
    span = last_sound(samples)
    if span is None:
        return []
    first, end = span
    # The speaker's steps on and off ring a little around silence: the
    # sound is taken from where it first reaches half its level to where it
    # last does.
    half_level = max(abs(v) for v in samples[first:end]) / 2
    while first < end and abs(samples[first]) < half_level:
        first += 1
    while end > first and abs(samples[end - 1]) < half_level:
        end -= 1
    e = []
    for i in range(first + 1, end):
        a, b = samples[i - 1], samples[i]
        if (a > 0) != (b > 0):
            e.append(i - 1 + a / (a - b))
    if len(e) < 4:
        return []
    tones = []
    f = pcfacts.SWEEP_LOW_HZ
    while f < pcfacts.SWEEP_HIGH_HZ:
        tones.append(f)
        f += rate_hz
    tones.append(f)
    half = {t: 0.5 * rate / (pcfacts.PIT_HZ / (pcfacts.TONE_CLOCK_HZ // t)) for t in tones}   # in samples
    thr = 1.5
    look = 8

    def tone_at(i):
        seg = [b - a for a, b in zip(e[i:i + look + 1], e[i + 1:i + look + 1])]
        if not seg:
            return None
        h = sum(seg) / len(seg)
        return min(tones, key=lambda t: abs(half[t] - h))

    def fit(lo, hi, h):
        """Offset c of the train c + j h that fits edges lo..hi-1 best, and its squared residuals."""
        if hi - lo < 1:
            return None, 0.0
        offs = [e[j] - j * h for j in range(lo, hi)]
        c = sum(offs) / len(offs)
        return c, sum((o - c) ** 2 for o in offs)

    # First pass: follow each train until an edge strays; the split lies a few
    # edges before.
    tone = tone_at(0)
    s = 0
    seq = [tone]
    rough = []                      # first edge of every tone after the first
    while tone is not None:
        h = half[tone]
        d = None
        for n in range(s + 1, len(e)):
            if abs(e[n] - e[s] - (n - s) * h) > thr:
                d = n
                break
        if d is None:
            break
        nxt = tone_at(d + 1)
        if nxt is None:
            break
        if nxt == tone:
            s = d                   # a stray edge: follow the train on from it
            continue
        best = None
        for p in range(max(s + 1, d - 12), d):
            _, ea = fit(max(s, p - 24), p + 1, h)
            _, eb = fit(p + 1, min(len(e), d + 1 + look), half[nxt])
            if best is None or ea + eb < best[0]:
                best = (ea + eb, p)
        rough.append(best[1] + 1)
        seq.append(nxt)
        s, tone = best[1] + 1, nxt
    # Second pass: fit each tone's train over the whole tone, and place every
    # change inside its half period from the two trains.
    starts = [0] + rough + [len(e)]
    changes = []
    for k in range(1, len(seq)):
        h, hn = half[seq[k - 1]], half[seq[k]]
        r = hn / h
        lo, hi = starts[k - 1] + 2, starts[k + 1] - 2
        cands = []
        for q in range(max(lo + 2, starts[k] - 3), min(hi - 2, starts[k] + 4)):
            ca, ea = fit(lo, q, h)
            cb, eb = fit(q, hi, hn)
            x = ((cb + q * hn) - (ca + (q - 1) * h) - hn) / (1 - r)
            cands.append((ea + eb, q, ca, x))
        cands.sort()
        # The best split whose change falls inside the half period it splits;
        # the neighbours of the true split fit almost as well but put it outside.
        inside = [c for c in cands if -0.5 <= c[3] <= h + 0.5]
        _, q, ca, x = (inside or cands)[0]
        changes.append(ca + (q - 1) * h + max(0.0, min(h, x)))
    spans = [(c, c) for c in changes]
    lo = [first] + [a for a, b in spans] + [end]
    hi = [first] + [b for a, b in spans] + [end]
    mid = [(a + b) / 2 for a, b in zip(lo, hi)]
    return [(seq[k], (mid[k] - first) / rate, (mid[k + 1] - mid[k]) / rate, False,
             (lo[k + 1] - hi[k]) / rate, (hi[k + 1] - lo[k]) / rate)
            for k in range(len(seq))]


def sweep_run(menu_bin, base, wait_s):
    d = menu_dir(menu_cfg('MENUDEFAULT=1 60'), prefix='menu-bench-', binary=menu_bin, base=base)
    wav = os.path.join(d, 'capture.wav')
    child = Child([os.path.join(d, 'menu')], d, alsa_capture_env(d, wav))
    res = {}
    try:
        child.burst(5.0)
        child.collect(0.2)
        # CPU while a sound device takes samples: random tones, then silence
        for phase in ('pre_cpu', 'post_cpu'):
            if phase == 'post_cpu':
                child.send(IDLE_KEY)         # the random tones stop
                child.collect(0.3)
            cpu0, audio0, w0, t_a = child.cpu_ns(), child.cpu_ns(audio_only=True), child.wakeups(), now()
            child.collect(wait_s)
            cpu1, audio1, w1, t_b = child.cpu_ns(), child.cpu_ns(audio_only=True), child.wakeups(), now()
            if cpu0 is not None and cpu1 is not None:
                res[phase] = 100.0 * (cpu1 - cpu0) / (t_b - t_a)
                res[phase + '_audio'] = 100.0 * (audio1 - audio0) / (t_b - t_a)
            res[phase + '_wps'] = wakeup_rates(w0, w1, (t_b - t_a) / 1e9, str(child.pid))
        res['threads'] = len(os.listdir('/proc/%d/task' % child.pid))
        child.send(b'\r')
        child.reap(5.0)
        res['exit'] = child.exit_code()
    finally:
        child.end()
    try:
        rate, samples = read_wav(wav)
        res['rate'] = rate
        res['wav_s'] = len(samples) / rate
        res['steps'] = sweep_steps(samples, rate)
    except (OSError, ValueError) as err:
        res['error'] = str(err)
    shutil.rmtree(d, ignore_errors=True)
    return res
