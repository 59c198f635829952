"""A numpy model of the engine's decomposition, reconstruction and output, at any
frame size (plane geometry as in the base layer's PlaneGeometry).

Research code: float32 arithmetic in the engine's groupings where it is cheap to
follow them, exact division instead of the reciprocal estimate. It exists to try
out the adaptive mode on real clips; the C++ references are what count.

Layouts (as the engine's):
- a LumaPlane is an array (PW, C) float32: plane[j] is plane column j, C samples,
  field 0 in [0, F), field 1 in [F, C); after the transform the bands are
  coarse [0, C/8), level-3 detail [C/8, C/4), level-2 [C/4, C/2), level-1 [C/2, C).
- low band and residual are int16 arrays (3, h', w') for Y, Cb, Cr (the engine's
  planes have a wider stride; only this area is ever used).
"""
import numpy as np

H0 = np.float32(0.48296291)
H1 = np.float32(0.83651632)
H2 = np.float32(0.22414386)
H3 = np.float32(-0.12940952)

# D4 bit patterns, to make sure the constants are the engine's.
assert np.array([H0, H1, H2, H3]).view(np.uint32).tolist() == [0x3EF746EA, 0x3F5625EF, 0x3E6585F8, 0xBE0483EE]


def round_up_16(v):
    return (v + 15) // 16 * 16


class Geometry:
    """Plane geometry of an extended frame w' x h' (multiples of 16)."""

    def __init__(self, w, h):
        self.w, self.h = round_up_16(w), round_up_16(h)
        self.PW = max(800, self.w + 80)
        self.P = (self.PW - self.w) // 2
        self.F = max(256, round_up_16(self.h // 2 + 16))
        self.C = 2 * self.F
        self.a = (self.F - self.h // 2) // 2

    def band(self, v):
        """(start, end) of vertical band v: 0 coarse, 1 level 3, 2 level 2, 3 level 1."""
        C = self.C
        return [(0, C // 8), (C // 8, C // 4), (C // 4, C // 2), (C // 2, C)][v]

    def band_level(self, v):
        return [3, 3, 2, 1][v]

    def valid_rows(self, v):
        """Plane rows of band v whose coefficients come from image rows only (no
        field padding in their support), both field halves: a sorted index array."""
        s, e = self.band(v)
        n = (e - s) // 2
        lev = self.band_level(v)
        lo = -(-self.a // 2 ** lev) + 1
        hi = (self.a + self.h // 2) // 2 ** lev - 2
        rows = []
        for f in range(2):
            rows.extend(range(s + f * n + lo, s + f * n + hi + 1))
        return np.array(rows)


# ---------------------------------------------------------------- D4 kernels

def d4_analyze(x):
    """One periodic analysis level along the last axis (SSE3 grouping): [L | H]."""
    a0 = x[..., 0::2]
    a1 = x[..., 1::2]
    a2 = np.roll(a0, -1, axis=-1)
    a3 = np.roll(a1, -1, axis=-1)
    L = (H0 * a0 + H1 * a1) + (H2 * a2 + H3 * a3)
    H = (H3 * a0 - H2 * a1) + (H1 * a2 - H0 * a3)
    return np.concatenate([L, H], axis=-1)


def d4_synthesize(y):
    """Inverse of d4_analyze along the last axis (the main grouping for every output)."""
    half = y.shape[-1] // 2
    L = y[..., :half]
    H = y[..., half:]
    Lm = np.roll(L, 1, axis=-1)
    Hm = np.roll(H, 1, axis=-1)
    out = np.empty(y.shape, np.float32)
    out[..., 0::2] = ((H0 * L + H3 * H) + H2 * Lm) + H1 * Hm
    out[..., 1::2] = ((H1 * L - H2 * H) + H3 * Lm) - H0 * Hm
    return out


def d4_analyze_levels(x, levels=3):
    """`levels` nested analysis levels along the last axis, in the engine's nested layout."""
    x = np.array(x, np.float32, copy=True)
    n = x.shape[-1]
    for _ in range(levels):
        x[..., :n] = d4_analyze(x[..., :n])
        n //= 2
    return x


def d4_synthesize_levels(x, levels=3):
    x = np.array(x, np.float32, copy=True)
    n = x.shape[-1] >> (levels - 1)
    for _ in range(levels):
        x[..., :n] = d4_synthesize(x[..., :n])
        n *= 2
    return x


# ---------------------------------------------------------------- YC conversion

def luma_to_yc(code):
    code = code.astype(np.int32)
    return ((code * 1197) >> 6) - 299


def chroma_to_yc(code):
    code = code.astype(np.int32)
    return ((code - 128) * 4681 + 164) >> 8


def luma_from_yc(y, centred=True):
    """8-bit luma of YC luma. centred: each code's bin is centred on it (the tool's
    default mapping); otherwise the host's mapping, whose bins start at each code."""
    y = y.astype(np.int32)
    bias = 2158 if centred else 383
    return np.clip(((y * 219 + bias) >> 12) + 16, 0, 255).astype(np.uint8)


def chroma_from_yc(c):
    c = c.astype(np.int32)
    return np.clip((((c + 2048) * 7 + 66) >> 7) + 16, 0, 255).astype(np.uint8)


def yuv420_to_yc(y, u, v):
    """One progressive 8-bit 4:2:0 frame to YC (3, h, w) int16, as the tool converts it."""
    h, w = y.shape
    out = np.empty((3, h, w), np.int32)
    out[0] = luma_to_yc(y)
    for p, plane in enumerate((u, v)):
        c = chroma_to_yc(plane)
        ch, cw = c.shape
        tall = np.empty((h, cw), np.int32)
        for i in range(h):
            a = min(i // 2, ch - 1)
            if i % 2 == 0 or i // 2 + 1 >= ch:
                tall[i] = c[a]
            else:
                tall[i] = (c[a] + c[i // 2 + 1]) >> 1
        full = np.empty((h, w), np.int32)
        full[:, 0::2] = tall[:, :(w + 1) // 2]
        n_odd = w // 2
        nxt = np.minimum(np.arange(n_odd) + 1, cw - 1)
        odd = (tall[:, :n_odd] + tall[:, nxt]) >> 1
        last = np.arange(n_odd) + 1 >= cw
        odd[:, last] = tall[:, :n_odd][:, last]
        full[:, 1::2] = odd
        out[1 + p] = full
    return out.astype(np.int16)


def yc_to_yuv420(yc, centred=True):
    y = luma_from_yc(yc[0], centred)
    u = chroma_from_yc(yc[1][0::2, 0::2])
    v = chroma_from_yc(yc[2][0::2, 0::2])
    return y, u, v


def extend_frame(yc, g):
    """Edge replication to the extended size g.h x g.w."""
    _, h, w = yc.shape
    return np.pad(yc, ((0, 0), (0, g.h - h), (0, g.w - w)), mode='edge')


# ---------------------------------------------------------------- decomposition

def integer_stage(src):
    """Low band and residual (each (3, h, w) int16) of an extended frame (3, h, w)."""
    s = src.astype(np.int32)
    _, h, w = s.shape
    q = s >> 2
    H = np.empty_like(s)
    inner = slice(1, w - 1)
    H[:, :, 0] = q[:, :, 0] + q[:, :, 1]
    H[:, :, w - 1] = q[:, :, w - 2] + q[:, :, w - 1]
    H[:, :4, inner] = (q[:, :4, :-2] + (s[:, :4, 1:-1] >> 1)) + q[:, :4, 2:]
    H[:, 4:, inner] = (s[:, 4:, :-2] + 2 * s[:, 4:, 1:-1] + s[:, 4:, 2:]) >> 2
    L = np.empty_like(s)
    edge = np.zeros(w, bool)
    edge[0] = edge[-1] = True
    # rows 0, 1
    t = H[:, 0:2] + H[:, 2:4]
    L[:, 0:2] = np.where(edge, t >> 2, t >> 3)
    # rows h-2, h-1
    t = H[:, h - 4:h - 2] + H[:, h - 2:h]
    L[:, h - 2:h] = np.where(edge, t >> 2, t >> 3)
    # middle rows
    t = H[:, 0:h - 4] + 2 * H[:, 2:h - 2] + H[:, 4:h]
    L[:, 2:h - 2] = np.where(edge, t >> 3, t >> 4)
    R = q - L
    return L.astype(np.int16), R.astype(np.int16)


def load_luma_plane(residual_y, g):
    """The pre-transform LumaPlane (PW, C) of a residual luma (h, w)."""
    h2 = g.h // 2
    cols = np.empty((g.w, g.C), np.float32)
    for f in range(2):
        field = 4.0 * residual_y[f::2].astype(np.float32).T  # (w, h/2)
        base = f * g.F
        cols[:, base:base + g.a] = field[:, :1]
        cols[:, base + g.a:base + g.a + h2] = field
        cols[:, base + g.a + h2:base + g.F] = field[:, -1:]
    plane = np.empty((g.PW, g.C), np.float32)
    plane[g.P:g.P + g.w] = cols
    plane[:g.P] = cols[0]
    plane[g.P + g.w:] = cols[-1]
    return plane


def decompose(yc, g):
    """Decomposition of one extended YC frame: (low band, residual, luma plane)."""
    low, res = integer_stage(yc)
    plane = load_luma_plane(res[0], g)
    # Transform only the image columns and copy them into the margins, as the engine does.
    img = d4_analyze_levels(plane[g.P:g.P + g.w])
    plane[g.P:g.P + g.w] = img
    plane[:g.P] = img[0]
    plane[g.P + g.w:] = img[-1]
    return low, res, plane


def load_full_luma_plane(luma, g):
    """The pre-transform LumaPlane (PW, C) of the full source luma (h, w), in YC units."""
    h2 = g.h // 2
    cols = np.empty((g.w, g.C), np.float32)
    for f in range(2):
        field = luma[f::2].astype(np.float32).T
        base = f * g.F
        cols[:, base:base + g.a] = field[:, :1]
        cols[:, base + g.a:base + g.a + h2] = field
        cols[:, base + g.a + h2:base + g.F] = field[:, -1:]
    plane = np.empty((g.PW, g.C), np.float32)
    plane[g.P:g.P + g.w] = cols
    plane[:g.P] = cols[0]
    plane[g.P + g.w:] = cols[-1]
    return plane


def decompose_full(yc, g):
    """Decomposition for the adaptive mode: chroma planes as usual, the luma plane
    from the full source luma instead of the residual."""
    low, res = integer_stage(yc)
    plane = load_full_luma_plane(yc[0], g)
    img = d4_analyze_levels(plane[g.P:g.P + g.w])
    plane[g.P:g.P + g.w] = img
    plane[:g.P] = img[0]
    plane[g.P + g.w:] = img[-1]
    return low, res, plane


def reconstruct_luma(plane, g):
    """The image columns of a transformed plane back to the pre-transform layout."""
    out = plane.copy()
    out[g.P:g.P + g.w] = d4_synthesize_levels(plane[g.P:g.P + g.w])
    return out


def field_samples(plane, g):
    """(h, w) float32 luma detail samples of a reconstructed plane."""
    h2 = g.h // 2
    img = np.empty((g.h, g.w), np.float32)
    cols = plane[g.P:g.P + g.w]
    for f in range(2):
        img[f::2] = cols[:, f * g.F + g.a:f * g.F + g.a + h2].T
    return img


def scale_to_int16(v, gain=np.float32(1.0), offset=np.float32(0.5)):
    x = v * gain + offset
    x = np.where(np.isnan(x), -32768.0, x)
    return np.clip(np.trunc(x), -32768, 32767).astype(np.int32)


def round_even_int16(x):
    return np.clip(np.rint(x), -32768, 32767).astype(np.int32)


def write_output(recon_plane, temp, g, offset=np.float32(0.5)):
    """Edit image (3, h, w) int16 from a reconstructed plane and the temporary image."""
    out = np.empty_like(temp, dtype=np.int32)
    det = scale_to_int16(field_samples(recon_plane, g), np.float32(1.0), offset)
    out[0] = ((det + temp[0].astype(np.int32) + 32768) & 0xFFFF) - 32768
    out[1] = np.clip(np.clip(temp[1], -4095, 4096), -2046, 2046)
    out[2] = np.clip(np.clip(temp[2], -4095, 4096), -2046, 2046)
    return out.astype(np.int16)


# ---------------------------------------------------------------- windows

def temporal_window(t, n, radius):
    """Frames standing for positions (past k, future k) k = 1..R of the luma
    temporal window: the past mirrored at frame 0, the future replaced by the
    centre past the end."""
    past, future = [], []
    for k in range(1, radius + 1):
        p = t - k
        past.append(abs(p) if abs(p) < n else t)
        q = t + k
        future.append(q if q < n else t)
    return past, future


def lowband_window(t, n, radius):
    """Neighbour frames of the low-band filter, mirrored at both ends; a frame
    outside the clip on both sides is the current frame."""
    frames = []
    for k in range(1, radius + 1):
        for d, alt in ((t - k, t + k), (t + k, t - k)):
            if 0 <= d < n:
                frames.append(d)
            elif 0 <= alt < n:
                frames.append(alt)
            else:
                frames.append(t)
    return frames
