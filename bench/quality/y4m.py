"""8-bit 4:2:0 Y4M clips as numpy arrays, and the test noise of the quality benchmark.

A clip is a dict: 'y' (n, h, w), 'u' and 'v' (n, h/2, w/2), uint8, plus 'header'
(the stream header line without its newline). Only 8-bit 4:2:0 is handled:
the benchmark decodes every clip to that form with ffmpeg first.
"""
import numpy as np


def read_y4m(path, max_frames=None):
    with open(path, 'rb') as f:
        data = f.read()
    end = data.index(b'\n')
    header = data[:end].decode('ascii')
    fields = header.split()
    if fields[0] != 'YUV4MPEG2':
        raise ValueError(f'{path}: not a Y4M stream')
    w = h = None
    chroma = '420jpeg'
    for tok in fields[1:]:
        if tok[0] == 'W':
            w = int(tok[1:])
        elif tok[0] == 'H':
            h = int(tok[1:])
        elif tok[0] == 'C':
            chroma = tok[1:]
    if not chroma.startswith('420'):
        raise ValueError(f'{path}: chroma {chroma}, expected 4:2:0 8-bit')
    cw, ch = (w + 1) // 2, (h + 1) // 2
    frame_bytes = w * h + 2 * cw * ch
    ys, us, vs = [], [], []
    pos = end + 1
    while pos < len(data) and (max_frames is None or len(ys) < max_frames):
        nl = data.index(b'\n', pos)
        if not data[pos:nl].startswith(b'FRAME'):
            raise ValueError(f'{path}: bad frame header at byte {pos}')
        pos = nl + 1
        buf = np.frombuffer(data, np.uint8, frame_bytes, pos)
        pos += frame_bytes
        ys.append(buf[:w * h].reshape(h, w))
        us.append(buf[w * h:w * h + cw * ch].reshape(ch, cw))
        vs.append(buf[w * h + cw * ch:].reshape(ch, cw))
    return {'y': np.stack(ys), 'u': np.stack(us), 'v': np.stack(vs), 'header': header}


def write_y4m(path, clip):
    n, h, w = clip['y'].shape
    header = clip.get('header') or f'YUV4MPEG2 W{w} H{h} F25:1 Ip A1:1 C420jpeg'
    with open(path, 'wb') as f:
        f.write(header.encode('ascii') + b'\n')
        for i in range(n):
            f.write(b'FRAME\n')
            f.write(np.ascontiguousarray(clip['y'][i], np.uint8).tobytes())
            f.write(np.ascontiguousarray(clip['u'][i], np.uint8).tobytes())
            f.write(np.ascontiguousarray(clip['v'][i], np.uint8).tobytes())


# Tape-like noise: Gaussian low-passed along each row with these taps, then
# rescaled to unit standard deviation (the taps' squares sum to 19).
ROW_TAPS = np.array([1.0, 2.0, 3.0, 2.0, 1.0])


def noise_field(rng, shape, kind):
    """Unit-variance noise of `kind` ('white' or 'lowpass') for an (n, h, w) stack."""
    if kind == 'white':
        return rng.standard_normal(shape)
    if kind == 'lowpass':
        n, h, w = shape
        g = rng.standard_normal((n, h, w + 4))
        out = np.zeros(shape)
        for i, tap in enumerate(ROW_TAPS):
            out += tap * g[:, :, i:i + w]
        return out / np.sqrt(np.sum(ROW_TAPS ** 2))
    raise ValueError(kind)


def add_noise(clip, sigma, kind, seed):
    """The clip plus noise of standard deviation `sigma` (8-bit codes) on Y, Cb and Cr,
    rounded to nearest and clipped to 0..255. Deterministic for a given seed."""
    rng = np.random.default_rng(seed)
    out = {'header': clip['header']}
    for p in ('y', 'u', 'v'):
        x = clip[p].astype(np.float64) + sigma * noise_field(rng, clip[p].shape, kind)
        out[p] = np.clip(np.rint(x), 0, 255).astype(np.uint8)
    return out


def psnr(a, b):
    """PSNR in dB of two equally shaped uint8 stacks, from the MSE pooled over all samples."""
    d = a.astype(np.float64) - b.astype(np.float64)
    mse = np.mean(d * d)
    return float('inf') if mse == 0 else 10.0 * np.log10(255.0 ** 2 / mse)


def psnr_yc(clean, test):
    """(PSNR-Y, PSNR-CbCr): the chroma MSE pooled over both planes."""
    py = psnr(clean['y'], test['y'])
    d = np.concatenate([(clean[p].astype(np.float64) - test[p].astype(np.float64)).ravel() for p in ('u', 'v')])
    mse = np.mean(d * d)
    pc = float('inf') if mse == 0 else 10.0 * np.log10(255.0 ** 2 / mse)
    return py, pc
