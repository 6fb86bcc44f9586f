"""WAV files as ALSA's file plugin writes them: the capture configuration and the
one reader of their samples."""

import os
import struct


def alsa_capture_env(tmp, wav_path):
    """The environment that sends a program's ALSA output to wav_path instead
    of a sound card (the file plugin over the null device); its configuration
    is written into the directory tmp."""
    conf = os.path.join(tmp, 'asound-capture.conf')
    with open(conf, 'w') as f:
        f.write('</usr/share/alsa/alsa.conf>\n'
                'pcm.!default {\n'
                '    type file\n'
                '    slave.pcm "null"\n'
                '    file "%s"\n'
                '    format "wav"\n'
                '}\n' % wav_path)
    return {'ALSA_CONFIG_PATH': conf}


def read_wav(path):
    """Returns (rate, samples of the first channel) of a PCM WAV file; the data
    size in the header is ignored, since a capture cut short leaves it unset."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        raise ValueError('not a WAV file')
    pos = 12
    fmt = None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        body = pos + 8
        if cid == b'fmt ':
            fmt = struct.unpack('<HHIIHH', data[body:body + 16])
        elif cid == b'data':
            pcm = data[body:]
            break
        pos = body + size + (size & 1)
    else:
        raise ValueError('no data chunk')
    tag, channels, rate, _, align, bits = fmt
    width = bits // 8
    frames = len(pcm) // align
    if width == 2:
        allv = struct.unpack('<%dh' % (frames * channels), pcm[:frames * align])
    elif width == 1:
        allv = [b - 128 for b in pcm[:frames * align]]
    elif width == 4 and tag == 3:
        allv = struct.unpack('<%df' % (frames * channels), pcm[:frames * align])
    elif width == 4:
        allv = struct.unpack('<%di' % (frames * channels), pcm[:frames * align])
    else:
        raise ValueError('unsupported sample width %d' % width)
    return rate, allv[::channels]
